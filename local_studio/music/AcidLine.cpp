#include "AcidLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "PartCanvas.h"

namespace velmo::local_studio::music {
namespace {

using instruments::BassSynth;

// One bar of sixteenths each: the note ('r' root, 'f' fifth, 'u' the root an octave up, 'b' the fifth
// below, '.' a rest), where the step is accented ('x') and where it slides from the step before ('s').
struct AcidPattern {
    std::string_view notes;
    std::string_view accents;
    std::string_view slides;
};

constexpr std::array<AcidPattern, 5> kPatterns{{
    {"rrurr.fr.ruurbrr", "x...x.....x...x.", "..s.......s....s"},
    {"r.rrurfr.rrubrur", "x..x...x...x....", "....s.......s..."},
    {"rruf.rrurr.rfrbu", "x...x..x..x.....", "..ss...s.......s"},
    {"r.ur.rfrr.urrbrf", "x.x....x..x.x...", ".......s.....s.."},
    {"rrr.urfrrbr.urrr", "x..x..x...x...x.", "....s.......s..."},
}};

// MIDI 28 (E1, 41 Hz) to 50 (D3, 147 Hz): a bass register, its fundamentals all under 150 Hz. The roots lie
// in its lower octave (to D#2), so the fifths and octaves above them stay inside it.
constexpr int kLowestNote = 28;
constexpr int kHighestRoot = 39;
constexpr int kHighestNote = 50;

// The slow sweep of the cutoff across two bars (0 … 1 of its reach) and how far it reaches.
constexpr float kSweepReach = 0.18f;
constexpr float kAccentVelocity = 1.0f;
constexpr float kPlainVelocity = 0.6f;
constexpr float kSlideEnvelope = 0.2f;

int noteOf(char mark, const Plan& plan, int bar) {
    const KeyScale& scale = plan.scale;
    const int degree = plan.chordOfBar(bar);
    int root = scale.note(degree, 1) + 12 * plan.choices.octave;
    while (root < kLowestNote) {
        root += 12;
    }
    while (root > kHighestRoot) {
        root -= 12;
    }
    const int fifth = scale.note(degree + 4, 1) - scale.note(degree, 1);
    int note = root;
    switch (mark) {
        case 'f':
            note = root + fifth;
            break;
        case 'u':
            note = root + 12;
            break;
        case 'b':
            note = root + fifth - 12;
            break;
        default:
            break;
    }
    return note >= kLowestNote && note <= kHighestNote ? note : root;
}

}  // namespace

StereoAudio renderAcidLine(const Plan& plan, const instruments::BassConfig& sound) {
    const AcidPattern& pattern = kPatterns[static_cast<std::size_t>(
        choiceOf(plan.choices.pattern, static_cast<int>(kPatterns.size())))];
    PartCanvas canvas(plan.frames, plan.sampleRate);
    BassSynth voice(sound, static_cast<float>(plan.sampleRate));
    voice.snap_params();
    std::vector<Cue> cues;
    const int steps = static_cast<int>(plan.stepCount());
    const int sweepSteps = 2 * plan.stepsPerBar();
    int struck = -1;  // the note last struck, which a slide bends away from; none after a rest
    for (int step = 0; step < steps; ++step) {
        const auto at = static_cast<std::size_t>(step % plan.stepsPerBar()) % pattern.notes.size();
        const char mark = pattern.notes[at];
        if (mark == '.') {
            struck = -1;
            continue;
        }
        const int note = noteOf(mark, plan, step / plan.stepsPerBar());
        const bool accent = pattern.accents[at] == 'x';
        if (struck >= 0 && pattern.slides[at] == 's') {
            // A slide bends the note struck before to the new pitch over the tuning's smoothing (0.5 ± 1/24 a
            // semitone) while the gate stays open: the level carries on, and the filter is not kicked again.
            const auto bend = 0.5f + static_cast<float>(note - struck) / 24.0f;
            cues.push_back({plan.frameOfStep(step), [&voice, bend](double time) {
                                voice.set_tuning(bend);
                                voice.set_filter_env_amount(kSlideEnvelope);
                                voice.trigger_with_velocity(time, kPlainVelocity);
                            }});
            continue;
        }
        // The cutoff rises and falls over two bars, as a player's hand turns the knob; whole sweeps over the
        // clip, so the loop joins where it started.
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(step % sweepSteps) / sweepSteps;
        const float cutoff =
            sound.filter_cutoff + kSweepReach * 0.5f * static_cast<float>(1.0 - std::cos(phase));
        const float envelope = accent ? 1.0f : sound.filter_env_amount;
        cues.push_back({plan.frameOfStep(step), [&voice, note, accent, cutoff, envelope](double time) {
                            voice.set_filter_cutoff(cutoff);
                            voice.set_filter_env_amount(envelope);
                            voice.set_tuning(0.5f);
                            voice.snap_params();
                            voice.set_note(static_cast<std::uint8_t>(note));
                            voice.trigger_with_velocity(time, accent ? kAccentVelocity : kPlainVelocity);
                        }});
        struck = note;
    }
    canvas.play(voice, cues, 1.0f, 0.0f);
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
