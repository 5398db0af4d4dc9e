#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "ChordVoicing.h"
#include "PartCanvas.h"
#include "Parts.h"
#include "Rhythm.h"
#include "SeededRandom.h"
#include "SynthLean.h"
#include "instruments/poly_synth.h"

namespace velmo::local_studio::music {
namespace {

using instruments::PolySynth;
using instruments::PolySynthConfig;

// One bar of sixteenths each (see Rhythm.h); five of each, so the four variations of a line each play a
// rhythm of their own.
using Rhythms = std::array<std::string_view, 5>;
constexpr Rhythms kLeadRhythms{
    {"x-x-x---x-x-x---", "x--x--x-x---x-x-", "x---x-x-x---x---", "x-x---x-x-x-x---", "x-----x-x-x-----"}};
constexpr Rhythms kArpRhythms{
    {"xxxxxxxxxxxxxxxx", "x-x-x-x-x-x-x-x-", "xxx-xxx-xxx-xxx-", "x-xxx-xxx-xxx-xx", "x-xx-xx-x-xx-xx-"}};
constexpr Rhythms kPluckRhythms{
    {"x.x.x.x.x.x.x.x.", "x..x..x.x..x..x.", "x.xx.x.xx.x.x.x.", "x...x.x...x.x.x.", "..x...x...x.x.x."}};
constexpr Rhythms kVocalRhythms{
    {"x-------x-------", "x---x-------x---", "x-----x-x-------", "x---------x-x---", "x-----------x---"}};

struct LineVoice {
    PolySynthConfig sound;
    const Rhythms* rhythms;
    int octave;
};

LineVoice voiceOf(const Plan& plan, const PromptWords& words) {
    LineVoice voice{PolySynthConfig::preset(3), &kLeadRhythms, 5};
    switch (words.line) {
        case LineSound::lead:
            voice.sound.amp_attack = 0.25f;
            break;
        case LineSound::arp:
            voice = {PolySynthConfig::preset(2), &kArpRhythms, 4};
            break;
        case LineSound::pluck:
            voice = {PolySynthConfig::preset(2), &kPluckRhythms, 5};
            voice.sound.amp_decay = 0.55f;
            break;
        case LineSound::vocal:
            // A soft, closed tone that swells like a voice.
            voice = {PolySynthConfig::preset(1), &kVocalRhythms, 4};
            voice.sound.filter_cutoff = 0.4f;
            voice.sound.amp_attack = 0.6f;
            break;
        case LineSound::flute:
            // Nearly a sine: a single sawtooth closed down to its first harmonics, a breathy 60 ms onset.
            voice.sound = PolySynthConfig::from_values(
                {0.0f, 0.0f, 0.47f, 0.0f, 0.1f, 0.5f, 0.7f, 0.9f, 0.55f, 0.3f, 0.6f, 0.5f, 0.6f, 0.7f});
            break;
        case LineSound::whistle:
            // Purer still and an octave higher: only the fundamental passes.
            voice.sound = PolySynthConfig::from_values(
                {0.0f, 0.0f, 0.45f, 0.0f, 0.0f, 0.45f, 0.7f, 1.0f, 0.5f, 0.3f, 0.6f, 0.5f, 0.6f, 0.7f});
            voice.octave = 6;
            break;
        case LineSound::sawLead:
            // Two detuned sawtooths through a wide-open filter: the brightest, buzziest of the leads.
            voice.sound = PolySynthConfig::from_values(
                {0.0f, 0.35f, 0.9f, 0.2f, 0.2f, 0.2f, 0.7f, 0.9f, 0.55f, 0.2f, 0.6f, 0.6f, 0.6f, 0.7f});
            break;
        case LineSound::brass:
            // A sawtooth whose filter opens slowly after each attack and falls back: the brass swell.
            voice.sound = PolySynthConfig::from_values(
                {0.05f, 0.1f, 0.66f, 0.1f, 0.9f, 0.4f, 0.7f, 0.85f, 0.5f, 0.55f, 0.7f, 0.4f, 0.6f, 0.7f});
            voice.octave = 4;
            break;
        case LineSound::sax:
            // Between sawtooth and square (a reed's strong odd harmonics) through a resonant, half-open
            // filter: a nasal, reedy tone.
            voice.sound = PolySynthConfig::from_values(
                {0.65f, 0.05f, 0.72f, 0.5f, 0.3f, 0.35f, 0.7f, 0.85f, 0.5f, 0.3f, 0.6f, 0.5f, 0.6f, 0.7f});
            voice.octave = 4;
            break;
    }
    voice.sound = leaned(voice.sound, 3, plan, words);
    voice.octave += plan.choices.octave;
    return voice;
}

// Scale degrees of a wandering line: each bar starts on a tone of its chord near the last note, and the
// notes between step by at most a third, staying within about an octave and a half of home.
class LineWriter {
public:
    LineWriter(const Plan& plan, std::uint64_t seed) : plan_(plan), chance_(seed) {}

