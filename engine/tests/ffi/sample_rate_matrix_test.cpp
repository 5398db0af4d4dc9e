// The whole engine through its C interface at 44.1, 48 and 96 kHz, rendered in host blocks of 64 to 1024
// frames and of random sizes from a fixed seed: a busy session (sequenced drums, a chord, a playing loop, the
// delay and the spring reverb on the master bus) sounds the same, sample for sample, as the same session
// rendered in one call, and its sequenced steps fire on the frames the tempo puts them at for that rate. On a
// mismatch both renders are written as WAV files to the test's output folder.
//
// Threads: the test's only (control calls and renders on one thread, never overlapping).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/debug_wav.h"
#include "support/signals.h"
#include "velmo_engine.h"

namespace velmo::test {
namespace {

constexpr float kBpm = 120.0f;
constexpr double kSeconds = 1.0;  // two beats: eight sixteenth steps
constexpr std::uint32_t kKick = 0;
constexpr std::uint32_t kSnare = 1;
constexpr std::uint32_t kHiHat = 2;
constexpr std::uint32_t kDelay = 1;
constexpr std::uint32_t kSpringReverb = 6;
// A host block size of 0 stands for random sizes up to 1024 from a fixed seed.
constexpr std::uint32_t kRandomBlocks = 0;

struct Trigger {
    std::uint32_t channel;
    std::uint64_t frame;  // from the start of the render

    bool operator==(const Trigger&) const = default;
    friend void PrintTo(const Trigger& t, std::ostream* os) {
        *os << "channel " << t.channel << " at " << t.frame;
    }
};

struct Rendering {
    std::vector<float> audio;  // interleaved stereo
    std::vector<Trigger> triggers;
};

std::size_t frames_at(float rate) {
    return static_cast<std::size_t>(std::lround(kSeconds * rate));
}

// Kick on every beat, snare on the second, hi-hat on every eighth; a chord held from the start; a 220 Hz loop
// recorded at the engine's rate; the delay and the spring reverb on.
Engine busy_session(float rate) {
    Engine engine = make_engine(rate);
    EngineHandle* e = engine.get();
    velmo_engine_set_bpm(e, kBpm);
    for (std::uint32_t step = 0; step < 8; ++step) {
        velmo_engine_sequencer_set_instrument_step_with_velocity(e, kKick, step, step % 4 == 0, 1.0f);
        velmo_engine_sequencer_set_instrument_step_with_velocity(e, kSnare, step, step == 4, 0.8f);
        velmo_engine_sequencer_set_instrument_step_with_velocity(e, kHiHat, step, step % 2 == 0, 0.5f);
    }
    EXPECT_TRUE(load_and_play(e, 0, sine(220.0, rate, static_cast<std::size_t>(rate / 2), 0.4), rate));
    velmo_engine_set_global_effect_enabled(e, kDelay, true);
    velmo_engine_set_global_effect_enabled(e, kSpringReverb, true);
    velmo_engine_poly_trigger_chord(e, 0, 0, 0, 0, 0, 4, 0.7f);
    velmo_engine_sequencer_start(e);
    return engine;
}

Rendering render_session(float rate, const std::vector<std::uint32_t>& blocks) {
    const Engine engine = busy_session(rate);
    Rendering out;
    std::uint64_t first = 0;
    for (const std::uint32_t block : blocks) {
        const std::vector<float> audio = render(engine.get(), block);
        out.audio.insert(out.audio.end(), audio.begin(), audio.end());
        std::array<VelmoMidiEvent, 256> events{};
        const std::uint32_t count = velmo_engine_drain_midi_events(engine.get(), events.data(),
                                                                   static_cast<std::uint32_t>(events.size()));
        for (std::uint32_t i = 0; i < count; ++i) {
            out.triggers.push_back({events[i].channel, first + events[i].frame_offset});
        }
        first += block;
    }
    return out;
}

std::vector<std::uint32_t> host_blocks(float rate, std::uint32_t size) {
    const std::size_t total = frames_at(rate);
    std::vector<std::uint32_t> blocks;
    if (size == kRandomBlocks) {
        for (const std::size_t block : uneven_blocks(total, 29, 1024)) {
            blocks.push_back(static_cast<std::uint32_t>(block));
        }
        return blocks;
    }
    for (std::size_t done = 0; done < total; done += size) {
        blocks.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(size, total - done)));
    }
    return blocks;
}

