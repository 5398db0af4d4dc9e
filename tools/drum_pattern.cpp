// Renders a two-bar drum pattern once with each of the four presets of every drum voice (kick, snare,
// hi-hat, second tom; the library tom and the FM snap play along) to a stereo 32-bit float WAV file. Each
// voice is driven by its own 16-step sequencer at sample accuracy, so the file is also a listening check of
// the sequencer's timing and swing.
//
// Usage: drum-pattern [--bpm 40-240] [--swing 0-1] output.wav

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/stereo_frame.h"
#include "instruments/fm_snap.h"
#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/sequencer.h"
#include "instruments/simple_tom.h"
#include "instruments/snare.h"
#include "instruments/tom.h"

#include "wav_output.h"

namespace {

using namespace velmo;
using instruments::Sequencer;
using instruments::SequencerStep;

constexpr float kSampleRate = 44100.0f;
constexpr int kStepsPerBar = 16;
constexpr int kBarsPerPreset = 2;
// Raising this needs a further preset in the kick, snare, hi-hat and tom configs, whose preset()
// results are dereferenced directly, and a further entry in library_toms.
constexpr int kPresets = 4;
constexpr double kTailSeconds = 1.5;  // lets the last hits ring out

struct Options {
    float bpm = 120.0f;
    float swing = 0.5f;
    std::string output;
};

// Exits with status 2, while main() returns 1 for a failed write, so a script can tell the two
// apart.
[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "drum-pattern: %s\n", message.c_str());
    std::fprintf(stderr, "usage: drum-pattern [--bpm 40-240] [--swing 0-1] output.wav\n");
    std::exit(2);
}

// The text must be consumed to its end, so "90x" fails with end on the x. Empty text needs its own
// test, since end would then also point at a terminator. NaN needs isfinite(), because both range
// comparisons are false for it. The limits themselves are accepted.
float parse_number(const std::string& text, float low, float high, const std::string& what) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < low || value > high) {
        usage_error(what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--bpm" || argument == "--swing") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--bpm") {
                options.bpm = parse_number(value, 40.0f, 240.0f, "--bpm");
            } else {
                options.swing = parse_number(value, 0.0f, 1.0f, "--swing");
            }
        } else if (!argument.empty() && argument[0] == '-') {
            usage_error("unknown option " + argument);
        } else if (options.output.empty()) {
            options.output = argument;
        } else {
            usage_error("only one output file");
        }
    }
    if (options.output.empty()) {
        usage_error("no output file given");
    }
    return options;
}

// One bar of steps from a text: 'X' accent, 'x' normal, 'o' soft, '.' rest.
std::vector<SequencerStep> bar(const char* text) {
    // A character outside the four symbols adds no step, so a bar has 16 steps just when its text
    // holds 16 symbols.
    std::vector<SequencerStep> steps;
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
            case 'X':
                steps.push_back(SequencerStep::with_velocity(1, 1.0f));
                break;
            case 'x':
                steps.push_back(SequencerStep::with_velocity(1, 0.75f));
                break;
            case 'o':
                steps.push_back(SequencerStep::with_velocity(1, 0.4f));
                break;
            case '.':
                // A rest still takes up a step; leaving it out would pull the later hits of the
                // lane forward.
                steps.push_back(SequencerStep::with_velocity(0, 1.0f));
                break;
            default:
                break;
        }
    }
    return steps;
}

// The second bar of each pattern closes with a tom fill; its notes choose the tom's pitch the way the
// engine maps a step's note onto the tom (40…600 Hz).
void apply_tom_note(instruments::Tom& tom, std::uint8_t note) {
    // Equal temperament with note 69 at 440 Hz. Note 45 is 24 semitones lower: 440 × 2^-2 = 110
    // Hz, which is (110 - 40) / 560 = 0.125 of the range, so the tune becomes 12.5. Notes beyond
    // the range are held at 0 or 100.
    const double frequency = 440.0 * std::exp2((note - 69) / 12.0);
    const double share = std::clamp((frequency - 40.0) / 560.0, 0.0, 1.0);
    tom.set_tune(static_cast<float>(share * 100.0));
}

