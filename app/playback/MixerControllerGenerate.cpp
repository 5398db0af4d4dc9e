// Generating a track's clip: the main road from a prompt to a loop on the bar grid.

#include "playback/GenerationResults.h"

namespace {

// The request runs as its own coroutine holding the controller weakly: the view that pressed Generate may go
// away, and the controller with it, while the gateway works.
QCoro::Task<> runGeneration(QPointer<MixerController> controller, std::shared_ptr<GenerationClient> client,
                            TrackID track, QString prompt, QString genre, MusicContext music,
                            GenerationModel model, GenerationSettings settings) {
    auto result = co_await client->generateStem(prompt, genre, music, settings.promptInfluence, model,
                                                settings.rewritePrompt, settings.enhancePrompt,
                                                progressForTrack(controller, track));
    finishGeneration(controller, track, result, music.bpm, music);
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
