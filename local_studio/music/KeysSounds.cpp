#include "KeysSounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "GenreSounds.h"
#include "PartCanvas.h"
#include "SynthLean.h"
#include "instruments/fm_snap.h"

namespace velmo::local_studio::music {
namespace {

using instruments::PolySynth;
using instruments::PolySynthConfig;

// One bar of sixteenths each (see Rhythm.h). Struck keys comp in these; held ones (pads, strings, the bed)
// sustain each bar or strike it again part way, so a variation of a pad moves too.
constexpr std::array<std::string_view, 5> kStruck{{
    "x-------x-------",
    "x--x--x---x--x--",
    "..x-..x-..x-..x-",
    "x-----x-----x---",
    "x---x---x---x---",
}};
constexpr std::array<std::string_view, 5> kHeld{{
    "x---------------",
    "x-------x-------",
    "x-----------x---",
    "x-----x---------",
    "x---------x-----",
}};

// Stage times of the chord synthesizer are 0.001 × 5000^v seconds: 0.5 is 70 ms, 0.7 is 0.4 s, 0.8 0.9 s.
PolySynthConfig configOf(KeysSound kind) {
    PolySynthConfig sound = PolySynthConfig::preset(4);
    switch (kind) {
        case KeysSound::piano:
            // A struck, bright-edged tone that decays to a quiet sustain: the pedal keeps it ringing.
            // The filter stays open above the chord's notes (1.9 kHz), so darker keys still sound every tone.
            sound = PolySynthConfig::preset(2);
            sound.filter_cutoff = 0.68f;
            sound.filter_env_amount = 0.3f;
            sound.amp_decay = 0.8f;
            sound.amp_sustain = 0.35f;
            break;
        case KeysSound::electricPiano:
            // A mellow body under the tine: a filtered sawtooth that fades to a soft sustain.
            sound = PolySynthConfig::from_values(
                {0.0f, 0.05f, 0.3f, 0.1f, 0.1f, 0.2f, 0.8f, 0.35f, 0.6f, 0.0f, 0.6f, 0.1f, 0.6f, 0.5f});
            break;
        case KeysSound::organ:
            // Square waves at full sustain through an open filter, with no envelope on either: a drawbar.
            sound = PolySynthConfig::from_values(
                {1.0f, 0.1f, 0.78f, 0.05f, 0.0f, 0.2f, 0.5f, 1.0f, 0.35f, 0.0f, 0.5f, 1.0f, 0.4f, 0.6f});
            break;
        case KeysSound::strings:
            // Bowed sawtooths: a slow swell, a wide chorus between the two oscillators, a long release.
            sound = PolySynthConfig::from_values(
                {0.0f, 0.7f, 0.7f, 0.05f, 0.1f, 0.72f, 0.7f, 0.85f, 0.8f, 0.7f, 0.7f, 0.6f, 0.8f, 0.6f});
            break;
        case KeysSound::pad:
            sound = PolySynthConfig::preset(1);
            break;
        case KeysSound::bed:
            break;
    }
    return sound;
}

// The electric piano's tine: a sine whose own frequency modulates it, deeper than its pitch at the strike
// and fading with it, so the note starts with a bell-like edge and mellows. Modulating a tone at its own
// frequency puts one sideband at 0 Hz; a high-pass at 30 Hz takes that drift out.
constexpr float kTineDepth = 1.2f;
constexpr double kDriftCutoffHz = 30.0;
constexpr float kTineLevel = 0.35f;
constexpr double kTineDecaySeconds = 1.6;
constexpr double kTineReleaseSeconds = 0.25;

void addTine(std::vector<float>& note, int midiNote, float velocity, std::size_t held, double sampleRate) {
    const auto frequency = static_cast<float>(440.0 * std::pow(2.0, (midiNote - 69) / 12.0));
    const double heldSeconds = static_cast<double>(held) / sampleRate;
    // The tine stops by itself at the end of its decay; it is released well before, so it never clicks off.
    const double decay = std::max(kTineDecaySeconds, heldSeconds + 2.0 * kTineReleaseSeconds);
    instruments::FMSnapSynthesizer tine(static_cast<float>(sampleRate), 0.002f, static_cast<float>(decay),
                                        frequency, frequency, kTineDepth * frequency);
    tine.start(0.0);
    const auto releaseFrames = static_cast<std::size_t>(kTineReleaseSeconds * sampleRate);
    const auto drift =
        static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * kDriftCutoffHz / sampleRate));
    float slow = 0.0f;
    for (std::size_t frame = 0; frame < std::min(note.size(), held + releaseFrames); ++frame) {
        const float fade =
            frame < held ? 1.0f : 1.0f - static_cast<float>(frame - held) / static_cast<float>(releaseFrames);
        const float sample = tine.tick(static_cast<double>(frame) / sampleRate);
        slow += drift * (sample - slow);
        note[frame] += kTineLevel * velocity * fade * (sample - slow);
    }
}

