#include "mixer/loop_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "loop_fixtures.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

using test::kRate;
using test::ramp;
using test::sine_loop;

constexpr std::uint64_t kFramesPerBeat = 22050;  // 120 BPM at 44.1 kHz

// One block as the engine's block render drives the mixer: commands and snapshot at the start, a frame per
// sample, the snapshot again at the end. Appends left and right.
void render_block(Mixer& mixer, std::size_t frames, std::vector<float>* out = nullptr) {
    mixer.apply_pending_commands();
    mixer.publish_state();
    for (std::size_t i = 0; i < frames; ++i) {
        const dsp::StereoFrame frame = mixer.tick(kRate);
        if (out != nullptr) {
            out->push_back(frame.left);
            out->push_back(frame.right);
        }
    }
    mixer.publish_state();
}

TEST(MixerTransport, OneBarAtOneHundredTwentyIsEightyEightThousandTwoHundredFrames) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.transport_start());
    std::uint64_t rendered = 0;
    for (std::size_t block : test::uneven_blocks(4 * kFramesPerBeat, 11, 1024)) {
        render_block(mixer, block);
        rendered += block;
        // The beat read through the snapshot is the frames rendered so far.
        ASSERT_NEAR(control.transport_beat(), static_cast<double>(rendered) / kFramesPerBeat, 1e-12);
    }
    EXPECT_EQ(rendered, 88200u);
    EXPECT_NEAR(control.transport_beat(), 4.0, 1e-12);
    EXPECT_NEAR(mixer.quantized_target(2), 8.0, 1e-12);
}

TEST(MixerTransport, AdvancesOneTwentyTwoThousandFiftiethBeatPerFrameOnlyWhileRunning) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    mixer.tick(kRate);
    EXPECT_EQ(mixer.clip_grid().transport_beat(), 0.0);
    // Each tick picks the command up before its frame.
    ASSERT_TRUE(control.transport_start());
    mixer.tick(kRate);
    EXPECT_DOUBLE_EQ(mixer.clip_grid().transport_beat(), 1.0 / 22050.0);
    ASSERT_TRUE(control.transport_stop());
    mixer.tick(kRate);
    EXPECT_DOUBLE_EQ(mixer.clip_grid().transport_beat(), 1.0 / 22050.0);
}

TEST(MixerTransport, SeekAndResetLandOnTheRightFrame) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.clip_load(0, 0, ramp(2000), 120.0f));
    ASSERT_TRUE(control.transport_start());
    ASSERT_TRUE(control.transport_seek(2.5));
    render_block(mixer, 0);
    EXPECT_EQ(control.transport_beat(), 2.5);
    ASSERT_TRUE(control.clip_launch(0, 0, 1));  // at beat 3: half a beat from here
    std::uint64_t frames = 0;
    while (control.clip_active_row(0) != 0 && frames < 30000) {
        render_block(mixer, 1);
        ++frames;
    }
    EXPECT_EQ(frames, kFramesPerBeat / 2 + 1);  // fires in frame 11,025; seen after that frame's block

    // Reset at a new tempo: beat 0, then a bar of 90 BPM is 117,600 frames.
    ASSERT_TRUE(control.transport_reset());
    ASSERT_TRUE(control.set_bpm(90.0f));
    render_block(mixer, 0);
    EXPECT_EQ(control.transport_beat(), 0.0);
    render_block(mixer, 117600);
    EXPECT_NEAR(control.transport_beat(), 4.0, 1e-12);
}

TEST(MixerTransport, QuantizedTargets) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    EXPECT_EQ(mixer.quantized_target(1), 0.0);
    ASSERT_TRUE(control.transport_start());
    const auto target_after_seek = [&](double beat, std::uint8_t quantization) {
        EXPECT_TRUE(control.transport_seek(beat));
        mixer.apply_pending_commands();
        return mixer.quantized_target(quantization);
    };
    EXPECT_EQ(target_after_seek(3.0, 1), 4.0);
    EXPECT_EQ(target_after_seek(3.0000000001, 1), 4.0);
    EXPECT_EQ(target_after_seek(2.9999999999, 1), 4.0);
    EXPECT_EQ(target_after_seek(2.5, 1), 3.0);
    EXPECT_EQ(target_after_seek(0.0, 2), 4.0);
    EXPECT_THROW(mixer.quantized_target(3), std::out_of_range);
}

