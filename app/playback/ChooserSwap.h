#pragma once

// The one swap a chooser (the candidate audition or the stem chooser) may have waiting on its track's
// channel, and whether it has landed. Only one may wait at a time: a second would land on top of the first
// choice, and one landed swap must never satisfy two watchers.
//
// Threads: main only; the landed count it compares with is the engine's, written by the render thread and
// read here through the engine's C interface.

#include <optional>

#include "model/Clip.h"
#include "playback/VelmoMixerEngine.h"

namespace velmo::playback {

class ChooserSwap {
public:
    explicit ChooserSwap(VelmoMixerEngine& engine) : engine_(engine) {}

    // Puts the clip in place of the track's loop from its next swap point, or at once while the engine is
    // stopped; a queued swap is watched from here on, a loaded or failed one is not.
    SwapOutcome queue(const model::Clip& clip, model::TrackID track);
    // True when the watched swap has landed; it is no longer watched then.
    bool takeLanded(model::TrackID track);
    // Takes the waiting swap back out of the engine.
    void withdraw(model::TrackID track);
    // The chooser closes on the engine's side: the track's original comes back when a choice plays (not
    // watched: the chooser is gone), else a choice still waiting is withdrawn.
    void close(const model::Clip& original, model::TrackID track, bool choicePlays, bool choiceWaits);
    void forget() { baseline_.reset(); }
    // The chooser's waiting choice leaves the engine and its state, and is no longer watched.
    template <typename Choosing>
    void withdrawQueued(Choosing& state) {
        withdraw(state.track);
        state.queued.reset();
        forget();
    }
    // Queues `clip` as the chooser's `choice` and writes the outcome into its state: the choice waits, or
    // plays at once, or (refused) nothing waits. A different choice still waiting is withdrawn first.
    template <typename Choosing, typename Choice>
    void queueChoice(Choosing& state, const model::Clip& clip, const Choice& choice) {
        if (state.queued && state.queued != choice) {
            withdrawQueued(state);
        }
        switch (queue(clip, state.track)) {
            case SwapOutcome::queued:
                state.queued = choice;
                break;
            case SwapOutcome::loaded:
                state.active = choice;
                state.queued.reset();
                break;
            case SwapOutcome::failed:
                state.queued.reset();
                break;
        }
    }
    // The chooser closes on the engine's side with the choice its state plays or has waiting.
    template <typename Choosing>
    void close(const Choosing& state) {
        close(state.original, state.track, state.active.has_value(), state.queued.has_value());
    }

    // The chooser's state (the audition's or the stem chooser's) once its waiting choice has landed and
    // plays; nothing while it still waits or none does.
    template <typename Choosing>
    std::optional<Choosing> afterLanding(const Choosing& state) {
        if (!state.queued || !takeLanded(state.track)) {
            return std::nullopt;
        }
        Choosing next = state;
        next.active = next.queued;
        next.queued.reset();
        return next;
    }

    // The track's landed-swap count read just before the watched swap was posted.
    const std::optional<quint32>& baseline() const { return baseline_; }

private:
    VelmoMixerEngine& engine_;
    std::optional<quint32> baseline_;
};

}  // namespace velmo::playback
