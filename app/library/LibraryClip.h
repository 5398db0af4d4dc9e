#pragma once

// How a library asset enters the mixer: the musical context it is placed on the bar grid with, and the clip
// made of a fresh copy of its cached file (AudioLibraryStore::copyCachedAssetToTemporaryFile).

#include "gateway/RemoteAsset.h"
#include "model/Clip.h"
#include "model/MixerSession.h"
#include "model/MusicContext.h"

#include <QUrl>

#include <optional>

// The asset's recorded context unchanged; without one, the context inferred from its duration with the
// session's key, scale and beats per bar and the session tempo as reference; none without a duration or when
// no bar count gives a tempo within 40–240 BPM.
std::optional<MusicContext> libraryLoadContext(const RemoteAsset& asset, const MixerSession& session);

// A new clip of `copy` (the whole file, a fresh id) at the context's tempo, carrying the asset's id, star and
// final prompt; whether the prompt was rewritten is unknown.
Clip libraryClip(const RemoteAsset& asset, QUrl copy, const MusicContext& context);