TEST(MixerCommands, AMovedMixerKeepsItsQueueAndRetireList) {
    Mixer original(kRate);
    MixerControl control = original.control();
    ASSERT_TRUE(control.load(0, ramp(100)));
    Mixer mixer = std::move(original);
    ASSERT_TRUE(control.set_playing(0, true));
    ASSERT_TRUE(control.load(0, ramp(100, 3.0f)));
    {
        test::AllocationScope scope;
        render_block(mixer, 4);
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.releases(), 0u);
    }
    EXPECT_EQ(mixer.channel(0).buffer()->left()[0], 3.0f);
    EXPECT_EQ(mixer.retired_waiting(), 0u);
    EXPECT_EQ(control.commands_applied(), 3u);
}

TEST(MixerCommands, ClampsGainAndSpeed) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.set_gain(1, 3.0f));
    ASSERT_TRUE(control.set_speed(1, -9.0f));
    ASSERT_TRUE(control.set_loop_start(1, -0.5f));
    ASSERT_TRUE(control.set_loop_end(1, 1.5f));
    render_block(mixer, 0);
    EXPECT_EQ(mixer.channel(1).gain().target(), 2.0f);
    EXPECT_EQ(mixer.channel(1).speed(), -4.0f);
    EXPECT_EQ(mixer.channel(1).loop_start(), 0.0f);
    EXPECT_EQ(mixer.channel(1).loop_end(), 1.0f);
}

TEST(MixerCommands, DirectLoopControlTakesTheChannelFromTheClipGrid) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.clip_load(1, 0, ramp(2000), 120.0f));
    ASSERT_TRUE(control.transport_start());
    ASSERT_TRUE(control.clip_launch(1, 0, 0));
    render_block(mixer, 6000);
    ASSERT_EQ(control.clip_active_row(1), 0);
    ASSERT_TRUE(control.load(1, ramp(300, 7.0f)));
    render_block(mixer, 10);
    EXPECT_EQ(control.clip_active_row(1), -1);
    EXPECT_TRUE(mixer.channel(1).playing());
    ASSERT_TRUE(control.transport_stop());
    render_block(mixer, 10);
    EXPECT_TRUE(mixer.channel(1).playing());  // no longer the grid's to stop
    EXPECT_EQ(mixer.channel(1).buffer()->left()[0], 7.0f);
}

TEST(MixerCommands, MuteAndSoloDecideTheFactors) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    for (std::uint64_t channel = 0; channel < 4; ++channel) {
        ASSERT_TRUE(control.load(channel, test::constant(100, static_cast<float>(1u << channel))));
        ASSERT_TRUE(control.set_playing(channel, true));
    }
    const auto settled_sum = [&] {
        for (int i = 0; i < 20000; ++i) {
            mixer.tick(kRate);
        }
        return mixer.tick(kRate).left;
    };
    EXPECT_EQ(settled_sum(), 15.0f);
    ASSERT_TRUE(control.set_muted(0, true));
    EXPECT_EQ(settled_sum(), 14.0f);
    // A soloed channel plays even when muted; every other channel goes quiet.
    ASSERT_TRUE(control.set_soloed(0, true));
    EXPECT_EQ(settled_sum(), 1.0f);
    ASSERT_TRUE(control.set_soloed(2, true));
    EXPECT_EQ(settled_sum(), 5.0f);
    ASSERT_TRUE(control.set_soloed(0, false));
    ASSERT_TRUE(control.set_soloed(2, false));
    EXPECT_EQ(settled_sum(), 14.0f);
}

TEST(MixerCommands, TempoRefusesNonPositiveAndReachesEveryPart) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.effect_add(2, 1).has_value());
    // The mixer's owner applies the tempo itself (the engine does, from its block), so the mixer's own
    // refusal is what keeps an impossible tempo out; the control side refuses it before posting.
    mixer.apply_command(SetBpm{0.0f});
    mixer.apply_command(SetBpm{NAN});
    EXPECT_FALSE(control.set_bpm(0.0f));
    mixer.apply_pending_commands();
    EXPECT_EQ(mixer.tempo(), 120.0f);
    ASSERT_TRUE(control.set_bpm(100.0f));
    mixer.apply_pending_commands();
    EXPECT_EQ(mixer.tempo(), 100.0f);
    EXPECT_EQ(mixer.clip_grid().bpm(), 100.0f);
    EXPECT_EQ(mixer.channel(3).tempo(), 100.0f);
    const auto* delay = std::get_if<effects::DelayEffect>(&mixer.channel(2).effects().at(0)->kernel());
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->get_bpm(), 100.0f);
}

