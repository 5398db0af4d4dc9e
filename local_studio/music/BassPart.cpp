#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "PartCanvas.h"
#include "Parts.h"
#include "Rhythm.h"
#include "SeededRandom.h"
#include "instruments/bass.h"

namespace velmo::local_studio::music {
namespace {

using instruments::bass::BassConfig;
using instruments::bass::BassSynth;

// One bar of sixteenths (see Rhythm.h) whose marks name the note: 'r' the chord's root, 't' its third, 'f'
// its fifth, 'u' the root an octave up. A rest lets the note before ring out on its own envelope; a
// reference's hits play the root.
constexpr std::array<std::string_view, 6> kBassLines{{
    "r.......r.......",
    "r..r..r...r..r..",
    "..r...r...r...r.",
    "r.....r.f...r...",
    "r.r.......f.r..u",
    "r..r...fr.....t.",
}};

// The bass synthesizer sounds from 30 to 200 Hz: MIDI 28 (E1, 41 Hz) keeps its lowest notes clear of the
// bottom, 55 (G3, 196 Hz) is its top.
constexpr int kLowestNote = 28;
constexpr int kHighestNote = 55;

int intoRange(int note) {
    while (note < kLowestNote) {
        note += 12;
    }
    while (note > kHighestNote) {
        note -= 12;
    }
    return note;
}

// The genre's bass: a round sub under hip-hop and ambient, the detuned growl under drum & bass, a short
// square stab elsewhere. A variation's sound steps on through the three. (The squelch preset is left out: its
// resonance rings at the closing filter's cutoff, which in the sub range is a pitch of its own, off the key.)
BassConfig soundOf(const Plan& plan, const PromptWords& words) {
    constexpr std::array<std::uint32_t, 3> kOrder{1, 3, 2};  // sub, stab, reese
    int home = 1;
    if (plan.groove == Groove::halfTime) {
        home = 0;
    } else if (plan.groove == Groove::breakbeat) {
        home = 2;
    }
    BassConfig sound =
        *BassConfig::preset(kOrder[static_cast<std::size_t>(choiceOf(home + plan.choices.sound, 3))]);
    if (words.brightness != 0) {
        sound.filter_cutoff =
            std::clamp(sound.filter_cutoff + 0.25f * static_cast<float>(words.brightness), 0.05f, 1.0f);
    }
    if (words.drive != 0) {
        sound.overdrive = words.drive > 0 ? 0.75f : 0.0f;
    }
    return sound;
}

int noteOf(char role, const Plan& plan, int degree) {
    const KeyScale& scale = plan.scale;
    const int root = intoRange(scale.note(degree, 1) + 12 * plan.choices.octave);
    int note = root;
    if (role == 't' || role == 'f') {
        const int above = scale.note(degree + (role == 't' ? 2 : 4), 1) - scale.note(degree, 1);
        note = root + above;
    } else if (role == 'u') {
        note = root + 12;
    }
    return note > kHighestNote ? root : note;
}

}  // namespace

StereoAudio renderBass(const Plan& plan, const PromptWords& words) {
    const BassConfig sound = soundOf(plan, words);
    const std::string_view line =
        kBassLines[static_cast<std::size_t>(choiceOf(plan.choices.pattern, kBassLines.size()))];
    SeededRandom chance(plan.seed ^ 0xBA55);
    PartCanvas canvas(plan.frames, plan.sampleRate);
    // Each distinct note (pitch and one of three velocities) is rendered once; a monophonic bass ends each
    // note where the next begins.
    std::map<std::pair<int, int>, std::vector<float>> rendered;
    // On a reference's hits the bass follows its low and middle ones (kick, snare, notes), not the hats.
    const std::vector<Strike> strikes = strikesOf(plan, line, 0, 1);
    for (std::size_t index = 0; index < strikes.size(); ++index) {
        const Strike& strike = strikes[index];
        const int note = noteOf(strike.mark, plan, plan.chordOfBar(strike.bar));
        const std::pair<int, int> key{
            note, static_cast<int>(std::lround(strike.accent * 10.0f)) * 3 + chance.below(3)};
        auto found = rendered.find(key);
        if (found == rendered.end()) {
            const float velocity = static_cast<float>(key.second / 3) / 10.0f * 0.9f -
                                   0.05f * static_cast<float>(key.second % 3);
            BassSynth bass(sound, static_cast<float>(plan.sampleRate));
            found = rendered
                        .emplace(key, renderNote(
                                          bass,
                                          [&bass, note, velocity](double time) {
                                              bass.set_note(static_cast<std::uint8_t>(note));
                                              bass.snap_params();
                                              bass.trigger_with_velocity(time, velocity);
                                          },
                                          {}, 0, plan.sampleRate, canvas.room()))
                        .first;
        }
        const std::size_t next =
            index + 1 < strikes.size() ? strikes[index + 1].frame : strikes.front().frame + plan.frames;
        // On a reference's hits each note is short, so the bass speaks the reference's rhythm.
        const std::size_t length =
            plan.hits.empty() ? next - strike.frame : std::min(next - strike.frame, plan.frameOfStep(2));
        canvas.add(found->second, 1.0f, 0.0f, strike.frame, length);
    }
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
