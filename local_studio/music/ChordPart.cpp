#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "ChordVoicing.h"
#include "PartCanvas.h"
#include "Parts.h"
#include "Rhythm.h"
#include "SynthLean.h"
#include "instruments/poly_synth.h"

namespace velmo::local_studio::music {
namespace {

using instruments::poly_synth::PolySynth;
using instruments::poly_synth::PolySynthConfig;

// One bar of sixteenths (see Rhythm.h): piano and organ strike in these; pads and beds hold each bar.
constexpr std::array<std::string_view, 5> kStruck{{
    "x-------x-------",
    "x--x--x---x--x--",
    "..x-..x-..x-..x-",
    "x-----x-----x---",
    "x---x---x---x---",
}};
constexpr std::string_view kHeld = "x---------------";

struct KeysVoice {
    PolySynthConfig sound;
    bool struck;
    int octave;  // where the chord's lowest tone lies
};

KeysVoice voiceOf(const Plan& plan, const PromptWords& words) {
    KeysVoice voice{PolySynthConfig::preset(4), false, 3};
    switch (words.keys) {
        case KeysSound::piano:
            voice = {PolySynthConfig::preset(2), true, 4};
            break;
        case KeysSound::pad:
            voice = {PolySynthConfig::preset(1), false, 3};
            break;
        case KeysSound::organ:
            voice.sound = PolySynthConfig::preset(3);
            voice.sound.osc_shape = 1.0f;
            voice.sound.amp_attack = 0.2f;
            voice.sound.amp_sustain = 0.9f;
            voice = {voice.sound, true, 4};
            break;
        case KeysSound::bed:
            break;
    }
    voice.sound = leaned(voice.sound, 4, plan, words);
    voice.octave += plan.choices.octave;
    return voice;
}

}  // namespace

StereoAudio renderChords(const Plan& plan, const PromptWords& words) {
    const KeysVoice voice = voiceOf(plan, words);
    const std::string_view rhythm =
        voice.struck ? kStruck[static_cast<std::size_t>(choiceOf(plan.choices.pattern, kStruck.size()))]
                     : kHeld;
    PartCanvas canvas(plan.frames, plan.sampleRate);
    // Released a little before the next chord so the two never blur into one.
    const auto gap = static_cast<std::size_t>(0.01 * plan.sampleRate);
    // Each distinct chord (notes, length and accent) is rendered once on a synthesizer of its own, so its
    // release rings on under the next chord and no sounding note is ever taken for another.
    std::map<std::tuple<std::vector<int>, std::size_t, float>, std::vector<float>> rendered;
    for (const Strike& strike : strikesOf(plan, rhythm)) {
        const std::vector<int> notes =
            voicedChord(plan.scale, plan.chordOfBar(strike.bar), 4, plan.choices.voicing, voice.octave);
        const std::size_t held =
            std::max<std::size_t>(1, strike.end - strike.frame > gap ? strike.end - strike.frame - gap : 1);
        const float velocity = 0.8f * strike.accent;
        const auto key = std::make_tuple(notes, held, velocity);
        auto found = rendered.find(key);
        if (found == rendered.end()) {
            PolySynth synth(voice.sound, static_cast<float>(plan.sampleRate));
            found =
                rendered
                    .emplace(key, renderNote(
                                      synth,
                                      [&synth, &notes, velocity](double) {
                                          for (const int note : notes) {
                                              synth.trigger_note(static_cast<std::uint8_t>(note), velocity);
                                          }
                                      },
                                      [&synth](double) { synth.release_all(); }, held, plan.sampleRate,
                                      canvas.room()))
                    .first;
        }
        canvas.add(found->second, 1.0f, 0.0f, strike.frame);
    }
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