TEST(MixerOffline, RendersOneChannelInterleavedAndLeavesTheRestAlone) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.load(0, ramp(100, 0.0f)));
    ASSERT_TRUE(control.load(1, ramp(100, 0.0f)));
    ASSERT_TRUE(control.set_playing(1, true));
    ASSERT_TRUE(control.set_loop_start(0, 0.5f));
    ASSERT_TRUE(control.set_gain(0, 0.5f));
    ASSERT_TRUE(control.set_muted(0, true));
    std::vector<float> out{42.0f};
    const std::optional<float> rate = mixer.render_channel_to_interleaved(0, 4, 7, out);
    ASSERT_EQ(rate, std::optional<float>(kRate));
    // Gain settled at once, mute ignored, from the loop start.
    EXPECT_EQ(out, (std::vector<float>{25.0f, -25.0f, 25.5f, -25.5f, 26.0f, -26.0f, 26.5f, -26.5f}));
    EXPECT_EQ(mixer.channel(1).position(), 0.0);
    EXPECT_EQ(mixer.clip_grid().transport_beat(), 0.0);

    std::vector<float> untouched{1.0f, 2.0f};
    EXPECT_FALSE(mixer.render_channel_to_interleaved(2, 4, 0, untouched).has_value());  // no buffer
    EXPECT_FALSE(mixer.render_channel_to_interleaved(4, 4, 0, untouched).has_value());
    EXPECT_EQ(untouched, (std::vector<float>{1.0f, 2.0f}));
}

TEST(MixerOffline, WarmUpFillsTheEffectsWithTheLoopsEnd) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    // A click at the loop's last quarter; the delay echoes it one beat later.
    std::vector<float> click(44100, 0.0f);
    click[33075] = 1.0f;
    ASSERT_TRUE(control.load(0, test::buffer_of(click, click)));
    ASSERT_TRUE(control.effect_add(0, 1).has_value());
    ASSERT_TRUE(control.effect_set_param(0, 0, 2, 1.0f));  // fully wet
    std::vector<float> cold;
    ASSERT_TRUE(mixer.render_channel_to_interleaved(0, 44100, 0, cold).has_value());
    std::vector<float> warm;
    ASSERT_TRUE(mixer.render_channel_to_interleaved(0, 44100, 44100, warm).has_value());
    // The click at 33,075 echoes at 33,075 + 22,050, which falls into the next pass at frame 11,025.
    const auto echo_at = [](const std::vector<float>& out) { return std::fabs(out[2 * 11025]); };
    EXPECT_LT(echo_at(cold), 1e-6);
    EXPECT_GT(echo_at(warm), 0.1);
}

TEST(MixerOffline, WaitForPendingCommandsIsBounded) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.load(0, ramp(100)));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop.load()) {
            control.set_gain(0, 0.5f);
        }
    });
    std::vector<float> out;
    const std::optional<float> rate = mixer.render_channel_to_interleaved(0, 10, 0, out);
    stop.store(true);
    flood.join();
    EXPECT_TRUE(rate.has_value());
    EXPECT_EQ(out.size(), 20u);
}

