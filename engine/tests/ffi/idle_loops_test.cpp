// The loop mixer's channels rest while none of them can sound, and the engine then leaves the loops' source
// out of the mix. A session that goes from idle to loops and clips started and stopped inside blocks, delay
// tails ringing out and back to idle, with glides on idle channels, is rendered twice, once that way and once
// with every part ticked, and the two must agree in every bit of every sample and in the channels' glides
// and playheads.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/effect_catalogue.h"
#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr float kRate = 44100.0f;
// An odd block size, so that clip launches and stops fall anywhere inside a block.
constexpr std::uint32_t kBlockFrames = 473;
constexpr int kBlocks = 800;

constexpr std::uint32_t kDelay = effects::kDelayId;
constexpr std::uint32_t kSpringReverb = effects::kSpringReverbId;
// The index of each one's mix setting.
constexpr std::uint32_t kDelayMix = 2;
constexpr std::uint32_t kSpringMix = 1;

// A sine on the left and its negation on the right, interleaved.
std::vector<float> stereo_sine(double frequency, std::size_t frames, double amplitude) {
    const std::vector<float> left = sine(frequency, kRate, frames, amplitude);
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[2 * i] = left[i];
        samples[2 * i + 1] = -left[i];
    }
    return samples;
}

// What the session does before block `block`.
void before_block(EngineHandle* e, int block) {
    static const std::vector<float> low = stereo_sine(110.0, 30000, 0.5);
    static const std::vector<float> high = stereo_sine(440.0, 11025, 0.4);
    switch (block) {
        case 0:
            velmo_engine_set_bpm(e, 120.0f);
            ASSERT_EQ(velmo_engine_loop_effect_add(e, 0, kDelay), 0);
            velmo_engine_loop_effect_set_param(e, 0, 0, kDelayMix, 0.0f);
            ASSERT_EQ(velmo_engine_loop_effect_add(e, 3, kSpringReverb), 0);
            velmo_engine_loop_effect_set_param(e, 3, 0, kSpringMix, 0.0f);
            ASSERT_TRUE(velmo_engine_loop_load(e, 0, high.data(), 11025, 2, kRate));
            ASSERT_TRUE(velmo_engine_loop_load(e, 1, low.data(), 30000, 2, kRate));
            ASSERT_TRUE(velmo_engine_clip_load(e, 2, 0, low.data(), 30000, 2, kRate, 120.0f));
            velmo_engine_sequencer_start(e);
            break;
        case 20:
            velmo_engine_loop_set_gain(e, 1, 0.25f);
            break;
        case 24:
            velmo_engine_loop_set_playing(e, 1, true);
            break;
        case 40:
            ASSERT_TRUE(velmo_engine_clip_launch(e, 2, 0, 0));
            break;
        case 60:
            velmo_engine_loop_effect_set_param(e, 0, 0, kDelayMix, 0.5f);
            velmo_engine_loop_set_playing(e, 0, true);
            break;
        case 120:
            velmo_engine_loop_set_playing(e, 0, false);
            velmo_engine_loop_set_playing(e, 1, false);
            ASSERT_TRUE(velmo_engine_clip_stop(e, 2, 0));
            break;
        case 300:
            velmo_engine_loop_effect_set_param(e, 0, 0, kDelayMix, 0.0f);
            break;
        case 500:
            velmo_engine_loop_set_mute(e, 3, true);
            velmo_engine_loop_set_gain(e, 2, 1.5f);
            break;
        case 600:
            velmo_engine_loop_set_gain(e, 1, -0.0f);
            break;
        case 650:
            velmo_engine_loop_set_playing(e, 1, true);
            break;
        case 700:
            velmo_engine_loop_set_playing(e, 1, false);
            ASSERT_TRUE(velmo_engine_clip_launch(e, 2, 0, 0));
            break;
        case 760:
            ASSERT_TRUE(velmo_engine_clip_stop(e, 2, 0));
            break;
        default:
            break;
    }
}

struct Rendered {
    std::vector<std::uint32_t> out;
    // Each channel's gain, mute/solo factor and playhead after every block.
    std::vector<float> glides;
    std::vector<double> positions;
};

Rendered render_session(bool skip_idle_parts) {
    const Engine engine = make_engine(kRate);
    EngineHandle* e = engine.get();
    e->render_side.skip_idle_parts = skip_idle_parts;
    Rendered rendered;
    for (int block = 0; block < kBlocks; ++block) {
        before_block(e, block);
        for (const float sample : render(e, kBlockFrames)) {
            rendered.out.push_back(std::bit_cast<std::uint32_t>(sample));
        }
        for (std::size_t channel = 0; channel < mixer::kLoopChannels; ++channel) {
            const mixer::LoopChannel& loop = e->mixer.channel(channel);
            rendered.glides.push_back(loop.gain().current());
            rendered.glides.push_back(loop.mute_solo_factor().current());
            rendered.positions.push_back(loop.position());
        }
    }
    return rendered;
}

TEST(IdleLoops, ASessionThroughIdleLoopsMatchesTheRenderWithEveryPartTicked) {
    const Rendered resting = render_session(true);
    const Rendered reference = render_session(false);
    ASSERT_EQ(resting.out.size(), reference.out.size());
    std::size_t first_difference = resting.out.size();
    std::size_t silent_samples = 0;
    float loudest = 0.0f;
    for (std::size_t i = 0; i < reference.out.size(); ++i) {
        if (resting.out[i] != reference.out[i] && first_difference == resting.out.size()) {
            first_difference = i;
        }
        const float value = std::bit_cast<float>(reference.out[i]);
        silent_samples += value == 0.0f ? 1 : 0;
        loudest = std::fmax(loudest, std::fabs(value));
    }
    EXPECT_EQ(first_difference, resting.out.size()) << "sample " << first_difference;
    // The glides are compared bit for bit: a gain of −0 must stay −0.
    ASSERT_EQ(resting.glides.size(), reference.glides.size());
    for (std::size_t i = 0; i < reference.glides.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(resting.glides[i]),
                  std::bit_cast<std::uint32_t>(reference.glides[i]))
            << "glide " << i;
    }
    EXPECT_EQ(resting.positions, reference.positions);
    // The session sounds, and is idle for long stretches.
    EXPECT_GT(loudest, 0.05f);
    EXPECT_GT(silent_samples, reference.out.size() / 4);
}

}  // namespace
}  // namespace velmo::test
