// Clip stars: the star follows the user at once and the gateway's asset follows in the background. A failed
// update puts back the star its own toggle replaced, and only on the clip it toggled.

#include "playback/MixerController.h"

namespace velmo::playback {

namespace {

QCoro::Task<> runStarUpdate(QPointer<MixerController> controller,
                            std::shared_ptr<gateway::GenerationClient> client, model::TrackID track,
                            QString assetID, bool starred, QUuid clipID, bool previous) {
    auto result = co_await client->setStarred(assetID, starred);
    if (controller == nullptr || result) {
        co_return;
    }
    // The error itself is not shown: the star going back is the whole report.
    const std::optional<model::Clip> current = controller->session().trackState(track).clip;
    if (current && current->id == clipID) {
        controller->updateTrack(track, [&](model::TrackState& state) { state.clip->starred = previous; });
    }
}

}  // namespace

void MixerController::toggleStar(model::TrackID track) {
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip || !entry->clip->serverAssetID) {
        return;
    }
    const bool previous = entry->clip->starred;
    const QString assetID = *entry->clip->serverAssetID;
    const QUuid clipID = entry->clip->id;
    updateTrack(track, [&](model::TrackState& state) { state.clip->starred = !previous; });
    runStarUpdate(QPointer<MixerController>(this), client_, track, assetID, !previous, clipID, previous);
}

}  // namespace velmo::playback