// One voice's pattern and its place in the mix. The index in the lanes vector ties a lane to its
// voice: the trigger switch, the voices array, lane_peaks and the printed names share that order,
// so adding or moving a lane means changing them all.
struct Lane {
    Sequencer sequencer;
    float level;
    float pan;  // 0 left … 1 right
};

}  // namespace

// Builds a sequencer per lane, then walks the output frame by frame: change presets at a round
// boundary, tick the sequencers and trigger the voices they call for, tick the voices, then level,
// pan and sum them. The mix stays in memory to the end because the peak limit needs all of it
// before the file is written.
int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    // Two bars per lane, the same for every preset round.
    const auto two_bars = [](const char* first, const char* second) {
        auto steps = bar(first);
        const auto more = bar(second);
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    std::vector<Lane> lanes;
    lanes.push_back(
        {Sequencer(two_bars("X..x..X...X..x..", "X..x..X...X.x..."), "kick", options.bpm, kSampleRate), 0.9f,
         0.5f});
    lanes.push_back(
        {Sequencer(two_bars("....X.......X..o", "....X..o....X.oX"), "snare", options.bpm, kSampleRate), 0.8f,
         0.45f});
    lanes.push_back(
        {Sequencer(two_bars("XoxoXoxoXoxoXoxo", "XoxoXoxoXoxoX..."), "hihat", options.bpm, kSampleRate), 0.5f,
         0.65f});
    lanes.push_back(
        {Sequencer(two_bars("................", ".............XXx"), "tom", options.bpm, kSampleRate), 0.8f,
         0.3f});
    lanes.push_back(
        {Sequencer(two_bars("..o.......o.....", "..o.......o....."), "low tom", options.bpm, kSampleRate),
         0.5f, 0.7f});
    lanes.push_back(
        {Sequencer(two_bars(".......o.......o", ".......o........"), "snap", options.bpm, kSampleRate), 0.25f,
         0.8f});
    const std::array<std::uint8_t, 3> fill_notes = {55, 50, 45};
    // This reference points into the vector, so a lane added while it is in use could reallocate
    // the storage and leave it dangling.
    Sequencer& tom_lane = lanes[3].sequencer;
    for (std::size_t i = 0; i < fill_notes.size(); ++i) {
        // The fill starts at the 14th symbol of the second bar, index 16 + 13 = 29, so the notes
        // land on steps 29, 30 and 31. Moving the fill in the text means changing this offset too.
        tom_lane.set_step_with_settings(29 + i, 1, {std::nullopt, std::nullopt, fill_notes[i]});
    }
    for (Lane& lane : lanes) {
        lane.sequencer.set_swing(options.swing);
    }

    // The first lane stands for all, since they share one tempo and sample rate. The product is
    // rounded up to whole frames: 5512.5 samples per step would give 5512.5 × 32 = 176400.
    const std::size_t frames_per_round = static_cast<std::size_t>(std::ceil(
        static_cast<double>(lanes[0].sequencer.samples_per_step()) * kStepsPerBar * kBarsPerPreset));
    const std::size_t total =
        frames_per_round * kPresets + static_cast<std::size_t>(kTailSeconds * kSampleRate);
    std::vector<float> interleaved;
    interleaved.reserve(2 * total);

    instruments::KickDrum kick(*instruments::KickConfig::preset(0), kSampleRate);
    instruments::SnareDrum snare(*instruments::SnareConfig::preset(0), kSampleRate);
    instruments::HiHat hihat(*instruments::HiHatConfig::preset(0), kSampleRate);
    instruments::Tom tom(kSampleRate);
    const std::array<instruments::SimpleTomConfig, kPresets> library_toms = {
        instruments::SimpleTomConfig::low_tom(), instruments::SimpleTomConfig::floor_tom(),
        instruments::SimpleTomConfig::mid_tom(), instruments::SimpleTomConfig::high_tom()};
    instruments::SimpleTom library_tom(library_toms[0], kSampleRate);
    instruments::FMSnapSynthesizer snap(kSampleRate, 0.001f, 0.06f, 1800.0f, 530.0f, 900.0f);

    std::array<double, 6> lane_peaks{};
    double time = 0.0;
    // Differs from every round number, so frame 0 also goes through the preset change.
    int round = -1;
    for (std::size_t frame = 0; frame < total; ++frame, time += 1.0 / kSampleRate) {
        // Integer division: with 176400 frames per round, frame 176399 is in round 0 and frame
        // 176400 in round 1. In the tail the result reaches kPresets, and the second test below
        // leaves the last preset on the ringing voices.
        const int wanted_round = static_cast<int>(frame / frames_per_round);
        if (wanted_round != round && wanted_round < kPresets) {
            round = wanted_round;
            const auto preset = static_cast<std::uint32_t>(round);
            kick.set_config(*instruments::KickConfig::preset(preset));
            kick.snap_params();
            snare.set_config(*instruments::SnareConfig::preset(preset));
            snare.snap_params();
            hihat.set_config(*instruments::HiHatConfig::preset(preset));
            hihat.snap_params();
            tom.set_config(*instruments::TomConfig::preset(preset));
            library_tom.set_config(library_toms[preset]);
            for (Lane& lane : lanes) {
                // The sequencers start once and run on through the later preset changes, so the
                // pattern's timing is not restarted there.
                if (round == 0) {
                    lane.sequencer.start_at_beat(0.0);
                }
            }
            std::printf("bar %d: preset %u\n", 1 + round * kBarsPerPreset, preset);
        }
        // The first frame of the tail. Stopping comes before this frame's ticks, so the pattern
        // does not begin a further pass.
        if (frame == frames_per_round * kPresets) {
            for (Lane& lane : lanes) {
                lane.sequencer.stop();
            }
        }

        for (std::size_t l = 0; l < lanes.size(); ++l) {
            const auto trigger = lanes[l].sequencer.tick_with_settings();
            if (!trigger) {
                continue;
            }
            switch (l) {
                case 0:
                    kick.trigger_with_velocity(time, trigger->velocity);
                    break;
                case 1:
                    snare.trigger_with_velocity(time, trigger->velocity);
                    break;
                case 2:
                    hihat.trigger_with_velocity(time, trigger->velocity);
                    break;
                case 3:
                    // The pitch is set before the trigger. A step without a note leaves the tom at
                    // its last tune.
                    if (trigger->note) {
                        apply_tom_note(tom, *trigger->note);
                    }
                    tom.trigger_with_velocity(time, trigger->velocity);
                    break;
                case 4:
                    library_tom.trigger_with_velocity(time, trigger->velocity);
                    break;
                default:
                    snap.start(time);
                    break;
            }
        }

        // The voices are ticked after the triggers, so a hit can sound from the very frame its
        // step falls on.
        const std::array<float, 6> voices = {kick.tick(time), snare.tick(time),       hihat.tick(time),
                                             tom.tick(time),  library_tom.tick(time), snap.tick(time)};
        dsp::StereoFrame mix;
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            const float sample = voices[l] * lanes[l].level;
            // Measured after the lane's level but before panning and before limit_peak(), so the
            // printed lane peaks show the balance going into the mix, not levels in the file.
            lane_peaks[l] = std::max(lane_peaks[l], static_cast<double>(std::fabs(sample)));
            const dsp::StereoFrame panned = dsp::StereoFrame::panned(sample, lanes[l].pan);
            mix.left += panned.left;
            mix.right += panned.right;
        }
        interleaved.push_back(mix.left);
        interleaved.push_back(mix.right);
    }

    // Keep the file below full scale without changing the balance between the voices.
    const double peak = velmo::tools::limit_peak(interleaved, 0.9f);
    std::string error;
    if (!velmo::tools::write_wav(options.output, interleaved, 2, static_cast<std::uint32_t>(kSampleRate),
                                 velmo::engine::WavSampleFormat::float32, error)) {
        std::fprintf(stderr, "drum-pattern: %s\n", error.c_str());
        return 1;
    }
    const char* names[] = {"kick", "snare", "hi-hat", "tom", "library tom", "FM snap"};
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        std::printf("%-12s peak %.3f\n", names[l], lane_peaks[l]);
    }
    std::printf("wrote %s: %.2f s at %.0f BPM, swing %.2f, mix peak %.3f\n", options.output.c_str(),
                static_cast<double>(total) / kSampleRate, static_cast<double>(options.bpm),
                static_cast<double>(options.swing), peak);
    return 0;
}
