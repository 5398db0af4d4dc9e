// A tube saturation's two offline stages against the slot itself: fed the same blocks, the front stage a
// few chunks ahead of the back as in a pipeline, they must give the slot's samples bit for bit, and leave
// it where the slot leaves itself: while its settings glide in, settled, through an input huge enough to
// overflow the interpolators in the middle of a block, through an input that is not finite, and at twofold
// oversampling, which they leave to the slot.

#include "mixer/offline_saturation_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect_catalogue.h"
#include "effects/saturation_pair.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

constexpr float kRate = 44100.0f;
constexpr std::size_t kSlots = 3;
constexpr std::size_t kBlocksPerChunk = 5;
constexpr std::size_t kChunks = 60;
// Full blocks and the shorter ones a pass ends with, in turn.
constexpr std::array<std::size_t, 7> kBlockLengths = {64, 64, 37, 64, 1, 64, 50};
// Inside a block, a fifth of a second in: long after any glide has settled.
constexpr std::size_t kBurstFrame = 9'021;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

struct SplitCase {
    std::string name;
    std::vector<std::pair<std::uint32_t, float>> settings;
    std::uint8_t mode;
    // What happens at kBurstFrame: nothing, samples that overflow the filters, or one that is not finite.
    enum class Burst { none, huge, not_finite } burst;
    bool halves_expected;

    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

std::size_t total_frames() {
    std::size_t frames = 0;
    for (std::size_t b = 0; b < kChunks * kBlocksPerChunk; ++b) {
        frames += kBlockLengths[b % kBlockLengths.size()];
    }
    return frames;
}

Stereo input(SplitCase::Burst burst) {
    const std::size_t frames = total_frames();
    Stereo in{test::white_noise(frames, 7, 0.8f), test::sine(190.0, kRate, frames, 0.5)};
    if (burst == SplitCase::Burst::huge) {
        // Finite, but the interpolators' sums overflow on them.
        for (std::size_t i = kBurstFrame; i < kBurstFrame + 9; ++i) {
            in.left[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
        }
    } else if (burst == SplitCase::Burst::not_finite) {
        in.right[kBurstFrame] = std::numeric_limits<float>::quiet_NaN();
    }
    return in;
}

ChannelEffect saturation_slot(const SplitCase& c) {
    std::optional<ChannelEffect> slot = ChannelEffect::from_id(effects::kTubeSaturationId, kRate, 120.0f);
    EXPECT_TRUE(slot.has_value());
    for (const auto& [index, value] : c.settings) {
        slot->set_param(index, value);
    }
    std::get_if<effects::TubeSaturation>(&slot->kernel())->set_oversampling_mode(c.mode);
    return std::move(*slot);
}

// Calls f(chunk, block, offset, frames) for every block of one chunk.
template <class F>
void for_each_block_of(std::size_t chunk, F&& f) {
    std::size_t offset = 0;
    for (std::size_t b = 0; b < chunk * kBlocksPerChunk; ++b) {
        offset += kBlockLengths[b % kBlockLengths.size()];
    }
    for (std::size_t block = 0; block < kBlocksPerChunk; ++block) {
        const std::size_t frames = kBlockLengths[(chunk * kBlocksPerChunk + block) % kBlockLengths.size()];
        f(block, offset, frames);
        offset += frames;
    }
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    });
}

class SaturationStages : public testing::TestWithParam<SplitCase> {};

TEST_P(SaturationStages, GiveWhatTheSlotGivesBitForBit) {
    if (!effects::pair_pass_available()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    const SplitCase& c = GetParam();
    const Stereo in = input(c.burst);

    ChannelEffect reference = saturation_slot(c);
    Stereo expected = in;
    for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
        for_each_block_of(chunk, [&](std::size_t, std::size_t offset, std::size_t frames) {
            reference.process_block(&expected.left[offset], &expected.right[offset], frames);
        });
    }

    ChannelEffect split = saturation_slot(c);
    OfflineSaturationStages stages(split, kSlots, kBlocksPerChunk);
    Stereo actual = in;
    const auto run = [&](std::size_t chunk, bool front) {
        for_each_block_of(chunk, [&](std::size_t block, std::size_t offset, std::size_t frames) {
            float* const left = &actual.left[offset];
            float* const right = &actual.right[offset];
            if (front) {
                stages.front(chunk % kSlots, block, left, right, frames);
            } else {
                stages.back(chunk % kSlots, block, left, right, frames);
            }
        });
    };
    // The back stage as far behind as the ring lets it fall.
    for (std::size_t chunk = 0; chunk < kChunks + kSlots - 1; ++chunk) {
        if (chunk < kChunks) {
            run(chunk, true);
        }
        if (chunk + 1 >= kSlots) {
            run(chunk + 1 - kSlots, false);
        }
    }

    EXPECT_TRUE(same_bits(expected.left, actual.left));
    EXPECT_TRUE(same_bits(expected.right, actual.right));
    EXPECT_EQ(stages.blocks_halved() > 0, c.halves_expected) << stages.blocks_halved() << " blocks halved";
    if (c.burst == SplitCase::Burst::huge) {
        // The burst did break the wet path: the frame-by-frame replay restarts a side with silence.
        EXPECT_NE(
            std::find(expected.left.begin() + kBurstFrame, expected.left.begin() + kBurstFrame + 64, 0.0f),
            expected.left.begin() + kBurstFrame + 64);
    }
    // Both slots carry on from the same state.
    Stereo after{test::white_noise(512, 9, 0.5f), test::white_noise(512, 10, 0.5f)};
    Stereo after_split = after;
    reference.process_block(after.left.data(), after.right.data(), 64);
    split.process_block(after_split.left.data(), after_split.right.data(), 64);
    EXPECT_TRUE(same_bits(after.left, after_split.left));
    EXPECT_TRUE(same_bits(after.right, after_split.right));
}

using Burst = SplitCase::Burst;

INSTANTIATE_TEST_SUITE_P(
    Cases, SaturationStages,
    testing::Values(SplitCase{"Settled", {}, 4, Burst::none, true},
                    SplitCase{"GlidingIn", {{0, 0.9f}, {1, 0.8f}, {2, 1.0f}}, 4, Burst::none, true},
                    SplitCase{"HugeInputBreaksTheFilters", {{0, 0.7f}}, 4, Burst::huge, true},
                    SplitCase{"InputNotFinite", {{2, 0.8f}}, 4, Burst::not_finite, true},
                    SplitCase{"Twofold", {{0, 0.9f}}, 2, Burst::none, false},
                    SplitCase{"Dry", {{2, 0.0f}}, 4, Burst::none, false}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmo::mixer
