#include "playback/GenerationResults.h"

#include <QFile>
#include <QMetaObject>

#include "model/GenerationNotifications.h"

ProgressCallback progressForTrack(QPointer<MixerController> controller, TrackID track) {
    return [controller, track](const GenerationProgress& event) {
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

void finishGeneration(QPointer<MixerController> controller, TrackID track,
                      const Expected<GeneratedAudio, RequestFailure>& result, double sourceBPM,
                      const MusicContext& music) {
    if (controller == nullptr) {
        if (result) {
            QFile::remove(result->url.toLocalFile());
        }
        return;
    }
    if (!result) {
        const QString message = result.error().description();
        controller->updateTrack(track,
                                [&](TrackState& state) { state.status = GenerationStatus::failed(message); });
        return;
    }
    const GeneratedAudio& audio = *result;
    controller->applyGeneratedClip(
        Clip::make(audio.url, sourceBPM, music, audio.assetID, audio.finalPrompt, audio.promptRewritten),
        track);
    postGenerationSucceeded();
}
