// Transforming a clip: a new version of the track's loop region under its prompt, installed like a generated
// clip. "stable-audio-3" names the gateway's asset (or carries the loop as audio), "elevenlabs" works on an
// uploaded reference; the client builds either request from what is passed here.

#include "model/LoopRules.h"
#include "playback/GenerationResults.h"

namespace {

QCoro::Task<> runTransform(QPointer<MixerController> controller, std::shared_ptr<GenerationClient> client,
                           TrackID track, Clip clip, QString prompt, MusicContext music,
                           GenerationModel model, QString conditionStrength, double transformStrength,
                           GenerationSettings settings) {
    const QString genre = controller->session().genre;
    auto result = co_await client->transform(clip, model, prompt, genre, music, transformStrength,
                                             conditionStrength, settings.seed, settings.rewritePrompt,
                                             progressForTrack(controller, track));
    finishGeneration(controller, track, result, music.bpm, music);
}

}  // namespace

qint64 MixerController::trimmedBars(const Clip& clip) {
    const double bars = static_cast<double>(clip.context.bars) * (clip.trim.end - clip.trim.start);
    const double rounded = roundHalfAwayFromZero(bars);
    // Written as what must hold, so that NaN gives no bars.
    return rounded >= 1.0 && rounded <= 1e6 ? static_cast<qint64>(rounded) : 0;
}

MusicContext MixerController::loopRegionMusic(const Clip& clip) {
    MusicContext music = clip.context;
    music.bpm = clip.sourceBPM;
    music.bars = trimmedBars(clip);
    return music;
}

QString MixerController::conditionStrengthLabel(ElevenLabsStrength strength) {
    switch (strength) {
        case ElevenLabsStrength::similar:
            return QStringLiteral("high");
        case ElevenLabsStrength::balanced:
            return QStringLiteral("medium");
        case ElevenLabsStrength::radical:
            break;
    }
    return QStringLiteral("low");
}

void MixerController::transformClip(TrackID track, GenerationModel model,
                                    ElevenLabsStrength conditionStrength, double transformStrength) {
    const double bpm = session_.music.bpm;
    if (!tempoAllowsGeneration(bpm) || isBusy(track) || hasOpenChooser(track)) {
        return;
    }
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip) {
        return;
    }
    const Clip clip = *entry->clip;
    const MusicContext music = loopRegionMusic(clip);
    // A loop region shorter than half a bar rounds to no bars: the result could never be decoded.
    if (music.bars < 1) {
        return;
    }
    const QString prompt = promptText(track);
    const GenerationSettings settings = entry->generation;
    setStatus(track, GenerationStatus::generating());
    runTransform(QPointer<MixerController>(this), client_, track, clip, prompt, music, model,
                 conditionStrengthLabel(conditionStrength), transformStrength, settings);
}