// The session rendered in one call, once per rate.
const Rendering& reference(float rate) {
    static std::map<float, Rendering> renderings;
    auto found = renderings.find(rate);
    if (found == renderings.end()) {
        found = renderings.emplace(rate, render_session(rate, {static_cast<std::uint32_t>(frames_at(rate))}))
                    .first;
    }
    return found->second;
}

// The frame each sixteenth step starts on at this rate and tempo.
std::uint64_t step_frame(std::uint32_t step, float rate) {
    return static_cast<std::uint64_t>(std::llround(step * 60.0 / kBpm / 4.0 * rate));
}

struct MatrixPoint {
    float rate;
    std::uint32_t block;

    friend void PrintTo(const MatrixPoint& p, std::ostream* os) {
        *os << p.rate << " Hz in "
            << (p.block == kRandomBlocks ? std::string("random") : std::to_string(p.block))
            << "-frame blocks";
    }
};

std::string point_name(const ::testing::TestParamInfo<MatrixPoint>& info) {
    const std::string blocks =
        info.param.block == kRandomBlocks ? "RandomBlocks" : std::to_string(info.param.block);
    return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" + blocks;
}

class SampleRateMatrix : public ::testing::TestWithParam<MatrixPoint> {};

TEST_P(SampleRateMatrix, SoundsAsRenderedInOneCallWithStepsOnTheirFrames) {
    const auto [rate, block] = GetParam();
    const Rendering& whole = reference(rate);
    ASSERT_EQ(whole.audio.size(), 2 * frames_at(rate));
    ASSERT_TRUE(all_finite(whole.audio));
    ASSERT_GT(peak(whole.audio), 0.05) << "the session must be audible for the comparison to mean anything";

    // The kick on beats 0 and 1, the snare on step 4 and the hi-hat on every eighth, each on its exact frame.
    std::vector<Trigger> expected;
    for (std::uint32_t step = 0; step < 8; ++step) {
        const std::uint64_t frame = step_frame(step, rate);
        if (step % 4 == 0) {
            expected.push_back({kKick, frame});
        }
        if (step == 4) {
            expected.push_back({kSnare, frame});
        }
        if (step % 2 == 0) {
            expected.push_back({kHiHat, frame});
        }
    }
    std::vector<Trigger> fired = whole.triggers;
    const auto by_frame_then_channel = [](const Trigger& a, const Trigger& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.channel < b.channel;
    };
    std::sort(fired.begin(), fired.end(), by_frame_then_channel);
    EXPECT_EQ(fired, expected);

    const Rendering blocked = render_session(rate, host_blocks(rate, block));
    std::vector<Trigger> blocked_fired = blocked.triggers;
    std::sort(blocked_fired.begin(), blocked_fired.end(), by_frame_then_channel);
    EXPECT_EQ(blocked_fired, fired);
    ASSERT_EQ(blocked.audio.size(), whole.audio.size());
    for (std::size_t i = 0; i < whole.audio.size(); ++i) {
        if (!(blocked.audio[i] == whole.audio[i])) {
            const std::string name = "sample-rate-matrix-" + point_name({GetParam(), 0});
            ADD_FAILURE() << "frame " << i / 2 << (i % 2 == 0 ? " left: " : " right: ") << blocked.audio[i]
                          << " in host blocks, " << whole.audio[i] << " in one call; written to "
                          << write_debug_wav(name + "-one-call", whole.audio, 2, rate) << " and "
                          << write_debug_wav(name + "-blocks", blocked.audio, 2, rate);
            break;
        }
    }
}

std::vector<MatrixPoint> matrix() {
    std::vector<MatrixPoint> points;
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const std::uint32_t block : {64u, 128u, 256u, 512u, 1024u, kRandomBlocks}) {
            points.push_back({rate, block});
        }
    }
    return points;
}

INSTANTIATE_TEST_SUITE_P(Engine, SampleRateMatrix, ::testing::ValuesIn(matrix()), point_name);

}  // namespace
}  // namespace velmo::test
