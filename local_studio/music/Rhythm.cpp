/*
 * Lists a part's notes by one of two routes: the text pattern when the plan has no hits, otherwise
 * the hits themselves, each lasting until the next one the part listens to.
 */
#include "Rhythm.h"

#include <algorithm>

namespace velmo::local_studio::music {
namespace {

constexpr float kSoftAccent = 0.45f;

std::vector<Strike> strikesOfPattern(const Plan& plan, std::string_view pattern) {
    const auto mark = [&](std::int64_t step) {
        // Wraps at the bar first, then at the pattern's length: with 16 steps to a bar, a
        // four-mark pattern plays four times. The pattern must not be empty, as its size is the
        // divisor.
        return pattern[static_cast<std::size_t>(step % plan.stepsPerBar()) % pattern.size()];
    };
    std::vector<Strike> strikes;
    for (std::int64_t step = 0; step < plan.stepCount(); ++step) {
        if (mark(step) == '-' || mark(step) == '.') {
            continue;
        }
        std::int64_t end = step + 1;
        // The search runs on over the bar line, so a pattern opening with '-' can prolong a note
        // from the bar before.
        while (end < plan.stepCount() && mark(end) == '-') {
            ++end;
        }
        strikes.push_back({plan.frameOfStep(step), plan.frameOfStep(end),
                           static_cast<int>(step / plan.stepsPerBar()),
                           mark(step) == 'o' ? kSoftAccent : 1.0f, mark(step)});
    }
    return strikes;
}

std::vector<Strike> strikesOfHits(const Plan& plan, int lowest, int highest) {
    const double barFrames = static_cast<double>(plan.frameOfStep(plan.stepsPerBar()));
    std::vector<Strike> strikes;
    for (std::size_t index = 0; index < plan.hits.size(); ++index) {
        const Hit& hit = plan.hits[index];
        if (hit.band < lowest || hit.band > highest) {
            continue;
        }
        std::size_t next = index + 1;
        while (next < plan.hits.size() && (plan.hits[next].band < lowest || plan.hits[next].band > highest)) {
            ++next;
        }
        const std::size_t end = next < plan.hits.size() ? plan.hits[next].frame : plan.frames;
        const int bar = std::min(static_cast<int>(static_cast<double>(hit.frame) / barFrames), plan.bars - 1);
        // Two hits on the same frame still give the first a length of one frame.
        strikes.push_back({hit.frame, std::max(end, hit.frame + 1), bar, hit.accent});
    }
    return strikes;
}

}  // namespace

std::vector<Strike> strikesOf(const Plan& plan, std::string_view pattern, int lowest, int highest) {
    // A plan whose hits all lie outside the band gives no strikes; the pattern does not step in.
    return plan.hits.empty() ? strikesOfPattern(plan, pattern) : strikesOfHits(plan, lowest, highest);
}

}  // namespace velmo::local_studio::music
