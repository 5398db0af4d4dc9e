#include "mixer/channel_offline_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "effects/effect_catalogue.h"
#include "loop_fixtures.h"
#include "mixer/loop_mixer.h"
#include "support/debug_wav.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

using test::kRate;

// One effect of a chain and the settings it gets (index, value).
struct EffectSetup {
    std::uint32_t id;
    std::vector<std::pair<std::uint32_t, float>> params;
};

// The application's four effects, all enabled, as a track's stem renders them.
const std::vector<EffectSetup> kTrackEffects = {
    {effects::kLowpassId, {{0, 8012.0f}, {1, 0.285f}}},
    {effects::kTubeSaturationId, {{0, 0.5f}, {2, 0.5f}}},
    {effects::kDelayId, {{0, 3.0f}, {1, 0.38f}, {2, 0.3f}}},
    {effects::kSpringReverbId, {{0, 0.6f}, {2, 0.5f}, {1, 0.3f}}},
};

// The other kernels, so each kind runs as a stage of its own somewhere.
const std::vector<EffectSetup> kOtherEffects = {
    {effects::kPlateReverbId, {}},        {effects::kTubeCompressorId, {}}, {effects::kWaveshaperId, {}},
    {effects::kFeedbackWaveshaperId, {}}, {effects::kTiltFilterId, {}},
};

std::vector<EffectSetup> reversed(std::vector<EffectSetup> effects) {
    return {effects.rbegin(), effects.rend()};
}

struct StemCase {
    std::string name;
    std::vector<EffectSetup> effects;
    std::uint64_t warm_up;
    std::uint64_t frames;
    // Whether the loop holds a burst of the largest finite samples, which overflow the filters of a tube
    // saturation they reach.
    bool huge_burst = false;

    friend void PrintTo(const StemCase& stem, std::ostream* os) { *os << stem.name; }
};

// A chord with a little noise on each side, as a generated loop sounds, trimmed so the loop wraps inside
// blocks; the gain glides in over the warm-up.
std::vector<float> render_stem(const StemCase& stem, std::optional<std::size_t> threads) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    constexpr std::size_t kLoopFrames = 30'011;
    std::vector<float> left = test::sine(220.0, kRate, kLoopFrames, 0.3);
    std::vector<float> right = test::sine(330.0, kRate, kLoopFrames, 0.3);
    const std::vector<float> hiss = test::white_noise(kLoopFrames, 5, 0.05f);
    for (std::size_t i = 0; i < kLoopFrames; ++i) {
        left[i] += hiss[i];
        right[i] -= hiss[i];
    }
    if (stem.huge_burst) {
        for (std::size_t i = 10'003; i < 10'011; ++i) {
            left[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
        }
    }
    EXPECT_TRUE(control.load(0, test::buffer_of(std::move(left), std::move(right))));
    EXPECT_TRUE(control.set_loop_start(0, 0.1f));
    EXPECT_TRUE(control.set_loop_end(0, 0.93f));
    EXPECT_TRUE(control.set_gain(0, 0.8f));
    for (std::size_t slot = 0; slot < stem.effects.size(); ++slot) {
        EXPECT_TRUE(control.effect_add(0, stem.effects[slot].id).has_value());
        for (const auto& [param, value] : stem.effects[slot].params) {
            EXPECT_TRUE(control.effect_set_param(0, slot, param, value));
        }
    }
    std::vector<float> out;
    EXPECT_TRUE(mixer.render_channel_to_interleaved(0, stem.frames, stem.warm_up, out, threads).has_value());
    return out;
}

// The first sample whose bits differ (so −0 against +0 counts), or −1.
long first_bit_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            return static_cast<long>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

class PipelinedStem : public testing::TestWithParam<StemCase> {};

TEST_P(PipelinedStem, IsTheSerialStemBitForBitOnAnyNumberOfThreads) {
    const StemCase& stem = GetParam();
    const std::vector<float> serial = render_stem(stem, 1);
    ASSERT_EQ(serial.size(), 2 * stem.frames);
    // The stem carries sound (so the comparison is not one of silences).
    EXPECT_GT(test::rms(serial), 0.05);
    // The stages: one per effect, two for a tube saturation.
    const auto saturations = static_cast<std::size_t>(
        std::count_if(stem.effects.begin(), stem.effects.end(),
                      [](const EffectSetup& effect) { return effect.id == effects::kTubeSaturationId; }));
    for (const std::size_t threads :
         {std::size_t{2}, std::size_t{3}, stem.effects.size(), stem.effects.size() + saturations}) {
        const std::vector<float> pipelined = render_stem(stem, threads);
        const long at = first_bit_difference(serial, pipelined);
        if (at >= 0) {
            test::write_debug_wav("pipelined-stem-" + stem.name + "-serial", serial, 2, kRate);
            test::write_debug_wav("pipelined-stem-" + stem.name + "-pipelined", pipelined, 2, kRate);
        }
        EXPECT_EQ(at, -1) << threads << " threads, frame " << at / 2;
    }
}

