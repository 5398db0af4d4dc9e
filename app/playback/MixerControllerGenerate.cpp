// Generating a track's clip: the main road from a prompt to a loop on the bar grid.

#include "playback/GenerationResults.h"

namespace velmo::playback {

namespace {

// The request runs as its own coroutine holding the controller weakly: the view that pressed Generate may go
// away, and the controller with it, while the gateway works.
QCoro::Task<> runGeneration(QPointer<MixerController> controller,
                            std::shared_ptr<gateway::GenerationClient> client, model::TrackID track,
                            QString prompt, QString genre, model::MusicContext music,
                            model::GenerationModel model, model::GenerationSettings settings) {
    auto result = co_await client->generateStem(prompt, genre, music, settings.promptInfluence, model,
                                                settings.rewritePrompt, settings.enhancePrompt,
                                                progressForTrack(controller, track));
    finishGeneration(controller, track, result, music.bpm, music);
}

}  // namespace

model::MusicContext MixerController::trackMusicContext(model::TrackID track) const {
    model::MusicContext context = session_.music;
    const auto entry = session_.tracks.find(track);
    if (entry != session_.tracks.end()) {
        context.bars = entry->loopBars;
    }
    return context;
}

void MixerController::generateClip(model::TrackID track) {
    if (!canGenerate(track)) {
        return;
    }
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end()) {
        return;
    }
    const QString prompt = promptText(track);
    const model::GenerationModel model = entry->model;
    const model::GenerationSettings settings = entry->generation;
    const model::MusicContext music = trackMusicContext(track);
    setStatus(track, model::GenerationStatus::generating());
    runGeneration(QPointer<MixerController>(this), client_, track, prompt, session_.genre, music, model,
                  settings);
}

void MixerController::applyGenerationProgress(const gateway::GenerationProgress& progress,
                                              model::TrackID track) {
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end()) {
        return;
    }
    const auto kind = entry->status.kind();
    if (kind != model::GenerationStatus::Case::queued && kind != model::GenerationStatus::Case::generating) {
        return;
    }
    setStatus(track, progress.kind() == gateway::GenerationProgress::Case::running
                         ? model::GenerationStatus::generating()
                         : model::GenerationStatus::queued(progress.position()));
}

}  // namespace velmo::playback
