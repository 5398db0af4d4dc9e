#pragma once

// Names of the library cache: the folder of one asset inside the run's cache folder and the name of its
// downloaded file, "Korvandel-" + a slug + the duration + the extension the content type gives. Two assets
// may get the same file name; their folders keep them apart.

#include "gateway/RemoteAsset.h"

#include <QString>

#include <optional>

namespace velmo::library {

// The file name of a downloaded asset: the slug of its prompt, else of its operation type, else "loop"; then
// "-12s" when the duration is known (clamped to 0 s…a day); then the extension of `contentType` (the
// response's), or of the asset's own content type when the response had none. The slug is cut at a character
// so the name takes at most 255 bytes in UTF-8.
QString libraryCacheFileName(const gateway::RemoteAsset& asset, const std::optional<QString>& contentType);

// "wav", "aac", "m4a" or "mp3" from the media type before the first ";" (blanks and tabs trimmed, letter case
// kept): audio/wav, audio/wave and audio/x-wav are wav, audio/aac is aac, audio/mp4 and audio/x-m4a are m4a,
// anything else mp3.
QString libraryFileExtension(const QString& contentType);

// Lower-cased runs of letters and digits (whole user-perceived characters of any script) joined by "-", cut
// to their first 40 characters; none for no text or text without a letter or digit.
std::optional<QString> librarySlug(const std::optional<QString>& text);

// The name of an asset's cache folder: the id percent-encoded as one path component, so nothing the server
// sends can name another place on disk. None for an id that is empty, "." or "..", holds "/", or whose
// encoded form is longer than a file name may be.
std::optional<QString> libraryAssetFolderName(const QString& assetID);

}  // namespace velmo::library
