#include "KeysSounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "GenreSounds.h"
#include "PartCanvas.h"
#include "StruckVoices.h"
#include "SynthLean.h"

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

// The held keys' sounds. Stage times of the chord synthesizer are 0.001 × 5000^v seconds: 0.5 is 70 ms, 0.7
// is 0.4 s, 0.8 0.9 s.
PolySynthConfig configOf(KeysSound kind) {
    PolySynthConfig sound = PolySynthConfig::preset(4);
    switch (kind) {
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
        default:
            break;
    }
    return sound;
}

// The organ's upper drawbars: the octave and two octaves above, at these shares of the note's level.
constexpr std::array<std::pair<int, float>, 2> kDrawbars{{{12, 0.6f}, {24, 0.4f}}};

}  // namespace

KeysVoice keysVoiceOf(const Plan& plan, const PromptWords& words) {
    KeysVoice voice;
    voice.kind = keysSoundOf(plan, words);
    voice.sound = configOf(voice.kind);
    voice.brightness = words.brightness;
    if (isStruck(voice.kind)) {
        const StruckPlaying playing = struckPlayingOf(voice.kind);
        voice.struck = true;
        voice.modelled = true;
        voice.octave = playing.octave + plan.choices.octave;
        voice.spread = playing.spread;
        voice.dampedByNextStrike = playing.dampedByNextStrike;
        voice.strumSeconds = playing.strumSeconds;
        voice.tremoloHz = playing.tremoloHz;
        return voice;
    }
    switch (voice.kind) {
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
        default:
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
    if (voice.modelled) {
        return renderStruckNote(voice.kind, note, velocity, voice.brightness, sampleRate, longest);
    }
    PolySynth synth(voice.sound, static_cast<float>(sampleRate));
    return renderNote(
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
