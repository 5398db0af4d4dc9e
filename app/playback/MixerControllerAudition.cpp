// Variations and candidate audition: four candidates of a track's loop arrive one by one, each can be heard
// in place of the loop through a queued swap while the mix plays on, and one is kept or all are dropped. A
// run's results count only while its batch is current; files that nobody will own are deleted as they arrive.

#include <QFile>

#include "model/GenerationNotifications.h"
#include "playback/GenerationResults.h"

namespace velmo::playback {

namespace {

int quantumOf(const model::Clip& clip) {
    return static_cast<int>(std::clamp<qint64>(clip.context.bars, 1, 1 << 20));
}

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
    if (const auto& stems = stemSeparation_.choosingState(); stems && stems->track == track) {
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
    const qint64 batch = beginAuditionRun(track, clip);
    const platform::CancelToken task;
    auditionTask_ = task;
    runVariations(QPointer<MixerController>(this), client_, track, clip, batch, music, task);
}

qint64 MixerController::beginAuditionRun(model::TrackID track, const model::Clip& clip) {
    // An audition that is still open is closed properly first: its track gets its original back, and its
    // candidates, which no slot will offer any more, are deleted.
    cancelAudition();
    cancelAuditionTask();
    ++auditionBatch_;
    auditionSwapBaseline_.reset();
    setAudition(model::AuditionState::begin(track, clip));
    return auditionBatch_;
}

void MixerController::startAuditionStream(std::unique_ptr<gateway::VariationUpdateStream> stream,
                                          qint64 batch, const platform::CancelToken& task,
                                          const model::MusicContext& music) {
    if (!stream || task.isCancelled() || batch != auditionBatch_) {
        return;  // the stream goes unstarted
    }
    gateway::VariationUpdateStream* opened = stream.release();
    opened->setParent(this);
    auditionStream_ = opened;
    connect(opened, &gateway::VariationUpdateStream::updated, this,
            [this, batch, music](const gateway::VariationUpdate& update) {
                handleVariationUpdate(update, batch, music.key, music.scale, music.bars, music.beatsPerBar,
                                      music.bpm);
            });
    connect(opened, &gateway::VariationUpdateStream::finished, this, [this, opened] {
        if (auditionStream_ == opened) {
            auditionStream_ = nullptr;
            auditionTask_.reset();
        }
        // Deferred: the stream is still emitting.
        opened->deleteLater();
        model::postGenerationSucceeded();
    });
    opened->start();
}

void MixerController::cancelAuditionTask() {
    if (auditionTask_) {
        auditionTask_->cancel();
        auditionTask_.reset();
    }
    if (auditionStream_ != nullptr) {
        gateway::VariationUpdateStream* stream = auditionStream_.data();
        auditionStream_ = nullptr;
        stream->disconnect(this);
        stream->cancel();
        // Deferred: this may run inside one of the stream's own signals.
        stream->deleteLater();
    }
}

void MixerController::handleVariationUpdate(const gateway::VariationUpdate& update, qint64 batch,
                                            model::MusicalKey key, model::MusicalScale scale, qint64 bars,
                                            qint64 beatsPerBar, double bpm) {
    const auto& current = session_.audition.choosingState();
    const bool applies = batch == auditionBatch_ && current && update.index >= 0 &&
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
    if (batch != auditionBatch_ || !current) {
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

void MixerController::withdrawQueuedSwap(model::TrackID track) {
    velmo_engine_loop_cancel_queued_swap(engine_->engine(),
                                         static_cast<quint32>(VelmoMixerEngine::channelOf(track)));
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
    if (next.queued && next.queued != candidate->id) {
        // Only one candidate may wait in the engine: the other's swap would land on top of this choice.
        withdrawQueuedSwap(next.track);
        next.queued.reset();
        auditionSwapBaseline_.reset();
    }
    if (next.active == candidate->id) {
        next.selected = candidate->id;
        setAudition(model::AuditionState::choosing(std::move(next)));
        return;
    }
    // Read before the swap is posted, so a swap that lands at once still counts as new.
    const quint32 baseline = swapsCompleted(next.track);
    switch (engine_->queueSwapOrLoad(candidate->clip, next.track, quantumOf(candidate->clip))) {
        case SwapOutcome::queued:
            auditionSwapBaseline_ = baseline;
            next.selected = candidate->id;
            next.queued = candidate->id;
            break;
        case SwapOutcome::loaded:
            auditionSwapBaseline_.reset();
            next.selected = candidate->id;
            next.active = candidate->id;
            next.queued.reset();
            break;
        case SwapOutcome::failed:
            next.selected = candidate->id;
            next.queued.reset();
            break;
    }
    setAudition(model::AuditionState::choosing(std::move(next)));
}

void MixerController::pollAuditionSwap() {
    const auto& current = session_.audition.choosingState();
    if (!current || !current->queued || !auditionSwapBaseline_) {
        return;
    }
    if (swapsCompleted(current->track) > *auditionSwapBaseline_) {
        model::AuditionState::Choosing next = *current;
        auditionSwapBaseline_.reset();
        next.active = next.queued;
        next.queued.reset();
        setAudition(model::AuditionState::choosing(std::move(next)));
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
        withdrawQueuedSwap(track);
    }
    const std::optional<model::Clip> replaced = session_.trackState(track).clip;
    const std::optional<model::Trim> previousTrim =
        replaced ? std::optional<model::Trim>(replaced->trim) : std::nullopt;
    updateTrack(track, [&](model::TrackState& state) {
        state.clip = candidate->clip;
        state.status = model::GenerationStatus::idle();
    });
    carrySectionOver(track, previousTrim);
    temporaryURLs_.remove(candidate->clip.fileURL);
    // The replaced clip's file has no owner left.
    if (replaced && replaced->fileURL != candidate->clip.fileURL) {
        deleteClipFile(*replaced);
    }
    cleanupAudition();
}

void MixerController::cancelAudition() {
    if (!session_.audition.isChoosing()) {
        return;
    }
    pollAuditionSwap();
    const model::AuditionState::Choosing state = *session_.audition.choosingState();
    cancelAuditionTask();
    ++auditionBatch_;
    auditionSwapBaseline_.reset();
    if (state.active) {
        engine_->queueSwapOrLoad(state.original, state.track, quantumOf(state.original));
    } else if (state.queued) {
        withdrawQueuedSwap(state.track);
    }
    cleanupAudition();
}

void MixerController::cleanupAudition() {
    // The open stem chooser's files share the set but are not the audition's to delete.
    QSet<QUrl> stemFiles;
    if (const auto& stems = stemSeparation_.choosingState()) {
        for (const model::StemSlot& slot : stems->stemSlots) {
            if (slot.phase.clip()) {
                stemFiles.insert(slot.phase.clip()->fileURL);
            }
        }
    }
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
