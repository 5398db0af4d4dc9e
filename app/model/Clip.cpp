/*
 * Makes new clips, unstarred and not marked as a stem.
 */
#include "model/Clip.h"

namespace velmo::model {

Clip Clip::make(QUrl fileURL, double sourceBPM, MusicContext context, std::optional<QString> serverAssetID,
                std::optional<QString> finalPrompt, std::optional<bool> promptRewritten) {
    // The values are matched to Clip's fields by position, so adding or moving a field there means
    // changing this list too.
    return Clip{QUuid::createUuid(),
                std::move(fileURL),
                sourceBPM,
                context,
                Trim{0.0, 1.0},
                std::move(serverAssetID),
                false,
                std::move(finalPrompt),
                promptRewritten,
                std::nullopt};
}

}  // namespace velmo::model
