// A slot at its switched-off settings (low-pass open at 20 kHz without resonance; saturation, delay and
// spring reverb at a mix of 0) passes its input on exactly and runs nothing; turned on again, it starts from
// silence instead of playing on what it held before.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "mixer/effect_chain.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

constexpr float kRate = 44100.0f;
constexpr std::size_t kBlock = 256;

struct Setting {
    std::uint32_t index;
    float value;
};

// Each kind with settings that make it audible and long-memoried, and the ones that switch it off.
struct Kind {
    std::uint32_t id;
    std::vector<Setting> on;
    std::vector<Setting> off;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {0, {{0, 400.0f}, {1, 0.9f}}, {{0, 20000.0f}, {1, 0.0f}}},
        {2, {{0, 0.9f}, {1, 0.8f}, {2, 1.0f}}, {{2, 0.0f}}},
        {1, {{0, 2.0f}, {1, 0.8f}, {2, 0.6f}}, {{2, 0.0f}}},
        {6, {{0, 0.9f}, {1, 0.6f}}, {{1, 0.0f}}},
    };
    return table;
}

ChannelEffect make(std::uint32_t id) {
    std::optional<ChannelEffect> effect = ChannelEffect::from_id(id, kRate, 120.0f);
    EXPECT_TRUE(effect.has_value());
    return std::move(*effect);
}

void apply(ChannelEffect& slot, const std::vector<Setting>& settings) {
    for (const Setting& s : settings) {
        slot.set_param(s.index, s.value);
    }
}

// `blocks` blocks of noise (or of silence for a zero amplitude) through the slot; the output, left then
// right per block.
std::vector<float> run(ChannelEffect& slot, std::size_t blocks, float amplitude, std::uint32_t seed = 3) {
    const std::vector<float> noise = test::white_noise(blocks * kBlock, seed, amplitude);
    std::vector<float> out;
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(b * kBlock), kBlock, left.begin());
        std::transform(left.begin(), left.end(), right.begin(), [](float x) { return -0.5f * x; });
        slot.process_block(left.data(), right.data(), kBlock);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return out;
}

bool all_zero(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; });
}

// Played, then switched off for over a second of the same noise (the low-pass's glide up to 20 kHz takes
// most of that to settle).
ChannelEffect played_then_switched_off(const Kind& kind) {
    ChannelEffect slot = make(kind.id);
    apply(slot, kind.on);
    run(slot, 170, 0.5f);
    apply(slot, kind.off);
    run(slot, 200, 0.5f);
    return slot;
}

TEST(SwitchedOffEffect, PassesItsInputOnSampleForSample) {
    for (const Kind& kind : kinds()) {
        ChannelEffect slot = played_then_switched_off(kind);
        EXPECT_TRUE(slot.neutral()) << "id " << kind.id;
        const std::vector<float> noise = test::white_noise(4 * kBlock, 8, 0.9f);
        std::vector<float> left(noise.begin(), noise.begin() + kBlock);
        std::vector<float> right(noise.begin() + kBlock, noise.begin() + 2 * kBlock);
        slot.process_block(left.data(), right.data(), kBlock);
        EXPECT_TRUE(std::equal(left.begin(), left.end(), noise.begin())) << "id " << kind.id;
        EXPECT_TRUE(std::equal(right.begin(), right.end(), noise.begin() + kBlock)) << "id " << kind.id;
        for (std::size_t i = 2 * kBlock; i < noise.size(); i += 2) {
            const dsp::StereoFrame y = slot.process_stereo(noise[i], noise[i + 1]);
            ASSERT_EQ(y.left, noise[i]) << "id " << kind.id;
            ASSERT_EQ(y.right, noise[i + 1]) << "id " << kind.id;
        }
        // A sample no kernel could use still plays as silence.
        const dsp::StereoFrame y = slot.process_stereo(NAN, INFINITY);
        EXPECT_EQ(y.left, 0.0f);
        EXPECT_EQ(y.right, 0.0f);
    }
}

TEST(SwitchedOffEffect, PairedSlotsPassTheirInputOnBesideAWorkingOne) {
    for (const Kind& kind : kinds()) {
        ChannelEffect off = played_then_switched_off(kind);
        ChannelEffect on = make(kind.id);
        apply(on, kind.on);
        ChannelEffect twin = make(kind.id);
        apply(twin, kind.on);
        const std::vector<float> noise = test::white_noise(4 * kBlock, 5, 0.7f);
        std::vector<float> block(noise);
        std::vector<float> alone(noise.begin() + 2 * kBlock, noise.end());
        ChannelEffect::process_block_pair(off, block.data(), block.data() + kBlock, on,
                                          block.data() + 2 * kBlock, block.data() + 3 * kBlock, kBlock);
        twin.process_block(alone.data(), alone.data() + kBlock, kBlock);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + 2 * kBlock, noise.begin())) << "id " << kind.id;
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), block.begin() + 2 * kBlock)) << "id " << kind.id;
    }
}

