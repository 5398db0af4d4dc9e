// A chooser's one watched swap: queued against the track's landed-swap count, recognised when that count
// passes it, withdrawn or undone when the chooser moves on or closes.

#include "playback/ChooserSwap.h"

#include <algorithm>

namespace velmo::playback {

namespace {

// A choice comes in at the next bar line of its own length, as a new clip of that length would.
int quantumOf(const model::Clip& clip) {
    return static_cast<int>(std::clamp<qint64>(clip.context.bars, 1, 1 << 20));
}

}  // namespace

SwapOutcome ChooserSwap::queue(const model::Clip& clip, model::TrackID track) {
    // Read before the swap is posted, so a swap that lands at once still counts as new.
    const quint32 before = engine_.swapsCompleted(track);
    const SwapOutcome outcome = engine_.queueSwapOrLoad(clip, track, quantumOf(clip));
    switch (outcome) {
        case SwapOutcome::queued:
            baseline_ = before;
            break;
        case SwapOutcome::loaded:
            baseline_.reset();
            break;
        case SwapOutcome::failed:
            break;
    }
    return outcome;
}

bool ChooserSwap::takeLanded(model::TrackID track) {
    if (!baseline_ || engine_.swapsCompleted(track) <= *baseline_) {
        return false;
    }
    baseline_.reset();
    return true;
}

void ChooserSwap::withdraw(model::TrackID track) {
    engine_.withdrawQueuedSwap(track);
}

void ChooserSwap::close(const model::Clip& original, model::TrackID track, bool choicePlays,
                        bool choiceWaits) {
    baseline_.reset();
    if (choicePlays) {
        engine_.queueSwapOrLoad(original, track, quantumOf(original));
    } else if (choiceWaits) {
        withdraw(track);
    }
}

}  // namespace velmo::playback