TEST(MixerRealtime, RenderLoopNeverTouchesTheHeap) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    const std::uint32_t app_effects[] = {0, 2, 1, 6};  // low-pass, tube saturation, delay, spring reverb
    for (std::uint64_t channel = 0; channel < 4; ++channel) {
        ASSERT_TRUE(control.load(
            channel, sine_loop(110.0 * static_cast<double>(channel + 1), 44100, 0.4, kRate, 120.0f)));
        ASSERT_TRUE(control.set_playing(channel, true));
        ASSERT_TRUE(control.set_pitch_mode(channel, static_cast<std::uint8_t>(channel % 3)));
        for (std::uint32_t id : app_effects) {
            ASSERT_TRUE(control.effect_add(channel, id).has_value());
        }
    }
    ASSERT_TRUE(control.clip_load(3, 1, sine_loop(220.0, 22050, 0.3, kRate), 100.0f));
    ASSERT_TRUE(control.transport_start());
    ASSERT_TRUE(control.set_bpm(110.0f));
    // Let first-time setup (the commands above) run outside the measured blocks.
    render_block(mixer, 512);

    std::size_t allocations = 0;
    std::size_t releases = 0;
    // Channel 1 is put back to a quarter of its loop every block, so only channels 0 and 2 reach their swap
    // points.
    const std::uint32_t swaps_before = mixer.swaps_completed(0) + mixer.swaps_completed(2);
    for (int block = 0; block < 400; ++block) {
        // Control side, between blocks: new loops, parameter moves, clip and effect changes.
        if (block % 25 == 0) {
            for (std::uint64_t channel = 0; channel < 3; ++channel) {
                ASSERT_TRUE(control.queue_swap(channel, sine_loop(165.0, 20000, 0.4, kRate, 120.0f), 2));
            }
        }
        if (block % 40 == 7) {
            ASSERT_TRUE(control.clip_launch(3, 1, 0));
            ASSERT_TRUE(control.effect_remove(1, 3));
            ASSERT_TRUE(control.effect_add(1, 6).has_value());
        }
        if (block % 40 == 27) {
            ASSERT_TRUE(control.load(0, sine_loop(130.0, 30000, 0.4, kRate, 120.0f)));
            ASSERT_TRUE(control.set_playing(0, true));
            ASSERT_TRUE(control.transport_seek(static_cast<double>(block)));
        }
        ASSERT_TRUE(control.set_gain(block % 4, 0.5f + 0.01f * static_cast<float>(block % 50)));
        ASSERT_TRUE(control.effect_set_param(2, 0, 0, 500.0f + static_cast<float>(block)));
        ASSERT_TRUE(control.set_position(1, 0.25f));

        test::AllocationScope scope;
        render_block(mixer, 512);
        allocations += scope.allocations();
        releases += scope.releases();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(releases, 0u);
    const std::uint32_t swaps_after = mixer.swaps_completed(0) + mixer.swaps_completed(2);
    EXPECT_GE(swaps_after - swaps_before, 20u);
    EXPECT_EQ(control.clip_active_row(3), 1);
    EXPECT_TRUE(mixer.channel(2).stretching());
}

// Control threads post and read while a render thread runs blocks. Run under ThreadSanitizer as well.
TEST(MixerStress, ControlThreadsAndTheRenderThreadShareTheMixer) {
    auto mixer = std::make_unique<Mixer>(kRate);
    MixerControl control = mixer->control();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> posted{0};

    std::thread render([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            render_block(*mixer, 64);
        }
    });

    const auto poster = [&](std::uint32_t seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 20000; ++i) {
            const std::uint64_t channel = random() % 4;
            bool ok = false;
            switch (random() % 12) {
                case 0:
                    ok = control.load(channel, ramp(64 + random() % 512, 0.0f, kRate, 120.0f));
                    break;
                case 1:
                    ok = control.queue_swap(channel, ramp(64 + random() % 512), 1 + random() % 4);
                    break;
                case 2:
                    ok = control.set_playing(channel, random() % 2 == 0);
                    break;
                case 3:
                    ok = control.set_pitch_mode(channel, static_cast<std::uint8_t>(random() % 3));
                    break;
                case 4:
                    ok = control.set_position(channel, static_cast<float>(random() % 100) / 100.0f);
                    break;
                case 5:
                    ok = control.clip_load(channel, random() % 8, ramp(256), 120.0f);
                    break;
                case 6:
                    ok = control.clip_launch(channel, random() % 8, static_cast<std::uint8_t>(random() % 3));
                    break;
                case 7:
                    ok = control.clip_launch_scene(random() % 8, 0);
                    break;
                case 8:
                    ok = (random() % 2 == 0) ? control.transport_start()
                                             : control.transport_seek(random() % 16);
                    break;
                case 9:
                    ok = control.set_bpm(60.0f + static_cast<float>(random() % 120));
                    break;
                case 10:
                    if (control.effect_count(channel) < 3) {
                        ok = control.effect_add(channel, random() % 2 == 0 ? 0u : 4u).has_value();
                    } else {
                        ok = control.effect_remove(channel, 0);
                    }
                    break;
                default:
                    ok = control.set_gain(channel, static_cast<float>(random() % 200) / 100.0f);
                    break;
            }
            if (ok) {
                posted.fetch_add(1);
            }
        }
    };

    std::atomic<int> backwards{0};
    std::thread reader([&] {
        std::uint32_t last[4] = {0, 0, 0, 0};
        while (!stop.load(std::memory_order_relaxed)) {
            for (std::uint64_t channel = 0; channel < 4; ++channel) {
                const std::uint32_t swaps = control.swaps_completed(channel);
                if (swaps < last[channel]) {
                    backwards.fetch_add(1);
                }
                last[channel] = swaps;
                const float position = control.position(channel);
                if (!(position >= 0.0f && position <= 1.0f)) {
                    backwards.fetch_add(1);
                }
            }
            control.clip_active_row(0);
            control.transport_beat();
        }
    });

    std::thread first(poster, 1u);
    std::thread second(poster, 2u);
    first.join();
    second.join();
    // Let the render side apply everything posted, then stop it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (control.commands_applied() < posted.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    stop.store(true);
    render.join();
    reader.join();
    EXPECT_EQ(control.commands_applied(), posted.load());
    EXPECT_EQ(backwards.load(), 0);
}

