// A loop channel that cannot sound rests: it stages no frames while its glides move on, and a block in which
// no channel sounded ends without a frame written. Every scene here drives two mixers alike through the same
// runs, one resting and one writing every frame, with commands and clip launches landing inside blocks, and
// the two must agree in every bit of every frame and in each channel's glides and playhead afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/effect_catalogue.h"
#include "loop_fixtures.h"
#include "mixer/loop_mixer.h"
#include "support/alloc_hook.h"

namespace velmo::mixer {
namespace {

using test::kRate;
using test::sine_loop;

constexpr std::uint32_t kDelay = effects::kDelayId;
constexpr std::uint32_t kSpringReverb = effects::kSpringReverbId;
// The index of each one's mix setting.
constexpr std::uint32_t kDelayMix = 2;
constexpr std::uint32_t kSpringMix = 1;

// Commands posted before frame `frame` of block `block`: the mixer picks them up inside the block.
struct Event {
    std::size_t block;
    std::size_t frame;
    std::function<void(MixerControl&)> post;
};

struct Scene {
    std::string name;
    std::size_t blocks;
    std::function<void(MixerControl&)> set_up;
    std::vector<Event> events;
};

std::vector<Scene> scenes() {
    return {
        // Idle, a gain glide while idle, a loop started in the middle of that glide and another mid-block
        // with its delay switched on, both stopped with the delay's tail ringing on, the delay switched off
        // until its chain rests, a mute glide and a chain woken while every channel rests, and a gain of −0
        // on a channel that then plays. (A switched-off delay's chain rests once its mix has glided to 0,
        // some 170 blocks after it was set.)
        {"IdleLaunchStopTailAndIdleAgain",
         1300,
         [](MixerControl& control) {
             for (std::uint64_t channel : {0u, 2u}) {
                 ASSERT_TRUE(control.effect_add(channel, kDelay).has_value());
                 ASSERT_TRUE(control.effect_set_param(channel, 0, kDelayMix, 0.0f));
             }
             ASSERT_TRUE(control.load(0, sine_loop(220.0, 20000)));
             ASSERT_TRUE(control.load(1, sine_loop(110.0, 30000, 0.6)));
             ASSERT_TRUE(control.effect_add(3, kSpringReverb).has_value());
             ASSERT_TRUE(control.effect_set_param(3, 0, kSpringMix, 0.0f));
         },
         {
             {250, 17, [](MixerControl& c) { ASSERT_TRUE(c.set_gain(1, 0.3f)); }},
             {300, 40, [](MixerControl& c) { ASSERT_TRUE(c.set_playing(1, true)); }},
             {320, 23,
              [](MixerControl& c) {
                  ASSERT_TRUE(c.set_playing(0, true));
                  ASSERT_TRUE(c.effect_set_param(0, 0, kDelayMix, 0.5f));
              }},
             {400, 50,
              [](MixerControl& c) {
                  ASSERT_TRUE(c.set_playing(0, false));
                  ASSERT_TRUE(c.set_playing(1, false));
              }},
             {500, 5, [](MixerControl& c) { ASSERT_TRUE(c.effect_set_param(0, 0, kDelayMix, 0.0f)); }},
             {720, 33,
              [](MixerControl& c) {
                  ASSERT_TRUE(c.set_muted(3, true));
                  ASSERT_TRUE(c.set_gain(2, 1.7f));
              }},
             {800, 9, [](MixerControl& c) { ASSERT_TRUE(c.effect_set_param(2, 0, kDelayMix, 0.4f)); }},
             {850, 0, [](MixerControl& c) { ASSERT_TRUE(c.effect_set_param(2, 0, kDelayMix, 0.0f)); }},
             {1050, 61, [](MixerControl& c) { ASSERT_TRUE(c.set_gain(1, -0.0f)); }},
             {1150, 2, [](MixerControl& c) { ASSERT_TRUE(c.set_playing(1, true)); }},
             {1200, 44, [](MixerControl& c) { ASSERT_TRUE(c.set_playing(1, false)); }},
         }},
        // Clips launched and stopped on quarter beats, which fall inside blocks, with nothing else playing:
        // the launch starts a channel that rested since the block began, the stop leaves it resting again.
        {"ClipsLaunchedAndStoppedInsideBlocks",
         480,
         [](MixerControl& control) {
             ASSERT_TRUE(control.clip_load(0, 0, sine_loop(330.0, 22050, 0.5, kRate, 120.0f), 120.0f));
             ASSERT_TRUE(control.clip_load(2, 1, sine_loop(165.0, 44100, 0.5, kRate, 120.0f), 120.0f));
             ASSERT_TRUE(control.effect_add(2, kSpringReverb).has_value());
             ASSERT_TRUE(control.effect_set_param(2, 0, kSpringMix, 0.0f));
             ASSERT_TRUE(control.transport_start());
         },
         {
             {2, 0, [](MixerControl& c) { ASSERT_TRUE(c.clip_launch(0, 0, 0)); }},
             {60, 31, [](MixerControl& c) { ASSERT_TRUE(c.set_gain(2, 0.5f)); }},
             {110, 0, [](MixerControl& c) { ASSERT_TRUE(c.clip_launch(2, 1, 0)); }},
             {200, 0,
              [](MixerControl& c) {
                  ASSERT_TRUE(c.clip_stop(0, 0));
                  ASSERT_TRUE(c.clip_stop(2, 0));
              }},
             {320, 0, [](MixerControl& c) { ASSERT_TRUE(c.clip_launch(0, 0, 0)); }},
             {400, 0, [](MixerControl& c) { ASSERT_TRUE(c.clip_stop(0, 0)); }},
         }},
    };
}

std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

void expect_same_channels(const Mixer& resting, const Mixer& writing, std::size_t block) {
    for (std::size_t channel = 0; channel < kLoopChannels; ++channel) {
        const LoopChannel& a = resting.channel(channel);
        const LoopChannel& b = writing.channel(channel);
        EXPECT_EQ(bits(a.gain().current()), bits(b.gain().current()))
            << "block " << block << " ch " << channel;
        EXPECT_EQ(a.gain().settled(), b.gain().settled()) << "block " << block << " ch " << channel;
        EXPECT_EQ(bits(a.mute_solo_factor().current()), bits(b.mute_solo_factor().current()))
            << "block " << block << " ch " << channel;
        EXPECT_EQ(a.mute_solo_factor().settled(), b.mute_solo_factor().settled())
            << "block " << block << " ch " << channel;
        EXPECT_EQ(a.position(), b.position()) << "block " << block << " ch " << channel;
        EXPECT_EQ(a.playing(), b.playing()) << "block " << block << " ch " << channel;
    }
}

// One block of a scene through a mixer, staged in runs split where the block's events land, as the engine's
// block render stages them; the frames are +0 when the mixer wrote none. Fails when the mixer allocates or
// frees (posting may, on the control side).
bool stage_block(Mixer& mixer, MixerControl& control, const std::vector<const Event*>& due, bool rest_silent,
                 std::vector<dsp::StereoFrame>& out) {
    bool wrote = false;
    const auto render_side = [&](const std::function<void()>& call) {
        const test::AllocationScope scope;
        call();
        EXPECT_EQ(scope.allocations() + scope.releases(), 0u);
    };
    std::size_t staged = 0;
    for (const Event* event : due) {
        render_side([&] { mixer.stage_run(staged, event->frame - staged, kRate, rest_silent); });
        staged = event->frame;
        event->post(control);
    }
    render_side([&] {
        mixer.stage_run(staged, kBlockFrames - staged, kRate, rest_silent);
        wrote = mixer.finish_block(kBlockFrames, out.data());
    });
    if (!wrote) {
        std::fill(out.begin(), out.end(), dsp::StereoFrame{});
    }
    return wrote;
}

TEST(MixerRest, RestingBlocksGiveTheFramesOfTheWrittenBlocksBitForBit) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        Mixer resting(kRate);
        Mixer writing(kRate);
        MixerControl resting_control = resting.control();
        MixerControl writing_control = writing.control();
        scene.set_up(resting_control);
        scene.set_up(writing_control);

