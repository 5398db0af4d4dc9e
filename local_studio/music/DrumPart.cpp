#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "DrumKits.h"
#include "GenreSounds.h"
#include "LoFi.h"
#include "PartCanvas.h"
#include "Parts.h"
#include "Rhythm.h"
#include "SeededRandom.h"

namespace velmo::local_studio::music {
namespace {

using instruments::HiHat;
using instruments::HiHatConfig;
using instruments::KickConfig;
using instruments::KickDrum;
using instruments::SnareConfig;
using instruments::SnareDrum;

// One bar of sixteenths per voice (see Rhythm.h); bars of other lengths read the same sixteen steps over
// and over. On a reference's hits the kick answers its low ones, the snare its middle ones, the hat the rest.
struct DrumPattern {
    std::string_view kick;
    std::string_view snare;
    std::string_view hat;
};

constexpr std::size_t kPatternsPerGroove = 5;
using GroovePatterns = std::array<DrumPattern, kPatternsPerGroove>;

constexpr GroovePatterns kFourOnFloor{{
    {"x...x...x...x...", "....x.......x...", "..x...x...x...x."},
    {"x...x...x...x..x", "....x.......x.o.", "x.x.x.x.x.x.x.x."},
    {"x...x...x.x.x...", "....x..o....x...", "..xo..xo..xo..xo"},
    {"x...x..xx...x...", "....x.......xo..", "xoxoxoxoxoxoxoxo"},
    {"x.x.x...x...x...", "....x.......x...", "..x.x.x...x.x.x."},
}};
constexpr GroovePatterns kBackbeat{{
    {"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."},
    {"x......xx.......", "....x.......x..o", "xoxoxoxoxoxoxoxo"},
    {"x.x.......x.....", "....x..o....x...", "x.x.x.x.x.x.x.x."},
    {"x.....x...x..x..", "....x.......x...", "x.xox.x.x.xox.x."},
    {"x.......xx...x..", "....x.......x.o.", "x...x...x...x..."},
}};
constexpr GroovePatterns kHalfTime{{
    {"x.........x.....", "........x.......", "x.x.x.x.x.x.x.x."},
    {"x......x..x.....", "........x......o", "x.xox.x.x.xoxox."},
    {"x.x.......xx....", "........x.......", "x...x...x...x..."},
    {"x..x......x..x..", "........x...o...", "xoxoxoxoxoxoxoxo"},
    {"x.....x.x.......", "........x.......", "x.x.x.xox.x.x.xo"},
}};
constexpr GroovePatterns kBreakbeat{{
    {"x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x."},
    {"x.x.......x.....", "....x..o.o..x...", "xoxoxoxoxoxoxoxo"},
    {"x.........xx....", "....x.......x.o.", "x.x.x.x.x.x.x.x."},
    {"x......x..x.....", "....x..o....x...", "x.xox.x.x.xox.x."},
    {"x.x...x...x.....", "....x.......x...", "x...x.x...x.x..."},
}};

const DrumPattern& patternOf(const Plan& plan) {
    const auto& patterns = plan.groove == Groove::fourOnFloor ? kFourOnFloor
                           : plan.groove == Groove::halfTime  ? kHalfTime
                           : plan.groove == Groove::breakbeat ? kBreakbeat
                                                              : kBackbeat;
    return patterns[static_cast<std::size_t>(plan.choices.pattern) % kPatternsPerGroove];
}

// Lays one voice's hits into the canvas. Velocities lean a little from hit to hit, as a player's do, in four
// steps so that each drum has only a few distinct hits to render.
template <typename Voice, typename Sound>
void playHits(PartCanvas& canvas, const Sound& sound, std::string_view steps, int band, const Plan& plan,
              SeededRandom& chance, float accent, float gain, float pan, float tuning) {
    std::map<int, std::vector<float>> rendered;
    for (const Strike& strike : strikesOf(plan, steps, band, band)) {
        const int level = static_cast<int>(std::lround(strike.accent * 20.0f)) * 4 + chance.below(4);
        auto found = rendered.find(level);
        if (found == rendered.end()) {
            const float velocity =
                accent * static_cast<float>(level / 4) / 20.0f - 0.025f * static_cast<float>(level % 4);
            Voice voice(sound, static_cast<float>(plan.sampleRate));
            voice.set_tuning(tuning);
            voice.snap_params();
            found = rendered
                        .emplace(level, renderNote(
                                            voice,
                                            [&voice, velocity](double time) {
                                                voice.trigger_with_velocity(time, velocity);
                                            },
                                            {}, 0, plan.sampleRate, canvas.room()))
                        .first;
        }
        canvas.add(found->second, gain, pan, strike.frame);
    }
}

}  // namespace

StereoAudio renderDrums(const Plan& plan, const PromptWords& words) {
    // A strong variation plays another kit; a subtle one tunes kick and snare a step or two.
    const auto kit = static_cast<DrumKit>(
        choiceOf(static_cast<int>(drumKitOf(plan, words)) + plan.choices.sound, kDrumKitCount));
    DrumKitSound sound = drumKitSound(kit);
    // Tuning is 2^((t − 0.5) × 2): a semitone is 1/24 of the range.
    const float tuning = 0.5f + static_cast<float>(plan.choices.tune) / 24.0f;
    KickConfig& kickSound = sound.kick;
    SnareConfig& snareSound = sound.snare;
    HiHatConfig& hatSound = sound.hat;
    if (words.brightness != 0) {
        hatSound.tone = words.brightness > 0 ? 1.0f : 0.3f;
        snareSound.filter_cutoff = words.brightness > 0 ? 0.8f : 0.25f;
    }
    if (words.drive != 0) {
        kickSound.overdrive = words.drive > 0 ? 0.7f : 0.0f;
        snareSound.overdrive = words.drive > 0 ? 0.5f : 0.0f;
    }
    SeededRandom chance(plan.seed ^ 0xD5);
    const DrumPattern& pattern = patternOf(plan);
    PartCanvas canvas(plan.frames, plan.sampleRate);
    // The kick stays in the centre; the snare sits a little left and the hats further right, as seen from
    // the drummer's seat.
    playHits<KickDrum>(canvas, kickSound, pattern.kick, 0, plan, chance, 1.0f, 1.0f, 0.0f, tuning);
    // The snare as loud as the kick: the backbeat carries the groove.
    playHits<SnareDrum>(canvas, snareSound, pattern.snare, 1, plan, chance, 0.95f, 1.0f, -0.1f, tuning);
    playHits<HiHat>(canvas, hatSound, pattern.hat, 2, plan, chance, 0.8f, 0.5f, 0.35f, 0.5f);
    StereoAudio drums = canvas.folded();
    if (kit == DrumKit::lofi) {
        wearDown(drums);
    }
    return drums;
}

}  // namespace velmo::local_studio::music
