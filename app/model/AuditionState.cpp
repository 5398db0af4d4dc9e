/*
 * Builds a fresh audition in which no candidate is selected, queued or active, so the original
 * clip counts as playing.
 */
#include "model/AuditionState.h"

namespace velmo::model {

AuditionState AuditionState::begin(TrackID track, Clip original) {
    Choosing state;
    state.track = track;
    state.original = std::move(original);
    for (qint64 index = 0; index < 4; ++index) {
        state.variationSlots.append(VariationSlot{index, VariationPhase::loading()});
    }
    return choosing(std::move(state));
}

}  // namespace velmo::model
