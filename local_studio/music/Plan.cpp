#include "Plan.h"

#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

#include "SeededRandom.h"

namespace velmo::local_studio::music {
namespace {

struct GenreGroove {
    std::string_view genre;
    Groove groove;
};

constexpr std::array<GenreGroove, 11> kGrooves{{{"house", Groove::fourOnFloor},
                                                {"techno", Groove::fourOnFloor},
                                                {"dance", Groove::fourOnFloor},
                                                {"disco", Groove::fourOnFloor},
                                                {"edm", Groove::fourOnFloor},
                                                {"hip-hop", Groove::backbeat},
                                                {"trap", Groove::halfTime},
                                                {"r&b", Groove::halfTime},
                                                {"soul", Groove::halfTime},
                                                {"drum & bass", Groove::breakbeat},
                                                {"ambient", Groove::halfTime}}};

// Chord roots as scale degrees, one per bar: the common loops of pop, dance and film music. The minor
// table serves scales with a minor third, the major one the others (pentatonic's five degrees included:
// its stacked chords stay inside its five notes).
constexpr std::array<std::array<int, 4>, 4> kMinorProgressions{
    {{0, 5, 2, 6}, {0, 3, 4, 0}, {0, 6, 5, 6}, {0, 3, 5, 4}}};
constexpr std::array<std::array<int, 4>, 4> kMajorProgressions{
    {{0, 4, 5, 3}, {0, 5, 3, 4}, {0, 3, 4, 3}, {0, 3, 0, 4}}};
constexpr std::array<std::array<int, 4>, 2> kPentatonicProgressions{{{0, 4, 3, 1}, {0, 3, 4, 0}}};

std::string lowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

}  // namespace

std::size_t Plan::frameOfStep(std::int64_t step) const {
    return static_cast<std::size_t>(std::llround(static_cast<double>(step) * 15.0 / bpm * sampleRate));
}

Plan makePlan(const ClipRequest& request, const KeyScale& scale, double sampleRate, const Choices& shift) {
    Plan plan;
    plan.scale = scale;
    plan.genre = lowerCase(request.genre);
    for (const GenreGroove& entry : kGrooves) {
        if (plan.genre == entry.genre) {
            plan.groove = entry.groove;
        }
    }
    plan.sampleRate = sampleRate;
    plan.bpm = request.bpm;
    plan.bars = static_cast<int>(request.bars);
    plan.beatsPerBar = static_cast<int>(request.beatsPerBar);
    plan.frames =
        static_cast<std::size_t>(clipFrames(request.bpm, request.bars, request.beatsPerBar, sampleRate));
    plan.seed = mixSeed(request.seed, request.prompt + '\n' + plan.genre);

    SeededRandom chance(plan.seed);
    const int progression = chance.below(64);
    if (scale.size() == 5) {
        const auto& roots = kPentatonicProgressions[progression % kPentatonicProgressions.size()];
        plan.chordDegrees.assign(roots.begin(), roots.end());
    } else {
        const auto& table = scale.minorThird ? kMinorProgressions : kMajorProgressions;
        const auto& roots = table[static_cast<std::size_t>(progression) % table.size()];
        plan.chordDegrees.assign(roots.begin(), roots.end());
    }
    // A one-bar loop stays on its tonic: a single bar of a progression would not resolve when it repeats.
    if (plan.bars == 1) {
        plan.chordDegrees = {0};
    }
    // Pattern and voicing follow the seed; register and sound stay the genre's own unless a variation moves
    // them, so a prompt sounds like its genre whatever the seed.
    plan.choices = {chance.below(64) + shift.pattern, chance.below(64) + shift.voicing, shift.octave,
                    shift.sound, shift.tune};
    return plan;
}

}  // namespace velmo::local_studio::music
