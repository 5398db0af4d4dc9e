/*
 * Builds a fresh choosing state whose slots come from the StemPart table, so a stem added there
 * gets a slot here too.
 */
#include "model/StemSeparationState.h"

namespace velmo::model {

StemSeparationState StemSeparationState::begin(TrackID track, Clip original) {
    Choosing state;
    state.track = track;
    state.original = std::move(original);
    for (const StemPart stem : allCases<StemPart>()) {
        state.stemSlots.append(StemSlot{stem, StemSlotPhase::idle()});
    }
    return choosing(std::move(state));
}

}  // namespace velmo::model
