#pragma once

// How a library asset enters the mixer: the musical context it is placed on the bar grid with, and the clip
// made of a fresh copy of its cached file (AudioLibraryStore::copyCachedAssetToTemporaryFile).

#include "gateway/RemoteAsset.h"
#include "model/Clip.h"
#include "model/MixerSession.h"
#include "model/MusicContext.h"

#include <QUrl>

#include <optional>

namespace velmo::library {

// The asset's recorded context unchanged; without one, the context inferred from its duration with the
// session's key, scale and beats per bar and the session tempo as reference; none without a duration or when
// no bar count gives a tempo within 40–240 BPM.
std::optional<model::MusicContext> libraryLoadContext(const gateway::RemoteAsset& asset,
                                                      const model::MixerSession& session);

// A new clip of `copy` (the whole file, a fresh id) at the context's tempo, carrying the asset's id, star and
// final prompt; whether the prompt was rewritten is unknown.
model::Clip libraryClip(const gateway::RemoteAsset& asset, QUrl copy, const model::MusicContext& context);

}  // namespace velmo::library
