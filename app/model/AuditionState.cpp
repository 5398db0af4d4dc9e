#include "model/AuditionState.h"

namespace velmo::model {

VariationPhase VariationPhase::queued(qint64 position) {
    VariationPhase phase;
    phase.kind_ = Case::queued;
    phase.position_ = position;
    return phase;
}

VariationPhase VariationPhase::ready(Candidate candidate) {
    VariationPhase phase;
    phase.kind_ = Case::ready;
    phase.candidate_ = std::move(candidate);
    return phase;
}

VariationPhase VariationPhase::failed(QString message) {
    VariationPhase phase;
    phase.kind_ = Case::failed;
    phase.message_ = std::move(message);
    return phase;
}

AuditionState AuditionState::choosing(Choosing state) {
    AuditionState audition;
    audition.choosing_ = std::move(state);
    return audition;
}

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
