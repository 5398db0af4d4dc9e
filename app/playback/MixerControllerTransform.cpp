// Transforming a clip: a new version of the track's loop region under its prompt, installed like a generated
// clip. "stable-audio-3" names the gateway's asset (or carries the loop as audio), "elevenlabs" works on an
// uploaded reference; the client builds either request from what is passed here.

#include "model/LoopRules.h"
#include "playback/GenerationResults.h"

namespace velmo::playback {

namespace {

QCoro::Task<> runTransform(QPointer<MixerController> controller,
                           std::shared_ptr<gateway::GenerationClient> client, model::TrackID track,
                           model::Clip clip, QString prompt, model::MusicContext music,
                           model::GenerationModel model, QString conditionStrength, double transformStrength,
                           model::GenerationSettings settings) {
    const QString genre = controller->session().genre;
    auto result = co_await client->transform(clip, model, prompt, genre, music, transformStrength,
                                             conditionStrength, settings.seed, settings.rewritePrompt,
                                             progressForTrack(controller, track));
    finishGeneration(controller, track, result, music.bpm, music);
}

}  // namespace

qint64 MixerController::trimmedBars(const model::Clip& clip) {
    const double bars = static_cast<double>(clip.context.bars) * (clip.trim.end - clip.trim.start);
    const double rounded = model::roundHalfAwayFromZero(bars);
    // Written as what must hold, so that NaN gives no bars.
    return rounded >= 1.0 && rounded <= 1e6 ? static_cast<qint64>(rounded) : 0;
}

model::MusicContext MixerController::loopRegionMusic(const model::Clip& clip) {
    model::MusicContext music = clip.context;
    music.bpm = clip.sourceBPM;
    music.bars = trimmedBars(clip);
    return music;
}

QString MixerController::conditionStrengthLabel(model::ElevenLabsStrength strength) {
    switch (strength) {
        case model::ElevenLabsStrength::similar:
            return QStringLiteral("high");
        case model::ElevenLabsStrength::balanced:
            return QStringLiteral("medium");
        case model::ElevenLabsStrength::radical:
            break;
    }
    return QStringLiteral("low");
}

void MixerController::transformClip(model::TrackID track, model::GenerationModel model,
                                    model::ElevenLabsStrength conditionStrength, double transformStrength) {
    const double bpm = session_.music.bpm;
    if (!tempoAllowsGeneration(bpm) || isBusy(track) || hasOpenChooser(track)) {
        return;
    }
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip) {
        return;
    }
    const model::Clip clip = *entry->clip;
    const model::MusicContext music = loopRegionMusic(clip);
    // A loop region shorter than half a bar rounds to no bars: the result could never be decoded.
    if (music.bars < 1) {
        return;
    }
    const QString prompt = promptText(track);
    const model::GenerationSettings settings = entry->generation;
    setStatus(track, model::GenerationStatus::generating());
    runTransform(QPointer<MixerController>(this), client_, track, clip, prompt, music, model,
                 conditionStrengthLabel(conditionStrength), transformStrength, settings);
}

}  // namespace velmo::playback
