#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>
#include <vector>

#include "ChordVoicing.h"
#include "KeysSounds.h"
#include "PartCanvas.h"
#include "Parts.h"
#include "Rhythm.h"

namespace velmo::local_studio::music {

StereoAudio renderChords(const Plan& plan, const PromptWords& words) {
    const KeysVoice voice = keysVoiceOf(plan, words);
    PartCanvas canvas(plan.frames, plan.sampleRate);
    // Released a little before the next chord so the two never blur into one.
    const auto gap = static_cast<std::size_t>(0.01 * plan.sampleRate);
    // Each distinct note (pitch, length and accent) is rendered once on a synthesizer of its own, so its
    // release rings on under the next chord and no sounding note is ever taken for another; the notes of a
    // chord are spread across the stereo field.
    std::map<std::tuple<int, std::size_t, float>, std::vector<float>> rendered;
    const std::vector<Strike> strikes = strikesOf(plan, keysRhythmOf(voice, plan));
    for (std::size_t index = 0; index < strikes.size(); ++index) {
        const Strike& strike = strikes[index];
        const std::vector<int> notes =
            voicedChord(plan.scale, plan.chordOfBar(strike.bar), 4, plan.choices.voicing, voice.octave);
        // A chord is held down until the next one, as with the sustain pedal: the harmony never thins to
        // silence between strikes.
        const std::size_t next =
            index + 1 < strikes.size() ? strikes[index + 1].frame : strikes.front().frame + plan.frames;
        const std::size_t held =
            std::max<std::size_t>(1, next - strike.frame > gap ? next - strike.frame - gap : 1);
        const float velocity = 0.8f * strike.accent;
        for (std::size_t tone = 0; tone < notes.size(); ++tone) {
            // A struck note rings as long as the instrument lets it, however long the chord is held.
            const auto key = std::make_tuple(notes[tone], voice.modelled ? 0 : held, velocity);
            auto found = rendered.find(key);
            if (found == rendered.end()) {
                found = rendered
                            .emplace(key, renderKeysNote(voice, notes[tone], velocity, held, plan.sampleRate,
                                                         canvas.room()))
                            .first;
            }
            // A strum reaches each string a little after the one below; a damped instrument's note stops
            // where the next chord comes in.
            const std::size_t strum =
                static_cast<std::size_t>(static_cast<double>(tone) * voice.strumSeconds * plan.sampleRate);
            canvas.add(found->second, 1.0f, chordNotePan(tone, notes.size(), voice.spread),
                       strike.frame + strum,
                       voice.dampedByNextStrike && next + gap > strike.frame + strum
                           ? next + gap - strike.frame - strum
                           : static_cast<std::size_t>(-1));
        }
    }
    StereoAudio part = canvas.folded();
    if (voice.tremoloHz > 0.0 && plan.frames > 0) {
        // Whole turns of the motor over the clip, so the loop joins in step.
        const double seconds = static_cast<double>(plan.frames) / plan.sampleRate;
        const double turns = std::max(1.0, std::round(voice.tremoloHz * seconds));
        for (std::size_t frame = 0; frame < plan.frames; ++frame) {
            const double phase = 2.0 * std::numbers::pi * turns * static_cast<double>(frame) /
                                 static_cast<double>(plan.frames);
            const auto depth = static_cast<float>(0.85 + 0.15 * std::cos(phase));
            part.interleaved[2 * frame] *= depth;
            part.interleaved[2 * frame + 1] *= depth;
        }
    }
    return part;
}

}  // namespace velmo::local_studio::music
