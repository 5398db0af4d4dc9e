#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "AcidLine.h"
#include "GenreSounds.h"
#include "PartCanvas.h"
#include "Parts.h"
#include "Rhythm.h"
#include "SeededRandom.h"
#include "instruments/bass.h"

namespace velmo::local_studio::music {
namespace {

using instruments::BassConfig;
using instruments::BassSynth;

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

// The bass's sounds, as the synthesizer's settings (see instruments/bass.h for the ranges). The presets
// serve the growl and the stab; the others are shaped here:
//   sub     a sine with a breath of the main oscillator under a closed filter: weight, hardly any edge;
//   finger  sine and a soft sawtooth through a filter that opens a little on the pluck: round and woody;
//   slap    a bright driven square-leaning tone with little sub whose filter snaps wide open for 90 ms: a
//           thumb's pop;
//   pluck   a short detuned note with a quick filter flick, gone in a third of a second;
//   acid    the squelch preset's resonant sweep, opened a little further.
BassConfig configOf(BassSound sound) {
    switch (sound) {
        case BassSound::sub:
            return BassConfig::make(0.0f, 1.0f, 0.08f, 0.0f, 0.0f, 0.0f, 0.3f, 0.05f, 0.02f, 0.3f, 0.2f, 0.6f,
                                    0.15f, 0.0f, 0.85f);
        case BassSound::finger:
        case BassSound::walking:
            return BassConfig::make(0.0f, 0.6f, 0.7f, 0.0f, 0.0f, 0.25f, 0.3f, 0.15f, 0.04f, 0.12f, 0.2f,
                                    0.28f, 0.25f, 0.1f, 0.85f);
        case BassSound::slap:
            return BassConfig::make(0.0f, 0.15f, 0.9f, 0.0f, 0.0f, 0.7f, 0.55f, 0.3f, 0.35f, 0.04f, 0.05f,
                                    0.15f, 0.1f, 0.5f, 0.8f);
        case BassSound::pluck:
            return BassConfig::make(0.0f, 0.25f, 0.85f, 0.3f, 0.2f, 0.1f, 0.3f, 0.35f, 0.2f, 0.06f, 0.1f,
                                    0.07f, 0.05f, 0.1f, 0.85f);
        case BassSound::acid: {
            // The squelch preset with a short, snappy note (0.15 s: each sixteenth speaks on its own,
            // a slide carries on through the next), and the
            // filter's envelope and sweep (AcidLine.h) make it squelch.
            BassConfig acid = BassConfig::acid();
            acid.filter_cutoff = 0.1f;
            acid.filter_env_decay = 0.2f;
            acid.filter_env_amount = 0.6f;
            acid.amp_decay = 0.025f;
            return acid;
        }
        case BassSound::reese:
            return BassConfig::reese();
        case BassSound::stab:
            break;
    }
    return BassConfig::stab();
}

// A strong variation steps through these sounds from the clip's own.
constexpr std::array<BassSound, 6> kSoundSteps{BassSound::sub,   BassSound::finger, BassSound::slap,
                                               BassSound::pluck, BassSound::reese,  BassSound::stab};

struct BassVoice {
    BassConfig sound;
    bool walking;
    bool acid;
};

BassVoice voiceOf(const Plan& plan, const PromptWords& words) {
    BassSound sound = bassSoundOf(plan, words);
    const bool walking = sound == BassSound::walking;
    if (plan.choices.sound != 0) {
        const BassSound home = walking ? BassSound::finger : sound;
        const auto at =
            static_cast<int>(std::find(kSoundSteps.begin(), kSoundSteps.end(), home) - kSoundSteps.begin());
        sound = kSoundSteps[static_cast<std::size_t>(
            choiceOf(at + plan.choices.sound, static_cast<int>(kSoundSteps.size())))];
    }
    BassVoice voice{configOf(sound), walking, sound == BassSound::acid};
    if (words.brightness != 0) {
        voice.sound.filter_cutoff =
            std::clamp(voice.sound.filter_cutoff + 0.1f * static_cast<float>(words.brightness), 0.05f, 1.0f);
    }
    if (words.drive != 0) {
        voice.sound.overdrive = words.drive > 0 ? 0.75f : 0.0f;
    }
    return voice;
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

// Where a walk's degree lies against its bar's root, which sits in the bass range; none outside the range.
std::optional<int> walkingNoteOf(const Plan& plan, int degree, int barRoot) {
    const int rootNote = intoRange(plan.scale.note(barRoot, 1) + 12 * plan.choices.octave);
    const int note = rootNote + plan.scale.note(degree, 1) - plan.scale.note(barRoot, 1);
    return note >= kLowestNote && note <= kHighestNote ? std::optional<int>(note) : std::nullopt;
}

// A walking line, as MIDI notes: a new note of the scale on every strike, the bar's root on its first, the
// others climbing or falling by a step or a third (turning back at the edges of the range), and the bar's
// last note a step from the next bar's root, which it leads into. No note repeats either of the two before
// it, so the line moves on every beat even when an eighth's skip note comes between.
std::vector<int> walkingLine(const Plan& plan, const std::vector<Strike>& strikes, std::uint64_t seed) {
    SeededRandom chance(seed);
    std::vector<int> notes;
    int degree = 0;
    const auto repeats = [&notes](int note) {
        return std::find(notes.end() - std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(notes.size())),
                         notes.end(), note) != notes.end();
    };
    for (std::size_t index = 0; index < strikes.size(); ++index) {
        const Strike& strike = strikes[index];
        const int root = plan.chordOfBar(strike.bar);
        const bool barStart = index == 0 || strikes[index - 1].bar != strike.bar;
        const bool barEnd = index + 1 == strikes.size() || strikes[index + 1].bar != strike.bar;
        std::vector<int> choices;  // degrees in order of preference
        if (barStart) {
            choices = {root};
        } else if (barEnd) {
            // From a step above or below the next root (in this bar's register), the nearer first.
            const int next = plan.chordOfBar(strike.bar + 1);
            const int near = std::abs(next + 1 - degree) <= std::abs(next - 1 - degree) ? 1 : -1;
            choices = {next + near, next - near, degree + 2, degree - 2};
        } else {
            constexpr std::array<int, 4> kMoves{1, 2, -1, -2};
            const int move = kMoves[static_cast<std::size_t>(chance.below(4))];
            choices = {degree + move, degree - move, degree + 3, degree - 3};
        }
        std::optional<int> note;
        for (const int choice : choices) {
            const auto candidate = walkingNoteOf(plan, choice, root);
            if (candidate && (barStart || !repeats(*candidate))) {
                degree = choice;
                note = candidate;
                break;
            }
        }
        notes.push_back(note.value_or(intoRange(plan.scale.note(root, 1))));
    }
    return notes;
}

// One bar of sixteenths each (see Rhythm.h): quarter notes, some with an eighth's skip before a beat.
constexpr std::array<std::string_view, 5> kWalkingRhythms{{
    "x---x---x---x---",
    "x---x---x---x-x-",
    "x---x---x-x-x---",
    "x---x-x-x---x---",
    "x-x-x---x---x---",
}};

}  // namespace

StereoAudio renderBass(const Plan& plan, const PromptWords& words) {
    const BassVoice voice = voiceOf(plan, words);
    // On a reference's hits the acid bass plays them as any bass does; on its own it plays its line.
    if (voice.acid && plan.hits.empty()) {
        return renderAcidLine(plan, voice.sound);
    }
    const std::string_view line =
        voice.walking
            ? kWalkingRhythms[static_cast<std::size_t>(
                  choiceOf(plan.choices.pattern, kWalkingRhythms.size()))]
            : kBassLines[static_cast<std::size_t>(choiceOf(plan.choices.pattern, kBassLines.size()))];
    SeededRandom chance(plan.seed ^ 0xBA55);
    PartCanvas canvas(plan.frames, plan.sampleRate);
    // Each distinct note (pitch and one of three velocities) is rendered once; a monophonic bass ends each
    // note where the next begins.
    std::map<std::pair<int, int>, std::vector<float>> rendered;
    // On a reference's hits the bass follows its low and middle ones (kick, snare, notes), not the hats.
    const std::vector<Strike> strikes = strikesOf(plan, line, 0, 1);
    // The walk's turns follow the pattern choice too, so each variation walks its own way.
    const std::vector<int> walk =
        voice.walking
            ? walkingLine(plan, strikes, plan.seed ^ static_cast<std::uint64_t>(plan.choices.pattern))
            : std::vector<int>{};
    if (strikes.empty()) {
        return canvas.folded();
    }
    // How long each note sounds before the next ends it. On a reference's hits each note lasts at most a
    // beat and a half: the bass speaks the reference's rhythm, yet rolls on through its gaps rather than
    // leaving silence between short notes.
    std::vector<std::size_t> lengths;
    for (std::size_t index = 0; index < strikes.size(); ++index) {
        const std::size_t next =
            index + 1 < strikes.size() ? strikes[index + 1].frame : strikes.front().frame + plan.frames;
        const std::size_t length = next - strikes[index].frame;
        lengths.push_back(plan.hits.empty() ? length : std::min(length, plan.frameOfStep(6)));
    }
    // No note is heard past the longest of them and its fade, so none is rendered further.
    const std::size_t longest =
        std::min(canvas.room(), *std::max_element(lengths.begin(), lengths.end()) + canvas.cutFadeFrames());
    for (std::size_t index = 0; index < strikes.size(); ++index) {
        const Strike& strike = strikes[index];
        const int degree = plan.chordOfBar(strike.bar);
        const int note = voice.walking ? walk[index] : noteOf(strike.mark, plan, degree);
        const std::pair<int, int> key{
            note, static_cast<int>(std::lround(strike.accent * 10.0f)) * 3 + chance.below(3)};
        auto found = rendered.find(key);
        if (found == rendered.end()) {
            const float velocity = static_cast<float>(key.second / 3) / 10.0f * 0.9f -
                                   0.05f * static_cast<float>(key.second % 3);
            BassSynth bass(voice.sound, static_cast<float>(plan.sampleRate));
            found = rendered
                        .emplace(key, renderNote(
                                          bass,
                                          [&bass, note, velocity](double time) {
                                              bass.set_note(static_cast<std::uint8_t>(note));
                                              bass.snap_params();
                                              bass.trigger_with_velocity(time, velocity);
                                          },
                                          {}, 0, plan.sampleRate, longest))
                        .first;
        }
        canvas.add(found->second, 1.0f, 0.0f, strike.frame, lengths[index]);
    }
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
