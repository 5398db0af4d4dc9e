#include "library/LibraryClip.h"

#include "model/LoopRules.h"

std::optional<MusicContext> libraryLoadContext(const RemoteAsset& asset, const MixerSession& session) {
    if (asset.musicContext) {
        return asset.musicContext;
    }
    if (!asset.durationSeconds) {
        return std::nullopt;
    }
    return inferTempoCandidates(session.music.key, session.music.scale, session.music.beatsPerBar,
                                *asset.durationSeconds, session.music.bpm);
}

Clip libraryClip(const RemoteAsset& asset, QUrl copy, const MusicContext& context) {
    Clip clip =
        Clip::make(std::move(copy), context.bpm, context, asset.assetID, asset.finalPrompt, std::nullopt);
    clip.starred = asset.starred;
    return clip;
}