// The four channels as the application sets them up (each with its low-pass, saturation, delay and spring
// reverb), one of them time-stretched, one at an odd speed, one muted.
void set_up_four_loops(Mixer& mixer) {
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.load(0, sine_loop(220.0, 88200)));
    ASSERT_TRUE(control.load(1, sine_loop(110.0, 88200, 0.6, kRate, 100.0f)));
    ASSERT_TRUE(control.set_pitch_mode(1, 2));
    ASSERT_TRUE(control.load(2, sine_loop(330.0, 44100, 0.5)));
    ASSERT_TRUE(control.set_speed(2, 0.73f));
    ASSERT_TRUE(control.load(3, sine_loop(440.0, 22050, 0.4)));
    ASSERT_TRUE(control.set_muted(3, true));
    for (std::uint64_t channel = 0; channel < kLoopChannels; ++channel) {
        for (std::uint32_t effect : {0u, 2u, 1u, 6u}) {
            ASSERT_TRUE(control.effect_add(channel, effect).has_value());
        }
        ASSERT_TRUE(control.effect_set_param(channel, 0, 0, 2000.0f));
        ASSERT_TRUE(control.effect_set_param(channel, 1, 2, 0.5f));
        ASSERT_TRUE(control.effect_set_param(channel, 2, 2, 0.3f));
        ASSERT_TRUE(control.effect_set_param(channel, 3, 1, 0.3f));
        ASSERT_TRUE(control.set_playing(channel, true));
    }
    ASSERT_TRUE(control.transport_start());
    // Set up before the first block, as the direct calls of an owner would be.
    mixer.apply_pending_commands();
}

// Staging frames (one by one or in runs) and running the effects once per block gives tick's frames bit for
// bit, through a mute, an effect switched off and a gain move made between blocks, without allocating or
// freeing.
TEST(MixerBlocks, StagedBlocksGiveTheFramesOfTickBitForBit) {
    Mixer ticked(kRate);
    Mixer staged(kRate);
    set_up_four_loops(ticked);
    set_up_four_loops(staged);
    const auto between_blocks = [](Mixer& mixer, std::size_t block) {
        MixerControl control = mixer.control();
        if (block == 40) {
            ASSERT_TRUE(control.set_muted(0, true));
            ASSERT_TRUE(control.effect_set_param(1, 2, 2, 0.0f));  // the delay switched off
            ASSERT_TRUE(control.set_gain(2, 0.25f));
        } else if (block == 200) {
            ASSERT_TRUE(control.set_muted(0, false));
            ASSERT_TRUE(control.effect_set_param(1, 2, 2, 0.6f));
        }
        // Applied between the blocks, before either mixer renders the next.
        mixer.apply_pending_commands();
    };
    std::vector<dsp::StereoFrame> staged_out(kBlockFrames);
    std::size_t frames_compared = 0;
    double energy = 0.0;
    for (std::size_t block = 0; block < 400; ++block) {
        between_blocks(ticked, block);
        between_blocks(staged, block);
        // Full blocks and a few short ones, as a host's odd buffer sizes leave them.
        const std::size_t frames = block % 7 == 3 ? 13 : kBlockFrames;
        {
            test::AllocationScope scope;
            // Frame by frame, or in runs as the engine stages frames between sequencer steps.
            if (block % 2 == 0) {
                for (std::size_t i = 0; i < frames; ++i) {
                    staged.stage_frame(i, kRate);
                }
            } else {
                staged.stage_run(0, frames / 4, kRate);
                staged.stage_run(frames / 4, frames - frames / 4, kRate);
            }
            staged.finish_block(frames, staged_out.data());
            ASSERT_EQ(scope.allocations() + scope.releases(), 0u) << "block " << block;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            const dsp::StereoFrame expected = ticked.tick(kRate);
            ASSERT_EQ(staged_out[i].left, expected.left) << "block " << block << " frame " << i;
            ASSERT_EQ(staged_out[i].right, expected.right) << "block " << block << " frame " << i;
            energy += static_cast<double>(expected.left) * expected.left;
            ++frames_compared;
        }
    }
    EXPECT_GT(frames_compared, 20000u);
    EXPECT_GT(energy, 1.0);  // the loops really played through their effects
}

}  // namespace
}  // namespace velmo::mixer
