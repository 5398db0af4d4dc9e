// Generating a track's clip: the main road from a prompt to a loop on the bar grid.

#include <QFile>
#include <QMetaObject>

#include "model/GenerationNotifications.h"
#include "playback/MixerController.h"

namespace {

// The request runs as its own coroutine holding the controller weakly: the view that pressed Generate may go
// away, and the controller with it, while the gateway works.
QCoro::Task<> runGeneration(QPointer<MixerController> controller, std::shared_ptr<GenerationClient> client,
                            TrackID track, QString prompt, QString genre, MusicContext music,
                            GenerationModel model, GenerationSettings settings) {
    ProgressCallback progress = [controller, track](const GenerationProgress& event) {
        QMetaObject::invokeMethod(
            controller,
            [controller, track, event] {
                if (controller != nullptr) {
                    controller->applyGenerationProgress(event, track);
                }
            },
            Qt::QueuedConnection);
    };
    auto result = co_await client->generateStem(prompt, genre, music, settings.promptInfluence, model,
                                                settings.rewritePrompt, settings.enhancePrompt, progress);
    if (controller == nullptr) {
        // Nobody will own the downloaded file any more.
        if (result) {
            QFile::remove(result->url.toLocalFile());
        }
        co_return;
    }
    if (!result) {
        controller->updateTrack(track, [&](TrackState& state) {
            state.status = GenerationStatus::failed(result.error().description());
        });
        co_return;
    }
    const GeneratedAudio& audio = *result;
    const Clip clip =
        Clip::make(audio.url, music.bpm, music, audio.assetID, audio.finalPrompt, audio.promptRewritten);
    controller->applyGeneratedClip(clip, track);
    postGenerationSucceeded();
}

}  // namespace

MusicContext MixerController::trackMusicContext(TrackID track) const {
    MusicContext context = session_.music;
    const auto entry = session_.tracks.find(track);
    if (entry != session_.tracks.end()) {
        context.bars = entry->loopBars;
    }
    return context;
}

void MixerController::generateClip(TrackID track) {
    if (!canGenerate(track)) {
        return;
    }
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end()) {
        return;
    }
    const QString prompt = promptText(track);
    const GenerationModel model = entry->model;
    const GenerationSettings settings = entry->generation;
    const MusicContext music = trackMusicContext(track);
    setStatus(track, GenerationStatus::generating());
    runGeneration(QPointer<MixerController>(this), client_, track, prompt, session_.genre, music, model,
                  settings);
}

void MixerController::applyGenerationProgress(const GenerationProgress& progress, TrackID track) {
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end()) {
        return;
    }
    const auto kind = entry->status.kind();
    if (kind != GenerationStatus::Case::queued && kind != GenerationStatus::Case::generating) {
        return;
    }
    setStatus(track, progress.kind() == GenerationProgress::Case::running
                         ? GenerationStatus::generating()
                         : GenerationStatus::queued(progress.position()));
}
