#include "model/StemSeparationState.h"

namespace velmo::model {

StemSlotPhase StemSlotPhase::ready(Clip stem) {
    StemSlotPhase phase;
    phase.kind_ = Case::ready;
    phase.clip_ = std::move(stem);
    return phase;
}

StemSlotPhase StemSlotPhase::failed(QString message) {
    StemSlotPhase phase;
    phase.kind_ = Case::failed;
    phase.message_ = std::move(message);
    return phase;
}

StemSlotPhase StemSlotPhase::separating() {
    StemSlotPhase phase;
    phase.kind_ = Case::separating;
    return phase;
}

StemSeparationState StemSeparationState::choosing(Choosing state) {
    StemSeparationState separation;
    separation.choosing_ = std::move(state);
    return separation;
}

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
