// Section editing: the loop regenerated around its highlighted bars, as one take installed like a generated
// clip or as four candidates auditioned like variations.

#include <QFile>

#include <cmath>

#include "model/GenerationNotifications.h"
#include "model/LoopRules.h"
#include "playback/GenerationResults.h"

namespace velmo::playback {

namespace {

constexpr double kTolerance = 1e-6;
// A section and each part of the loop left beside it must be long enough for the model to hear; the 10 ms
// of slack lets a section of exactly 3 s pass after rounding.
constexpr double kMinimumPieceSeconds = 2.99;

QCoro::Task<> runSectionEdit(QPointer<MixerController> controller,
                             std::shared_ptr<gateway::GenerationClient> client, model::TrackID track,
                             model::Clip clip, model::Trim section, model::GenerationModel model,
                             QString prompt, model::MusicContext music, double transformStrength,
                             QString conditionStrength, model::GenerationSettings settings) {
    const QString genre = controller->session().genre;
    // The queue position is not shown for an edit: the track stays "generating" until the result.
    auto result = co_await client->editSection(clip, section, model, prompt, genre, music, transformStrength,
                                               conditionStrength, settings.seed, settings.rewritePrompt);
    finishGeneration(controller, track, result, clip.sourceBPM, music);
}

}  // namespace

QList<model::GenerationModel> allowedSectionEditModels(const std::optional<model::Trim>& section,
                                                       const model::Clip& clip,
                                                       bool supportsStableAudioSectionEdit) {
    if (!section) {
        return {};
    }
    const double start = section->start;
    const double end = section->end;
    const double trimStart = clip.trim.start;
    const double trimEnd = clip.trim.end;
    const double clipSeconds = clip.context.seconds();

    const bool inside = start >= trimStart - kTolerance && end <= trimEnd + kTolerance;
    const double sectionBars = static_cast<double>(clip.context.bars) * (end - start);
    const double roundedBars = model::roundHalfAwayFromZero(sectionBars);
    const bool wholeBars = roundedBars >= 1.0 && std::fabs(sectionBars - roundedBars) < kTolerance;
    const bool shorterThanLoop = end - start < (trimEnd - trimStart) - kTolerance;
    const auto emptyOrLongEnough = [](double seconds) {
        return seconds <= kTolerance || seconds >= kMinimumPieceSeconds;
    };
    const bool sidesFit = emptyOrLongEnough((start - trimStart) * clipSeconds) &&
                          emptyOrLongEnough((trimEnd - end) * clipSeconds);
    const bool longEnough = (end - start) * clipSeconds >= kMinimumPieceSeconds;
    // Written as what must hold, so that NaN positions or tempos allow nothing.
    if (!(inside && wholeBars && shorterThanLoop && sidesFit && longEnough)) {
        return {};
    }
    QList<model::GenerationModel> models = model::sectionEditModels(
        clip.context.bars, clip.context.beatsPerBar, trimStart, trimEnd, clip.context.bpm);
    if (!supportsStableAudioSectionEdit) {
        models.removeAll(model::GenerationModel::stableAudio3);
    }
    return models;
}

void MixerController::editSection(model::TrackID track, model::GenerationModel model,
                                  model::ElevenLabsStrength conditionStrength, bool wantsVariants,
                                  double transformStrength) {
    const double bpm = session_.music.bpm;
    if (!tempoAllowsGeneration(bpm) || isBusy(track)) {
        return;
    }
    // One take queues a swap on the track; candidates open an audition there, which replaces an audition of
    // the track but must not run beside its stem chooser.
    if (wantsVariants ? stemChooser_.isOpenOn(track) : hasOpenChooser(track)) {
        return;
    }
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip || !entry->section) {
        return;
    }
    const model::Clip clip = *entry->clip;
    const model::Trim section = *entry->section;
    if (!model::generationModelsContain(
            model, allowedSectionEditModels(section, clip, supportsStableAudioSectionEdit_))) {
        return;
    }
    const QString prompt = promptText(track);
    const model::MusicContext music = loopRegionMusic(clip);
    const model::GenerationSettings settings = entry->generation;
    const QString label = conditionStrengthLabel(conditionStrength);

    if (wantsVariants) {
        const AuditionRun::Ticket run = beginAuditionRun(track, clip);
        auto stream = client_->sectionEditVariants(clip, model, prompt, session_.genre, section, music,
                                                   transformStrength, settings, label, 4);
        startAuditionStream(std::move(stream), run.batch, run.task, music);
        return;
    }
    setStatus(track, model::GenerationStatus::generating());
    runSectionEdit(QPointer<MixerController>(this), client_, track, clip, section, model, prompt, music,
                   transformStrength, label, settings);
}

}  // namespace velmo::playback
