// Clip application: a new clip never cuts into a sounding loop while playing. It waits in the engine for the
// next swap point, and the session takes it only once the engine reports the swap.

#include <QFile>

#include "model/LoopRules.h"
#include "platform/ReturnedMemory.h"
#include "playback/MixerController.h"

namespace velmo::playback {

namespace {

const QString& loadFailureMessage() {
    static const QString message = QString::fromUtf8("Couldn\u2019t load the generated audio.");
    return message;
}

void removeFile(const QUrl& url) {
    QFile::remove(url.toLocalFile());
}

}  // namespace

int MixerController::swapPointCount(const model::Clip& clip) {
    const qint64 half = clip.context.bars / 2;
    return half >= 2 ? static_cast<int>(half) : 1;
}

void MixerController::setStatus(model::TrackID track, model::GenerationStatus status) {
    updateTrack(track, [&](model::TrackState& state) { state.status = std::move(status); });
}

bool MixerController::applyGeneratedClip(const model::Clip& clip, model::TrackID track) {
    const std::optional<model::Clip> current = session_.trackState(track).clip;
    if (!current) {
        if (engine_->loadClip(clip, track, false, static_cast<int>(clip.context.bars))) {
            setTrackClip(clip, track);
            return true;
        }
        deleteClipFile(clip);
        setStatus(track, model::GenerationStatus::failed(loadFailureMessage()));
        return false;
    }
    // The engine counts completed swaps; the baseline is read before the swap is posted so that a swap
    // landing at once is still seen as a new one.
    const quint32 baseline = engine_->swapsCompleted(track);
    switch (engine_->queueSwapOrLoad(clip, track, swapPointCount(clip))) {
        case SwapOutcome::queued:
            pendingSwaps_.insert(track, PendingSwap{clip, current->fileURL, current->trim, baseline});
            setStatus(track, model::GenerationStatus::pendingSwap());
            return true;
        case SwapOutcome::loaded:
            deleteReplacedFile(current, clip);
            setTrackClip(clip, track);
            carrySectionOver(track, current->trim);
            return true;
        case SwapOutcome::failed:
            break;
    }
    deleteClipFile(clip);
    setStatus(track, model::GenerationStatus::failed(loadFailureMessage()));
    return false;
}

bool MixerController::useLibraryClip(const model::Clip& clip, model::TrackID track) {
    if (isBusy(track) || hasOpenChooser(track)) {
        return false;
    }
    return applyGeneratedClip(clip, track);
}

bool MixerController::hasOpenChooser(model::TrackID track) const {
    const auto& audition = session_.audition.choosingState();
    return (audition && audition->track == track) || stemChooser_.isOpenOn(track);
}

void MixerController::clearTrack(model::TrackID track) {
    // The chooser goes first: it may still have the original to put back, which the unload below silences.
    if (const auto& audition = session_.audition.choosingState(); audition && audition->track == track) {
        cancelAudition();
    }
    if (stemChooser_.isOpenOn(track)) {
        cancelStemAudition();
    }
    if (pendingSwaps_.contains(track)) {
        deleteClipFile(pendingSwaps_.take(track).clip);
    }
    engine_->unloadTrack(track);
    if (const auto clip = session_.trackState(track).clip) {
        deleteClipFile(*clip);
    }
    updateTrack(track, [](model::TrackState& state) { state.clip.reset(); });
    setStatus(track, model::GenerationStatus::idle());
}

void MixerController::pollCompletedSwaps() {
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        const auto pending = pendingSwaps_.find(track);
        if (pending != pendingSwaps_.end() && engine_->swapsCompleted(track) > pending->swapBaseline) {
            finalizeSwap(track);
        }
    }
}

void MixerController::finalizeSwap(model::TrackID track) {
    if (!pendingSwaps_.contains(track)) {
        return;
    }
    commitSwap(track, pendingSwaps_.take(track));
}

void MixerController::commitSwap(model::TrackID track, const PendingSwap& swap) {
    if (swap.previousFileURL && *swap.previousFileURL != swap.clip.fileURL) {
        removeFile(*swap.previousFileURL);
    }
    updateTrack(track, [&](model::TrackState& state) {
        state.clip = swap.clip;
        if (state.status.kind() == model::GenerationStatus::Case::pendingSwap) {
            state.status = model::GenerationStatus::idle();
        }
    });
    carrySectionOver(track, swap.previousTrim);
    // The landed swap's old loop and the state it was queued with are gone.
    platform::returnFreedMemory();
}

void MixerController::commitPendingSwapsNow() {
    const auto pending = std::exchange(pendingSwaps_, {});
    for (auto entry = pending.cbegin(); entry != pending.cend(); ++entry) {
        // The session takes the clip whatever the load answers: the swap was promised to the user.
        engine_->loadClip(entry->clip, entry.key(), false, swapPointCount(entry->clip));
        commitSwap(entry.key(), entry.value());
    }
}

void MixerController::carrySectionOver(model::TrackID track, std::optional<model::Trim> previousTrim) {
    const auto entry = session_.tracks.find(track);
    if (!previousTrim || entry == session_.tracks.end() || !entry->section || !entry->clip) {
        return;
    }
    const double span = previousTrim->end - previousTrim->start;
    if (span > 1e-6) {
        const model::Clip& clip = *entry->clip;
        const double start = (entry->section->start - previousTrim->start) / span;
        const double end = (entry->section->end - previousTrim->start) / span;
        entry->section = model::fitSectionToBars(clip.context.bars, clip.context.beatsPerBar, start, end,
                                                 clip.trim.start, clip.trim.end, clip.context.bpm);
    } else {
        entry->section.reset();
    }
    emit sessionChanged(session_);
}

void MixerController::keepChoice(const model::Clip& kept, model::TrackID track) {
    const std::optional<model::Clip> replaced = session_.trackState(track).clip;
    const std::optional<model::Trim> previousTrim =
        replaced ? std::optional<model::Trim>(replaced->trim) : std::nullopt;
    updateTrack(track, [&](model::TrackState& state) {
        state.clip = kept;
        state.status = model::GenerationStatus::idle();
    });
    carrySectionOver(track, previousTrim);
    temporaryURLs_.remove(kept.fileURL);
    // The replaced clip's file has no owner left.
    if (replaced && replaced->fileURL != kept.fileURL) {
        deleteClipFile(*replaced);
    }
}

void MixerController::setTrackClip(const model::Clip& clip, model::TrackID track) {
    updateTrack(track, [&](model::TrackState& state) { state.clip = clip; });
    setStatus(track, model::GenerationStatus::idle());
    // The clip's decoding buffers and the loop it replaced are gone.
    platform::returnFreedMemory();
}

void MixerController::deleteClipFile(const model::Clip& clip) {
    temporaryURLs_.remove(clip.fileURL);
    removeFile(clip.fileURL);
}

void MixerController::deleteReplacedFile(const std::optional<model::Clip>& previous,
                                         const model::Clip& replacement) {
    if (previous && previous->fileURL != replacement.fileURL) {
        removeFile(previous->fileURL);
    }
}

}  // namespace velmo::playback
