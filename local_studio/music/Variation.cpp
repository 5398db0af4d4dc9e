#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ClipRules.h"
#include "Composer.h"
#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

// A candidate this alike to the clip the client has would be heard as that clip again.
constexpr double kTooAlike = 0.9;
// How many departures each candidate has: its own and three further ones.
constexpr int kDepartures = 4;

// The choices departure `step` moves: 0…3 are the four candidates, and a candidate that has to depart
// further takes its number plus 4, 8 or 12, so no two candidates ever take the same departure. Every part's
// rhythm and voicing tables hold at least five entries, so steps 0…3 move each candidate's rhythm to one of
// its own. A subtle departure also tunes the drums a step or two (a four-on-the-floor kick stays where it is
// whatever the pattern, and a kick at another pitch is a kick heard anew); a strong one moves register (up
// and down in turn), sound and the drums' tuning further.
Choices departureChoices(int step, VariationAmount amount) {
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

RenderOutcome vary(const ClipRequest& request, int departure, VariationAmount amount) {
    if (const auto problem = requestProblem(request)) {
        return {std::nullopt, *problem};
    }
    if (departure < 0 || departure >= 4 * kDepartures) {
        return {std::nullopt, "A variation's departure is numbered 0 to 15."};
    }
    return {renderRequest(request, kSampleRate, departureChoices(departure, amount)), {}};
}

Variation varyAwayFrom(const ClipRequest& request, int index, VariationAmount amount,
                       const SourceAudio& heard) {
    if (index < 0 || index > 3) {
        return {{std::nullopt, "A variation is numbered 0 to 3."}, index};
    }
    if (const auto problem = sourceProblem(heard)) {
        return {{std::nullopt, *problem}, index};
    }
    Variation variation{vary(request, index, amount), index};
    if (!variation.outcome.ok()) {
        return variation;
    }
    const StereoAudio clip = fittedTo(stereoOf(heard), variation.outcome.clip->mix.frames(), kSampleRate);
    if (correlation(variation.outcome.clip->mix.interleaved, clip.interleaved) < kTooAlike) {
        return variation;
    }
    // A further departure moves each part's rhythm on by four, and a part with five or six rhythms can land
    // on another candidate's own: so it must be unlike the others' first takes as well as unlike the clip.
    std::vector<std::vector<float>> others;
    for (int other = 0; other < 4; ++other) {
        if (other != index) {
            others.push_back(vary(request, other, amount).clip->mix.interleaved);
        }
    }
    const auto tooAlike = [&](const std::vector<float>& candidate) {
        return correlation(candidate, clip.interleaved) >= kTooAlike ||
               std::any_of(others.begin(), others.end(), [&](const std::vector<float>& take) {
                   return correlation(candidate, take) >= kTooAlike;
               });
    };
    do {
        variation.departure += 4;
        variation.outcome = vary(request, variation.departure, amount);
    } while (variation.departure + 4 < 4 * kDepartures && tooAlike(variation.outcome.clip->mix.interleaved));
    return variation;
}

}  // namespace velmo::local_studio::music
