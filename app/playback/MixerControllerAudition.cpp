// Variations and candidate audition: four candidates of a track's loop arrive one by one, each can be heard
// in place of the loop through a queued swap while the mix plays on, and one is kept or all are dropped. A
// run's results count only while its batch is current; files that nobody will own are deleted as they arrive.

#include <QFile>

#include "playback/GenerationResults.h"

namespace velmo::playback {

namespace {

// The ready candidate with this id, if a slot holds one.
std::optional<model::Candidate> readyCandidate(const model::AuditionState::Choosing& state, const QUuid& id) {
    for (const model::VariationSlot& slot : state.variationSlots) {
        if (slot.phase.kind() == model::VariationPhase::Case::ready && slot.phase.candidate()->id == id) {
            return slot.phase.candidate();
        }
    }
    return std::nullopt;
}

QCoro::Task<> runVariations(QPointer<MixerController> controller,
                            std::shared_ptr<gateway::GenerationClient> client, model::TrackID track,
                            model::Clip clip, qint64 batch, model::MusicContext music,
                            platform::CancelToken task) {
    auto songID = co_await client->uploadReference(clip, task);
    if (controller == nullptr || task.isCancelled()) {
        co_return;
    }
    if (!songID) {
        controller->failPendingVariationSlots(batch, songID.error().description());
        co_return;
    }
    // Prompt and settings as they are now: the user may have edited them while the loop uploaded.
    const model::TrackState state = controller->session().trackState(track);
    auto stream = client->variations(songID.value(), controller->promptText(track),
                                     controller->session().genre, music, state.generation);
    controller->startAuditionStream(std::move(stream), batch, task, music);
}

}  // namespace

void MixerController::setAudition(model::AuditionState audition) {
    session_.audition = std::move(audition);
    emit sessionChanged(session_);
}

void MixerController::generateVariations(model::TrackID track) {
    const double bpm = session_.music.bpm;
    if (!tempoAllowsGeneration(bpm) || isBusy(track)) {
        return;
    }
    // The stem chooser watches this channel's swaps; candidates must not queue theirs beside it.
    if (stemChooser_.isOpenOn(track)) {
        return;
    }
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip) {
        return;
    }
    const model::Clip clip = *entry->clip;
    // Candidates are made in the session's key and scale, at the clip's own tempo and loop length.
    model::MusicContext music;
    music.bpm = clip.sourceBPM;
    music.key = session_.music.key;
    music.scale = session_.music.scale;
    music.bars = trimmedBars(clip);
    music.beatsPerBar = clip.context.beatsPerBar;
    if (music.bars < 1) {
        return;
    }
    const AuditionRun::Ticket run = beginAuditionRun(track, clip);
    runVariations(QPointer<MixerController>(this), client_, track, clip, run.batch, music, run.task);
}

AuditionRun::Ticket MixerController::beginAuditionRun(model::TrackID track, const model::Clip& clip) {
    // An audition that is still open is closed properly first: its track gets its original back, and its
    // candidates, which no slot will offer any more, are deleted.
    cancelAudition();
    AuditionRun::Ticket run = auditionRun_.begin();
    auditionSwap_.forget();
    setAudition(model::AuditionState::begin(track, clip));
    return run;
}

void MixerController::startAuditionStream(std::unique_ptr<gateway::VariationUpdateStream> stream,
                                          qint64 batch, const platform::CancelToken& task,
                                          const model::MusicContext& music) {
    auditionRun_.start(std::move(stream), batch, task,
                       [this, batch, music](const gateway::VariationUpdate& update) {
                           handleVariationUpdate(update, batch, music.key, music.scale, music.bars,
                                                 music.beatsPerBar, music.bpm);
                       });
}