// The organ's upper drawbars: the octave and two octaves above, at these shares of the note's level.
constexpr std::array<std::pair<int, float>, 2> kDrawbars{{{12, 0.6f}, {24, 0.4f}}};

}  // namespace

KeysVoice keysVoiceOf(const Plan& plan, const PromptWords& words) {
    KeysVoice voice;
    voice.kind = keysSoundOf(plan, words);
    voice.sound = configOf(voice.kind);
    switch (voice.kind) {
        case KeysSound::piano:
        case KeysSound::electricPiano:
            voice.struck = true;
            voice.octave = 4;
            voice.spread = 0.6f;
            break;
        case KeysSound::organ:
            // Played an octave up, as the right hand comps on a drawbar organ.
            voice.struck = true;
            voice.octave = 5;
            voice.spread = 0.4f;
            break;
        case KeysSound::strings:
            // Violas and violins: an octave above the pads.
            voice.octave = 4;
            voice.spread = 0.9f;
            break;
        case KeysSound::pad:
            voice.spread = 0.7f;
            break;
        case KeysSound::bed:
            break;
    }
    voice.sound = leaned(voice.sound, 4, plan, words);
    voice.octave += plan.choices.octave;
    return voice;
}

std::string_view keysRhythmOf(const KeysVoice& voice, const Plan& plan) {
    const auto& rhythms = voice.struck ? kStruck : kHeld;
    return rhythms[static_cast<std::size_t>(
        choiceOf(plan.choices.pattern, static_cast<int>(rhythms.size())))];
}

std::vector<float> renderKeysNote(const KeysVoice& voice, int note, float velocity, std::size_t held,
                                  double sampleRate, std::size_t longest) {
    PolySynth synth(voice.sound, static_cast<float>(sampleRate));
    std::vector<float> rendered = renderNote(
        synth,
        [&synth, &voice, note, velocity](double) {
            synth.trigger_note(static_cast<std::uint8_t>(note), velocity);
            for (const auto& [above, share] : kDrawbars) {
                if (voice.kind == KeysSound::organ && note + above <= 108) {
                    synth.trigger_note(static_cast<std::uint8_t>(note + above), share * velocity);
                }
            }
        },
        [&synth](double) { synth.release_all(); }, held, sampleRate, longest);
    if (voice.kind == KeysSound::electricPiano) {
        addTine(rendered, note, velocity, held, sampleRate);
    }
    return rendered;
}

float chordNotePan(std::size_t index, std::size_t count, float spread) {
    if (index == 0 || count < 2) {
        return 0.0f;
    }
    const float reach =
        0.6f + 0.4f * static_cast<float>(index - 1) / static_cast<float>(std::max<std::size_t>(1, count - 2));
    return (index % 2 == 1 ? -1.0f : 1.0f) * spread * reach;
}

}  // namespace velmo::local_studio::music