constexpr std::uint64_t kChunk = kOfflineChunkFrames;

INSTANTIATE_TEST_SUITE_P(
    Chains, PipelinedStem,
    testing::Values(
        // Passes that end inside a chunk and inside a block.
        StemCase{"TrackEffects", kTrackEffects, 3 * kChunk + 37, 3 * kChunk + 37},
        StemCase{"TrackEffectsReversed", reversed(kTrackEffects), 2 * kChunk + 1, 2 * kChunk + 63},
        StemCase{"OtherKernels", kOtherEffects, kChunk + 100, 2 * kChunk - 5},
        StemCase{"NoEffects", {}, kChunk + 10, kChunk + 10},
        // Shorter than one chunk, with and without a warm-up.
        StemCase{"ShorterThanAChunk", kTrackEffects, 1000, 1000},
        StemCase{"ShorterThanAChunkCold", kTrackEffects, 0, 777},
        // The warm-up ends one frame short of, exactly on, and one frame past a chunk's end.
        StemCase{"WarmUpOneShortOfAChunk", kTrackEffects, kChunk - 1, kChunk},
        StemCase{"WarmUpOnAChunkEnd", kTrackEffects, 2 * kChunk, kChunk + 1},
        StemCase{"WarmUpOnePastAChunk", kTrackEffects, kChunk + 1, kChunk - 1},
        // The saturation first, so that the burst reaches it and breaks its filters inside a block, then
        // plays on from where its frame-by-frame replay leaves it; and the application's chain from cold,
        // the saturation gliding to its settings over the first chunks.
        StemCase{"HugeInputBreaksTheSaturation",
                 {kTrackEffects[1], kTrackEffects[2]},
                 kChunk + 5,
                 2 * kChunk + 9,
                 true},
        StemCase{"SaturationGlidingFromCold", kTrackEffects, 0, 3 * kChunk}),
    [](const testing::TestParamInfo<StemCase>& info) { return info.param.name; });

TEST(OfflineThreads, OnePerEffectAtMostTheMachinesCoresAndSerialForOneEffectOrNone) {
    EXPECT_EQ(offline_thread_count(0), 1u);
    EXPECT_EQ(offline_thread_count(1), 1u);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(offline_thread_count(4), std::min<std::size_t>(4, cores));
    EXPECT_EQ(offline_thread_count(9), std::min<std::size_t>(9, cores));
}

TEST(OfflineStages, OnePerEffectAndTwoForATubeSaturation) {
    for (const auto& [effects, stages] :
         {std::pair{kTrackEffects, std::size_t{5}}, std::pair{kOtherEffects, std::size_t{5}},
          std::pair{std::vector<EffectSetup>{}, std::size_t{0}}}) {
        EffectChain chain;
        for (const EffectSetup& effect : effects) {
            ASSERT_TRUE(chain.add(effect.id, kRate, 120.0f).added);
        }
        EXPECT_EQ(offline_stage_count(chain), stages);
    }
}

// A sink that takes `accepted` chunks and refuses the next, counting every call.
struct RefusingSink {
    std::size_t accepted;
    std::size_t calls = 0;
    std::size_t frames = 0;

    OfflineSink sink() {
        return [this](std::span<const float> samples) {
            ++calls;
            if (calls > accepted) {
                return false;
            }
            frames += samples.size() / 2;
            return true;
        };
    }
};

TEST(OfflineSinkRefusal, StopsTheRenderAtTheRefusedChunkWhateverTheThreads) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
        Mixer mixer(kRate);
        MixerControl control = mixer.control();
        ASSERT_TRUE(control.load(0, test::sine_loop(440.0, 44'100)));
        for (const EffectSetup& effect : kTrackEffects) {
            ASSERT_TRUE(control.effect_add(0, effect.id).has_value());
        }
        RefusingSink refusing{2};
        EXPECT_FALSE(
            mixer.render_channel_offline(0, 20 * kChunk, 20 * kChunk, refusing.sink(), threads).has_value())
            << threads << " threads";
        // Two chunks taken, the third refused, nothing offered after it.
        EXPECT_EQ(refusing.calls, 3u) << threads << " threads";
        EXPECT_EQ(refusing.frames, 2 * kChunk) << threads << " threads";
    }
}

TEST(OfflineSinkRefusal, AChannelWithoutALoopNeverReachesTheSink) {
    Mixer mixer(kRate);
    RefusingSink refusing{100};
    EXPECT_FALSE(mixer.render_channel_offline(0, kChunk, 0, refusing.sink(), 4).has_value());
    EXPECT_EQ(refusing.calls, 0u);
}

}  // namespace
}  // namespace velmo::mixer
