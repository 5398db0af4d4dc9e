// The edit actions' eligibility rules.

#include "views/track/ChannelEligibility.h"

#include "model/LoopRules.h"

#include <cmath>

namespace velmo::views::track {
namespace {

// The loop spans a whole number of bars, at least one.
bool isWholeBarLoop(const model::Clip& clip) {
    // The trim is a fraction of the clip: 8 bars trimmed from 0.25 to 0.75 loop over 4 bars.
    const double loopBars = static_cast<double>(clip.context.bars) * (clip.trim.end - clip.trim.start);
    const double rounded = model::roundHalfAwayFromZero(loopBars);
    // The tolerance absorbs floating-point error in the fractions. A loop of 2.5 bars rounds to 3,
    // is off by 0.5 and fails; an empty trim rounds to 0 and fails the minimum.
    return rounded >= 1 && std::abs(rounded - loopBars) < 1e-6;
}

double loopSeconds(const model::Clip& clip) {
    const auto beats = clip.context.bars * clip.context.beatsPerBar;
    // For 8 bars of 4 beats at 120 bpm, the full trim gives 32 × 0.5 = 16 s and half of it 8 s.
    // The tempo must not be zero.
    return (clip.trim.end - clip.trim.start) * static_cast<double>(beats) * (60.0 / clip.context.bpm);
}

}  // namespace

std::optional<QString> variantsEligibilityMessage(const model::TrackState& track) {
    if (!track.clip)
        return std::nullopt;
    const double seconds = loopSeconds(*track.clip);
    // Both limits are included: 5 bars of 4 beats at 120 bpm last exactly 10 s and pass.
    if (isWholeBarLoop(*track.clip) && seconds >= 10 && seconds <= 30)
        return std::nullopt;
    return QStringLiteral("Variants need a whole-bar loop, 10–30s long.");
}

std::optional<QString> transformEligibilityMessage(const model::TrackState& track) {
    if (!track.clip)
        return std::nullopt;
    const auto& clip = *track.clip;
    // The model decides which section editors accept this loop; one is enough to allow the action.
    if (!model::sectionEditModels(clip.context.bars, clip.context.beatsPerBar, clip.trim.start, clip.trim.end,
                                  clip.context.bpm)
             .isEmpty())
        return std::nullopt;
    return QStringLiteral("Transform needs a whole-bar loop, 3–30s long.");
}

std::optional<QString> sectionEligibilityMessage(const model::TrackState& track) {
    if (!track.clip)
        return std::nullopt;
    const auto& clip = *track.clip;
    return model::sectionValidationMessage(track.section, clip.context.bars, clip.context.beatsPerBar,
                                           clip.trim.start, clip.trim.end, clip.context.bpm);
}

std::optional<QString> eligibilityMessage(MusicEditCardPopover popover, const model::TrackState& track) {
    switch (popover) {
        case MusicEditCardPopover::variantsEligibility:
            return variantsEligibilityMessage(track);
        case MusicEditCardPopover::transformEligibility:
            return transformEligibilityMessage(track);
        case MusicEditCardPopover::sectionEligibility:
            return sectionEligibilityMessage(track);
        // These are listed instead of using a default, so a compiler can warn when a new popover
        // is not handled here.
        case MusicEditCardPopover::transform:
        case MusicEditCardPopover::section:
            break;
    }
    return std::nullopt;
}

}  // namespace velmo::views::track