    int next(int bar, bool barStart) {
        const int root = plan_.chordOfBar(bar);
        if (barStart) {
            int best = root;
            for (const int tone : {root, root + 2, root + 4, root - 3, root - 5}) {
                if (std::abs(tone - degree_) < std::abs(best - degree_)) {
                    best = tone;
                }
            }
            degree_ = best;
        } else {
            constexpr std::array<int, 6> kSteps{-2, -1, -1, 1, 1, 2};
            degree_ = std::clamp(degree_ + kSteps[static_cast<std::size_t>(chance_.below(6))], -3, 9);
        }
        return degree_;
    }

private:
    const Plan& plan_;
    SeededRandom chance_;
    int degree_ = 2;
};

}  // namespace

StereoAudio renderMelody(const Plan& plan, const PromptWords& words) {
    const LineVoice voice = voiceOf(plan, words);
    const std::string_view rhythm = (*voice.rhythms)[static_cast<std::size_t>(
        choiceOf(plan.choices.pattern, static_cast<int>(voice.rhythms->size())))];
    LineWriter writer(plan, plan.seed ^ static_cast<std::uint64_t>(plan.choices.pattern) ^ 0x11E);
    PartCanvas canvas(plan.frames, plan.sampleRate);
    // Each distinct note (pitch and length) is rendered once; the line is monophonic, so a note ends where
    // the next begins.
    std::map<std::pair<int, std::size_t>, std::vector<float>> rendered;
    int arpeggioIndex = choiceOf(plan.choices.voicing, 4);
    int lastBar = -1;
    const std::vector<Strike> strikes = strikesOf(plan, rhythm);
    for (std::size_t index = 0; index < strikes.size(); ++index) {
        const Strike& strike = strikes[index];
        int note = 0;
        if (words.line == LineSound::arp) {
            const std::vector<int> chord =
                voicedChord(plan.scale, plan.chordOfBar(strike.bar), 4, plan.choices.voicing, voice.octave);
            note = chord[static_cast<std::size_t>(arpeggioIndex++) % chord.size()];
        } else {
            note = plan.scale.note(writer.next(strike.bar, strike.bar != lastBar), voice.octave);
        }
        lastBar = strike.bar;
        const std::size_t held = std::max<std::size_t>(
            1,
            strike.end - strike.frame -
                std::min(strike.end - strike.frame - 1, static_cast<std::size_t>(0.005 * plan.sampleRate)));
        const std::pair<int, std::size_t> key{note, held};
        auto found = rendered.find(key);
        if (found == rendered.end()) {
            PolySynth synth(voice.sound, static_cast<float>(plan.sampleRate));
            found = rendered
                        .emplace(key, renderNote(
                                          synth,
                                          [&synth, note](double) {
                                              synth.trigger_note(static_cast<std::uint8_t>(note), 0.8f);
                                          },
                                          [&synth](double) { synth.release_all(); }, held, plan.sampleRate,
                                          canvas.room()))
                        .first;
        }
        const std::size_t next =
            index + 1 < strikes.size() ? strikes[index + 1].frame : strikes.front().frame + plan.frames;
        // The release may ring a little past the next note's start, as a player's legato does.
        canvas.add(found->second, 1.0f, 0.0f, strike.frame,
                   next - strike.frame + static_cast<std::size_t>(0.05 * plan.sampleRate));
    }
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
