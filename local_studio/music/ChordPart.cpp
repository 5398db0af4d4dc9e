#include <algorithm>
#include <map>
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
            const auto key = std::make_tuple(notes[tone], held, velocity);
            auto found = rendered.find(key);
            if (found == rendered.end()) {
                found = rendered
                            .emplace(key, renderKeysNote(voice, notes[tone], velocity, held, plan.sampleRate,
                                                         canvas.room()))
                            .first;
            }
            canvas.add(found->second, 1.0f, chordNotePan(tone, notes.size(), voice.spread), strike.frame);
        }
    }
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