void MixerController::handleVariationUpdate(const gateway::VariationUpdate& update, qint64 batch,
                                            model::MusicalKey key, model::MusicalScale scale, qint64 bars,
                                            qint64 beatsPerBar, double bpm) {
    const auto& current = session_.audition.choosingState();
    const bool applies = auditionRun_.isCurrent(batch) && current && update.index >= 0 &&
                         update.index < current->variationSlots.size();
    if (!applies) {
        if (const QUrl* file = update.file()) {
            QFile::remove(file->toLocalFile());
        }
        return;
    }
    model::AuditionState::Choosing next = *current;
    model::VariationPhase& phase = next.variationSlots[static_cast<qsizetype>(update.index)].phase;
    if (update.kind == gateway::VariationUpdate::Kind::progress) {
        const gateway::GenerationProgress progress =
            update.progress.value_or(gateway::GenerationProgress::running());
        phase = progress.kind() == gateway::GenerationProgress::Case::queued
                    ? model::VariationPhase::queued(progress.position())
                    : model::VariationPhase::loading();
    } else if (const gateway::GenerationError* error = update.error()) {
        phase = model::VariationPhase::failed(error->errorDescription());
    } else if (const gateway::GeneratedAudio* audio = update.audio()) {
        temporaryURLs_.insert(audio->url);
        model::MusicContext context;
        context.bpm = bpm;
        context.key = key;
        context.scale = scale;
        context.bars = bars;
        context.beatsPerBar = beatsPerBar;
        // The candidate is the gateway's asset like any generation: kept, it can be starred, its prompt
        // shown and its stems separated.
        phase = model::VariationPhase::ready(model::Candidate{
            QUuid::createUuid(), model::Clip::make(audio->url, bpm, context, audio->assetID,
                                                   audio->finalPrompt, audio->promptRewritten)});
    } else {
        return;
    }
    setAudition(model::AuditionState::choosing(std::move(next)));
}

void MixerController::failPendingVariationSlots(qint64 batch, const QString& message) {
    const auto& current = session_.audition.choosingState();
    if (!auditionRun_.isCurrent(batch) || !current) {
        return;
    }
    model::AuditionState::Choosing next = *current;
    for (model::VariationSlot& slot : next.variationSlots) {
        const auto kind = slot.phase.kind();
        if (kind == model::VariationPhase::Case::queued || kind == model::VariationPhase::Case::loading) {
            slot.phase = model::VariationPhase::failed(message);
        }
    }
    setAudition(model::AuditionState::choosing(std::move(next)));
}

void MixerController::auditionCandidate(const model::Candidate& chosen) {
    // A swap that has already landed must be known before deciding what to withdraw.
    pollAuditionSwap();
    const auto& current = session_.audition.choosingState();
    if (!current) {
        return;
    }
    const std::optional<model::Candidate> candidate = readyCandidate(*current, chosen.id);
    if (!candidate) {
        return;
    }
    model::AuditionState::Choosing next = *current;
    next.selected = candidate->id;
    if (next.active == candidate->id) {
        // The candidate plays already: another one waiting would replace it.
        if (next.queued && next.queued != candidate->id) {
            auditionSwap_.withdrawQueued(next);
        }
    } else {
        auditionSwap_.queueChoice(next, candidate->clip, candidate->id);
    }
    setAudition(model::AuditionState::choosing(std::move(next)));
}

void MixerController::pollAuditionSwap() {
    const auto& current = session_.audition.choosingState();
    if (!current) {
        return;
    }
    if (auto next = auditionSwap_.afterLanding(*current)) {
        setAudition(model::AuditionState::choosing(std::move(*next)));
    }
}

void MixerController::keepCandidate() {
    pollAuditionSwap();
    const auto& current = session_.audition.choosingState();
    if (!current) {
        return;
    }
    const std::optional<QUuid> id = current->active ? current->active : current->selected;
    if (!id) {
        return;
    }
    const std::optional<model::Candidate> candidate = readyCandidate(*current, *id);
    if (!candidate) {
        return;
    }
    // A candidate that neither plays nor waits for its swap could not be loaded: keeping it would leave the
    // session naming a clip the engine does not play.
    if (current->active != id && current->queued != id) {
        return;
    }
    const model::TrackID track = current->track;
    if (current->queued && current->queued != id) {
        // The kept candidate plays; another one waiting would take its place after the choice.
        auditionSwap_.withdraw(track);
    }
    keepChoice(candidate->clip, track);
    cleanupAudition();
}

void MixerController::cancelAudition() {
    if (!session_.audition.isChoosing()) {
        return;
    }
    pollAuditionSwap();
    const model::AuditionState::Choosing state = *session_.audition.choosingState();
    auditionRun_.cancel();
    auditionSwap_.close(state);
    cleanupAudition();
}

void MixerController::cleanupAudition() {
    // The open stem chooser's files share the set but are not the audition's to delete.
    const QSet<QUrl> stemFiles = stemChooser_.stemFiles();
    QSet<QUrl> remaining;
    for (const QUrl& url : std::as_const(temporaryURLs_)) {
        if (stemFiles.contains(url)) {
            remaining.insert(url);
        } else {
            QFile::remove(url.toLocalFile());
        }
    }
    temporaryURLs_ = std::move(remaining);
    setAudition(model::AuditionState::inactive());
}

}  // namespace velmo::playback
