/*
 * Carries the progress and the outcome of a track's generation request back to the controller,
 * which may be destroyed while the request runs. Both functions hold it through a QPointer and
 * test that before touching the track.
 */
#include "playback/GenerationResults.h"

#include <QFile>
#include <QMetaObject>

#include "model/GenerationNotifications.h"

namespace velmo::playback {

gateway::ProgressCallback progressForTrack(QPointer<MixerController> controller, model::TrackID track) {
    return [controller, track](const gateway::GenerationProgress& event) {
        // Queued, so the event is copied and applied later from the controller's event loop; the
        // pointer is tested there because the controller may go in between.
        QMetaObject::invokeMethod(
            controller,
            [controller, track, event] {
                if (controller != nullptr) {
                    controller->applyGenerationProgress(event, track);
                }
            },
            Qt::QueuedConnection);
    };
}

void finishGeneration(QPointer<MixerController> controller, model::TrackID track,
                      const platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>& result,
                      double sourceBPM, const model::MusicContext& music) {
    if (controller == nullptr) {
        if (result) {
            QFile::remove(result->url.toLocalFile());
        }
        return;
    }
    if (!result) {
        const QString message = result.error().description();
        controller->updateTrack(track, [&](model::TrackState& state) {
            state.status = model::GenerationStatus::failed(message);
        });
        return;
    }
    const gateway::GeneratedAudio& audio = *result;
    controller->applyGeneratedClip(model::Clip::make(audio.url, sourceBPM, music, audio.assetID,
                                                     audio.finalPrompt, audio.promptRewritten),
                                   track);
    // Announced only once the clip has been handed to the controller; the two early returns above
    // announce nothing.
    model::postGenerationSucceeded();
}

}  // namespace velmo::playback
