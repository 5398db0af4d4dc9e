/*
 * Turns a listed asset into a mixer clip in two steps: find a musical context, the asset's own
 * before one inferred from its duration and the session, then build the clip around a copied file.
 */
#include "library/LibraryClip.h"

#include "model/LoopRules.h"

namespace velmo::library {

std::optional<model::MusicContext> libraryLoadContext(const gateway::RemoteAsset& asset,
                                                      const model::MixerSession& session) {
    if (asset.musicContext) {
        return asset.musicContext;
    }
    if (!asset.durationSeconds) {
        return std::nullopt;
    }
    return model::inferTempoCandidates(session.music.key, session.music.scale, session.music.beatsPerBar,
                                       *asset.durationSeconds, session.music.bpm);
}

model::Clip libraryClip(const gateway::RemoteAsset& asset, QUrl copy, const model::MusicContext& context) {
    // Tempo and context come from one source, so they agree.
    model::Clip clip = model::Clip::make(std::move(copy), context.bpm, context, asset.assetID,
                                         asset.finalPrompt, std::nullopt);
    clip.starred = asset.starred;
    return clip;
}

}  // namespace velmo::library
