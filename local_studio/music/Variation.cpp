#include <array>
#include <cmath>

#include "ClipRules.h"
#include "Composer.h"
#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

// A candidate this alike to the clip the client has would be heard as that clip again.
constexpr double kTooAlike = 0.9;
// How many further departures a candidate tries before it settles for the last.
constexpr int kDepartures = 4;

// Departure `step` of a candidate: 0…3 are the four candidates, and a candidate that has to depart further
// takes its number plus 4, 8, …, so no two candidates ever take the same departure. Every part's rhythm
// and voicing tables hold at least five entries, so steps 0…3 move each candidate's rhythm to one of its
// own. A subtle departure also tunes the drums a step or two (a four-on-the-floor kick stays where it is
// whatever the pattern, and a kick at another pitch is a kick heard anew); a strong one moves register (up
// and down in turn), sound and the drums' tuning further.
Choices departure(int step, VariationAmount amount) {
    constexpr std::array<int, 4> kDrumNudges{1, -1, 2, -2};
    const int round = step / 4;
    const int nudge = kDrumNudges[static_cast<std::size_t>(step % 4)] * (1 + round);
    if (amount == VariationAmount::subtle) {
        return {1 + step, 1 + step, 0, 0, nudge};
    }
    return {1 + step, 2 + step, step % 2 == 0 ? 1 : -1, 1 + step, 2 * nudge};
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double product = 0.0, energyA = 0.0, energyB = 0.0;
    for (std::size_t index = 0; index < std::min(a.size(), b.size()); ++index) {
        product += static_cast<double>(a[index]) * b[index];
        energyA += static_cast<double>(a[index]) * a[index];
        energyB += static_cast<double>(b[index]) * b[index];
    }
    return energyA > 0.0 && energyB > 0.0 ? product / std::sqrt(energyA * energyB) : 0.0;
}

}  // namespace

RenderOutcome vary(const ClipRequest& request, int index, VariationAmount amount,
                   const std::optional<SourceAudio>& heard) {
    if (const auto problem = requestProblem(request)) {
        return {std::nullopt, *problem};
    }
    if (index < 0 || index > 3) {
        return {std::nullopt, "A variation is numbered 0 to 3."};
    }
    if (heard) {
        if (const auto problem = sourceProblem(*heard)) {
            return {std::nullopt, *problem};
        }
    }
    Rendered candidate = renderRequest(request, kSampleRate, departure(index, amount));
    if (!heard) {
        return {std::move(candidate), {}};
    }
    const StereoAudio clip = fittedTo(stereoOf(*heard), candidate.mix.frames(), kSampleRate);
    for (int round = 1;
         round < kDepartures && correlation(candidate.mix.interleaved, clip.interleaved) >= kTooAlike;
         ++round) {
        candidate = renderRequest(request, kSampleRate, departure(index + 4 * round, amount));
    }
    return {std::move(candidate), {}};
}

}  // namespace velmo::local_studio::music