        std::vector<dsp::StereoFrame> rested(kBlockFrames);
        std::vector<dsp::StereoFrame> written(kBlockFrames);
        std::size_t rested_blocks = 0;
        std::size_t sounding_frames = 0;
        for (std::size_t block = 0; block < scene.blocks; ++block) {
            std::vector<const Event*> due;
            for (const Event& event : scene.events) {
                if (event.block == block) {
                    due.push_back(&event);
                }
            }
            // Commands posted between blocks are picked up at the block's start, as the engine does.
            resting.apply_pending_commands();
            writing.apply_pending_commands();
            rested_blocks += stage_block(resting, resting_control, due, true, rested) ? 0 : 1;
            ASSERT_TRUE(stage_block(writing, writing_control, due, false, written));
            for (std::size_t i = 0; i < kBlockFrames; ++i) {
                ASSERT_EQ(bits(rested[i].left), bits(written[i].left)) << "block " << block << " frame " << i;
                ASSERT_EQ(bits(rested[i].right), bits(written[i].right))
                    << "block " << block << " frame " << i;
                sounding_frames += written[i].left != 0.0f ? 1 : 0;
            }
            expect_same_channels(resting, writing, block);
        }
        // Both the resting and the sounding path were taken.
        EXPECT_GT(rested_blocks, scene.blocks / 4);
        EXPECT_GT(sounding_frames, scene.blocks * kBlockFrames / 20);
    }
}

}  // namespace
}  // namespace velmo::mixer