TEST(SwitchedOffEffect, TurnedOnAgainItStartsFromSilence) {
    for (const Kind& kind : kinds()) {
        // Still on, silence after the noise rings with what the kernel holds (echo, tail, filter and DC
        // blocker memory): that is what a cleared start must not play.
        ChannelEffect ringing = make(kind.id);
        apply(ringing, kind.on);
        run(ringing, 170, 0.5f);
        EXPECT_FALSE(all_zero(run(ringing, 200, 0.0f))) << "id " << kind.id;

        ChannelEffect slot = played_then_switched_off(kind);
        apply(slot, kind.on);
        EXPECT_FALSE(slot.neutral());
        EXPECT_TRUE(all_zero(run(slot, 200, 0.0f))) << "id " << kind.id;
        // And it works again from there.
        EXPECT_FALSE(all_zero(run(slot, 20, 0.5f))) << "id " << kind.id;
    }
}

TEST(SwitchedOffEffect, PassingAndWakingNeitherAllocateNorFree) {
    for (const Kind& kind : kinds()) {
        ChannelEffect slot = played_then_switched_off(kind);
        std::vector<float> left(kBlock, 0.25f);
        std::vector<float> right(kBlock, -0.25f);
        test::AllocationScope scope;
        for (int round = 0; round < 3; ++round) {
            slot.process_block(left.data(), right.data(), kBlock);
            apply(slot, kind.on);
            slot.process_block(left.data(), right.data(), kBlock);
            apply(slot, kind.off);
        }
        EXPECT_EQ(scope.allocations(), 0u) << "id " << kind.id;
        EXPECT_EQ(scope.releases(), 0u) << "id " << kind.id;
    }
}

// The application's chain (low-pass, saturation, delay, spring reverb) played, then switched off until every
// slot passes its input on, so that the chain rests.
EffectChain resting_chain() {
    EffectChain chain;
    for (const std::uint32_t id : {0u, 2u, 1u, 6u}) {
        chain.append(make(id));
    }
    const auto set = [&](bool on) {
        for (std::size_t slot = 0; slot < chain.count(); ++slot) {
            const Kind& kind = *std::find_if(kinds().begin(), kinds().end(), [&](const Kind& k) {
                return k.id == chain.effect_type_at(slot);
            });
            for (const Setting& s : on ? kind.on : kind.off) {
                chain.set_param(slot, s.index, s.value);
            }
        }
    };
    const std::vector<float> noise = test::white_noise(2 * kBlock, 4, 0.5f);
    std::vector<float> block(noise.size());
    for (const auto& [on, blocks] : {std::pair{true, 170}, std::pair{false, 200}}) {
        set(on);
        for (int b = 0; b < blocks; ++b) {
            std::copy(noise.begin(), noise.end(), block.begin());
            chain.process_block(block.data(), block.data() + kBlock, kBlock);
        }
    }
    return chain;
}

TEST(SwitchedOffEffect, ARestingChainWakesForASettingWhereverItRuns) {
    // One chain alone and four run together, each woken in its third block by one slot turned on.
    for (std::size_t slot = 0; slot < 4; ++slot) {
        EffectChain alone = resting_chain();
        std::array<EffectChain, 4> together = {resting_chain(), resting_chain(), resting_chain(),
                                               resting_chain()};
        const Kind& kind = *std::find_if(kinds().begin(), kinds().end(),
                                         [&](const Kind& k) { return k.id == alone.effect_type_at(slot); });
        bool woke = false;
        for (int b = 0; b < 6; ++b) {
            if (b == 2) {
                for (const Setting& s : kind.on) {
                    alone.set_param(slot, s.index, s.value);
                    together[1].set_param(slot, s.index, s.value);
                }
            }
            const std::vector<float> noise = test::white_noise(2 * kBlock, 10 + b, 0.5f);
            std::vector<float> single(noise);
            std::vector<std::vector<float>> quad(4, noise);
            alone.process_block(single.data(), single.data() + kBlock, kBlock);
            std::array<float*, 8> samples{};
            for (std::size_t c = 0; c < 4; ++c) {
                samples[2 * c] = quad[c].data();
                samples[2 * c + 1] = quad[c].data() + kBlock;
            }
            EffectChain::process_block_quad({&together[0], &together[1], &together[2], &together[3]}, samples,
                                            kBlock);
            // Before the setting and in the chains left off, the block passes exactly; from it on, the woken
            // chain works, the same wherever it runs.
            if (b < 2) {
                EXPECT_EQ(single, noise) << "slot " << slot << " block " << b;
            }
            woke = woke || single != noise;
            EXPECT_EQ(quad[1], single) << "slot " << slot << " block " << b;
            EXPECT_EQ(quad[0], noise) << "slot " << slot << " block " << b;
            EXPECT_EQ(quad[3], noise) << "slot " << slot << " block " << b;
        }
        EXPECT_TRUE(woke) << "slot " << slot;
    }
}

}  // namespace
}  // namespace velmo::mixer
