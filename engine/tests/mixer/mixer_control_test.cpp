/*
 * Drives a Mixer through its MixerControl and checks both ends of the path between them: calls
 * post commands to a bounded queue, the render side applies them in batches, and publish_state()
 * makes the result readable through the control's getters. The control also keeps mirrors of clip
 * slots and effect chains, so it can accept, refuse or answer before the render side has caught
 * up. Control and render calls mostly alternate on one thread, which fixes what is pending at each
 * check; the last test puts a writer and several readers on real threads. Two tests count heap use
 * to show which side allocates and frees.
 */
#include "mixer/mixer_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loop_fixtures.h"
#include "mixer/loop_mixer.h"
#include "support/alloc_hook.h"

namespace velmo::mixer {
namespace {

using test::kRate;
using test::ramp;

// Applies everything waiting and publishes, as one short render block does.
void render_block(Mixer& mixer) {
    // One apply call takes at most kPickUpLimit commands, so a single call could leave some
    // behind: 100 queued commands need two passes, of 64 and 36.
    while (mixer.shared()->has_pending_commands()) {
        mixer.apply_pending_commands();
    }
    // Publishing comes after the queue is drained, so the snapshot includes the effects of all the
    // commands just applied.
    mixer.publish_state();
}

TEST(MixerControlQueue, TheCommandAfterFourThousandNinetySixIsRefusedWithNothingChanged) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    // Nothing is applied during this loop, so each accepted post uses up one place and the queue
    // ends exactly full.
    for (std::size_t i = 0; i < kQueueCapacity; ++i) {
        ASSERT_TRUE(control.set_playing(0, true)) << i;
    }
    EXPECT_FALSE(control.set_playing(0, true));
    // Refused posts leave the mirrors alone as well.
    EXPECT_FALSE(control.clip_load(0, 0, ramp(10), 120.0f));
    // A refused add gives no slot index. If the mirror grew anyway, it would list an effect that
    // never reaches the render side, and later slot numbers would be off.
    EXPECT_FALSE(control.effect_add(0, 1).has_value());
    EXPECT_EQ(control.effect_count(0), 0u);

    // One batch frees exactly kPickUpLimit places, so the same number of posts must fit again and
    // the one after them must be refused.
    mixer.apply_pending_commands();
    EXPECT_EQ(mixer.commands_applied(), kPickUpLimit);
    for (std::size_t i = 0; i < kPickUpLimit; ++i) {
        ASSERT_TRUE(control.set_playing(0, true)) << i;
    }
    EXPECT_FALSE(control.set_playing(0, true));

    render_block(mixer);
    // The count covers accepted posts alone: 4096 + 64 = 4160. The four refused calls above must
    // not appear in it.
    EXPECT_EQ(control.commands_applied(), kQueueCapacity + kPickUpLimit);
    // The refused load never marked its slot.
    EXPECT_FALSE(control.clip_launch(0, 0, 1));
}

TEST(MixerControlQueue, HundredCommandsArePickedUpSixtyFourThenThirtySixInOrder) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    // Each command carries a different gain, 0.01 up to 1.00, so the gain target tells which
    // command was applied last and a change of order would show.
    for (int i = 1; i <= 100; ++i) {
        ASSERT_TRUE(control.set_gain(0, static_cast<float>(i) * 0.01f));
    }
    mixer.apply_pending_commands();
    EXPECT_EQ(mixer.commands_applied(), 64u);
    EXPECT_TRUE(control.has_pending_commands());
    // Command 64 set 64 * 0.01 = 0.64. The target is compared because no frame has been rendered
    // here that could move the gain towards it.
    EXPECT_FLOAT_EQ(mixer.channel(0).gain().target(), 0.64f);
    mixer.apply_pending_commands();
    EXPECT_EQ(mixer.commands_applied(), 100u);
    EXPECT_FALSE(control.has_pending_commands());
    EXPECT_FLOAT_EQ(mixer.channel(0).gain().target(), 1.0f);
}

TEST(MixerControlQueue, CommandsTakeEffectBeforeTheNextFrame) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.load(1, test::constant(100, 0.5f)));
    // This tick takes the load from the queue. The next one must still be silent, because loading
    // alone does not start the channel.
    mixer.tick(kRate);
    EXPECT_EQ(mixer.tick(kRate).left, 0.0f);
    ASSERT_TRUE(control.set_playing(1, true));
    // No explicit apply call is needed: tick() picks up waiting commands before it makes its
    // frame. The source is constant, so the expected 0.5 does not depend on the play position.
    EXPECT_EQ(mixer.tick(kRate).left, 0.5f);
}

TEST(MixerControlMirror, LaunchRightAfterLoadSucceedsBeforeTheRenderSideHasApplied) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    // Publishes an empty grid first, so the refusals below are checked against a real snapshot and
    // not just the state before any publishing.
    render_block(mixer);
    EXPECT_FALSE(control.clip_launch(2, 3, 1));
    EXPECT_FALSE(control.clip_unload(2, 3));
    ASSERT_TRUE(control.clip_load(2, 3, ramp(100), 120.0f));
    // The load is still queued here, so acceptance can come only from the mirror. Since commands
    // are applied in order, the load reaches the grid before this launch does.
    EXPECT_TRUE(control.clip_launch(2, 3, 1));
    EXPECT_TRUE(control.clip_set_trim(2, 3, 1, 0.25, 0.5));

    // The render side takes the load mid-block; the snapshot still shows the slot empty until the block
    // ends, and that older snapshot must not undo the mirror.
    mixer.apply_pending_commands();
    EXPECT_TRUE(control.clip_launch(2, 3, 1));
    render_block(mixer);
    EXPECT_TRUE(control.clip_launch(2, 3, 1));
    // The transport was never started, so the launch cannot fire and the slot stays queued as well
    // as loaded.
    EXPECT_EQ(control.clip_slot_state(2, 3), mixer::kSlotLoaded | mixer::kSlotQueued);

    ASSERT_TRUE(control.clip_unload(2, 3));
    // The unload is still waiting, yet the launch is already refused: the mirror follows the
    // accepted post, not the snapshot, which still shows the slot loaded.
    EXPECT_FALSE(control.clip_launch(2, 3, 1));
    render_block(mixer);
    EXPECT_FALSE(control.clip_launch(2, 3, 1));
    EXPECT_EQ(control.clip_slot_state(2, 3), 0u);
}

TEST(MixerControlMirror, SlotsEmptiedByTheRenderSideReachTheMirror) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.clip_load(0, 0, ramp(100), 120.0f));
    ASSERT_TRUE(control.transport_start());
    ASSERT_TRUE(control.clip_launch(0, 0, 0));
    render_block(mixer);
    // At 120 BPM a beat is 22050 frames and a quarter beat 5512.5, so 6000 frames pass the first
    // quarter-beat boundary and the launch has fired.
    for (int i = 0; i < 6000; ++i) {
        mixer.tick(kRate);
    }
    // The getters answer from the last snapshot, so without this call the active row would still
    // be the one from before the ticks.
    mixer.publish_state();
    ASSERT_EQ(control.clip_active_row(0), 0);
    // Unloading the playing row empties the slot only at the next bar, on the render side.
    ASSERT_TRUE(control.clip_unload(0, 0));
    // Four beats of 22050 frames make a full bar, so wherever in the bar the unload is picked up,
    // the next bar line is crossed.
    for (int i = 0; i < 4 * 22050; ++i) {
        mixer.tick(kRate);
    }
    mixer.publish_state();
    EXPECT_EQ(control.clip_slot_state(0, 0), 0u);
    EXPECT_FALSE(control.clip_launch(0, 0, 1));
}

TEST(MixerControlMirror, LaunchAtChecksThePublishedBeat) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.clip_load(1, 1, ramp(100), 120.0f));
    ASSERT_TRUE(control.transport_start());
    render_block(mixer);
    for (int i = 0; i < 30000; ++i) {
        mixer.tick(kRate);
    }
    mixer.publish_state();
    // Nothing is rendered or published after this read, so the checks below are all made against
    // the same beat, about 1.3605.
    const double now = control.transport_beat();
    EXPECT_NEAR(now, 30000.0 / 22050.0, 1e-12);
    EXPECT_TRUE(control.clip_launch_at(1, 1, now));
    // A beat slightly in the past still counts as now, which absorbs rounding in the caller's
    // arithmetic. The two lines place the tolerance between 1e-10 and 1e-6 beats.
    EXPECT_TRUE(control.clip_launch_at(1, 1, now - 1e-10));
    EXPECT_FALSE(control.clip_launch_at(1, 1, now - 1e-6));
    EXPECT_TRUE(control.clip_launch_scene_at(1, now));
    EXPECT_FALSE(control.clip_launch_scene_at(1, now - 1e-6));
    EXPECT_TRUE(control.clip_stop_at(1, now + 2.0));
    EXPECT_FALSE(control.clip_stop_at(1, now - 1e-6));
}

TEST(MixerControlMirror, LaunchAcceptedJustBeforeTheBeatPassedStillHappens) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.clip_load(0, 2, ramp(100), 120.0f));
    ASSERT_TRUE(control.transport_start());
    render_block(mixer);
    const double now = control.transport_beat();
    // The check at posting time passes because the target is still ahead of the published beat.
    // What happens if it has passed by pick-up is left to the render side.
    ASSERT_TRUE(control.clip_launch_at(0, 2, now + 0.01));
    // The render side runs on past that beat before it picks the command up.
    for (int i = 0; i < 1000; ++i) {
        // Moves the transport without touching the queue, which tick() would do. 1000 frames are
        // about 0.045 beats, well past the 0.01 asked for.
        mixer.clip_grid().advance_transport();
    }
    ASSERT_GT(mixer.clip_grid().transport_beat(), now + 0.01);
    // Picks up the launch with its beat already behind the transport. It has to fire late instead
    // of being dropped or waiting for a beat that will not come again.
    mixer.tick(kRate);
    mixer.publish_state();
    EXPECT_EQ(control.clip_active_row(0), 2);
}

TEST(MixerControlEffects, MirrorAnswersAtOnceAndMatchesTheChainsAfterwards) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    EXPECT_EQ(control.effect_add(0, 0), std::optional<std::size_t>(0));
    EXPECT_EQ(control.effect_add(0, 2), std::optional<std::size_t>(1));
    EXPECT_EQ(control.effect_add(0, 1), std::optional<std::size_t>(2));
    // Arguments are channel, from, to. A destination past the end means the last slot, so types 0,
    // 2, 1 become 2, 1, 0.
    EXPECT_TRUE(control.effect_move(0, 0, 10));
    EXPECT_EQ(control.effect_type_at(0, 0), std::optional<std::uint32_t>(2));
    EXPECT_EQ(control.effect_type_at(0, 2), std::optional<std::uint32_t>(0));
    EXPECT_FALSE(control.effect_type_at(0, 3).has_value());
    // Slot 3 is one past the end of a three-effect chain. Unlike the destination of a move, a
    // source slot out of range is refused and not clamped.
    EXPECT_FALSE(control.effect_move(0, 3, 0));
    EXPECT_FALSE(control.effect_remove(0, 3));
    EXPECT_FALSE(control.effect_set_param(0, 3, 0, 1.0f));
    EXPECT_TRUE(control.effect_set_param(0, 1, 2, 0.7f));
    EXPECT_EQ(control.effect_count(0), 3u);
    EXPECT_EQ(control.effect_count(1), 0u);
    EXPECT_EQ(control.effect_count(7), 0u);

    render_block(mixer);
    ASSERT_EQ(mixer.effect_count(0), 3u);
    for (std::size_t slot = 0; slot < 3; ++slot) {
        // Compares the mirror with the real chain slot by slot: equal counts alone would not
        // reveal a move applied differently on the two sides.
        EXPECT_EQ(mixer.effect_type_at(0, slot), control.effect_type_at(0, slot));
    }

    EXPECT_TRUE(control.effect_remove(0, 0));
    // Removal closes the gap: 2, 1, 0 without its first entry is 1, 0, so slot 0 now answers type
    // 1.
    EXPECT_EQ(control.effect_type_at(0, 0), std::optional<std::uint32_t>(1));
    // Clearing a chain that is already empty is accepted, not treated as an error.
    EXPECT_TRUE(control.effect_clear(1));
    EXPECT_TRUE(control.effect_clear(0));
    EXPECT_EQ(control.effect_count(0), 0u);
    render_block(mixer);
    EXPECT_EQ(mixer.effect_count(0), 0u);
}

TEST(MixerControlEffects, ChainsGrowPastTheirReservedRoomWithoutTheRenderSideAllocating) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    for (std::size_t i = 0; i < 2 * mixer::kReservedEffects + 3; ++i) {
        ASSERT_EQ(control.effect_add(2, i % 2 == 0 ? 0u : 4u), std::optional<std::size_t>(i));
        // Opened after effect_add, so the control side's own allocations are not counted. Whatever
        // memory a longer chain needs must exist before the render side picks the command up.
        test::AllocationScope scope;
        render_block(mixer);
        ASSERT_EQ(scope.allocations(), 0u) << "effect " << i;
        ASSERT_EQ(scope.releases(), 0u) << "effect " << i;
    }
    EXPECT_EQ(mixer.effect_count(2), 2 * mixer::kReservedEffects + 3);
    // Even slots received type 0 and odd ones type 4, so slot 17 must hold 4 if the order survived
    // the growth.
    EXPECT_EQ(mixer.effect_type_at(2, 17), std::optional<std::uint32_t>(4));
}

TEST(MixerControlEffects, EffectsAddedAtTheCurrentTempo) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.set_bpm(90.0f));
    // The tempo command is still queued at this point and will be applied before the add, so the
    // new effect would miss it. It has to arrive already set to 90.
    ASSERT_TRUE(control.effect_add(3, 1).has_value());
    render_block(mixer);
    // The pointer is used again after the second block. That holds because nothing in between
    // adds, removes or moves an effect in this chain.
    const auto* delay = std::get_if<effects::DelayEffect>(&mixer.channel(3).effects().at(0)->kernel());
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->get_bpm(), 90.0f);
    ASSERT_TRUE(control.set_bpm(140.0f));
    render_block(mixer);
    EXPECT_EQ(delay->get_bpm(), 140.0f);
}

TEST(MixerControlValidation, BadInputIsRefusedAndPostsNothing) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.clip_load(0, 0, ramp(100), 120.0f));
    ASSERT_TRUE(control.effect_add(0, 0).has_value());
    render_block(mixer);
    // Baseline taken once the two setup commands are applied. An equal count at the end shows that
    // none of the refused calls was posted.
    const std::uint64_t applied = control.commands_applied();

    // Arguments are checked at the C boundary (ffi/argument_checks_test.cpp); what is refused here is what
    // no C entry point posts (tempo, seek) and what only the mirror knows (an empty slot).
    const std::vector<std::pair<std::string, std::function<bool()>>> refusals = {
        {"tempo NaN", [&] { return control.set_bpm(NAN); }},
        {"tempo 0", [&] { return control.set_bpm(0.0f); }},
        {"tempo negative", [&] { return control.set_bpm(-120.0f); }},
        {"tempo inf", [&] { return control.set_bpm(INFINITY); }},
        {"try tempo NaN", [&] { return control.try_set_bpm(NAN); }},
        {"trim empty slot", [&] { return control.clip_set_trim(0, 1, 1, 0.2, 0.5); }},
        {"seek NaN", [&] { return control.transport_seek(NAN); }},
        {"seek negative", [&] { return control.transport_seek(-1.0); }},
        {"try seek inf", [&] { return control.try_transport_seek(INFINITY); }},
    };
    for (const auto& [name, refused] : refusals) {
        EXPECT_FALSE(refused()) << name;
    }
    // Has to come before render_block, which empties the queue and would hide a command posted by
    // mistake.
    EXPECT_FALSE(control.has_pending_commands());
    render_block(mixer);
    EXPECT_EQ(control.commands_applied(), applied);
    EXPECT_EQ(mixer.tempo(), 120.0f);
    EXPECT_EQ(mixer.channel(0).speed(), 1.0f);
    EXPECT_EQ(control.effect_count(0), 1u);

    // Source tempos of 0 or below are not errors: they clear the tempo.
    EXPECT_TRUE(control.set_source_bpm(0, -5.0f));
    EXPECT_TRUE(control.set_source_bpm(0, std::nullopt));
}

TEST(MixerControlSnapshot, ReadersGiveDefaultsBeforeAnythingIsPublishedAndOutOfRange) {
    Mixer mixer(kRate);
    const MixerControl control = mixer.control();
    EXPECT_EQ(control.transport_beat(), 0.0);
    EXPECT_EQ(control.clip_default_quantization(), 2u);
    // No block has run, so these are the readers' fallback values. Rows, beats and trims use -1
    // because 0 is a valid row, beat or position; a slot state of 0 means empty.
    for (std::uint64_t index : {0u, 3u, 4u, 100u}) {
        EXPECT_EQ(control.position(index), 0.0f);
        EXPECT_EQ(control.source_bpm(index), 0.0f);
        EXPECT_EQ(control.pitch_mode(index), 0u);
        EXPECT_EQ(control.swaps_completed(index), 0u);
        EXPECT_EQ(control.clip_active_row(index), -1);
        EXPECT_EQ(control.clip_queued_row(index), -1);
        EXPECT_EQ(control.clip_scheduled_beat(index), -1.0);
        EXPECT_EQ(control.clip_active_playhead(index), -1.0);
        EXPECT_FALSE(control.clip_stop_queued(index));
        EXPECT_EQ(control.clip_slot_state(index, 0), 0u);
        EXPECT_EQ(control.clip_trim_start(index, 0), -1.0);
        // The track stays 0 while the row runs through 8, 11, 12 and 108, so this line varies the
        // row where the others vary the track.
        EXPECT_EQ(control.clip_trim_end(0, index + 8), -1.0);
    }
}

TEST(MixerControlSnapshot, PublishesChannelAndClipState) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.load(2, ramp(1000, 0.0f, kRate, 95.5f)));
    ASSERT_TRUE(control.set_playing(2, true));
    ASSERT_TRUE(control.set_pitch_mode(2, 1));
    ASSERT_TRUE(control.clip_load(1, 6, ramp(200), 120.0f));
    // The start lies after the end on purpose: the pair must be published as given, neither
    // swapped nor refused.
    ASSERT_TRUE(control.clip_set_trim(1, 6, mixer::kAtOnce, 0.75, 0.25));
    ASSERT_TRUE(control.clip_set_default_quantization(0));
    render_block(mixer);
    for (int i = 0; i < 250; ++i) {
        mixer.tick(kRate);
    }
    mixer.publish_state();
    // Tempo by speed at 120 on a 95.5 BPM source.
    EXPECT_NEAR(control.position(2), 250.0 * 120.0 / 95.5 / 1000.0, 1e-6);
    EXPECT_EQ(control.source_bpm(2), 95.5f);
    EXPECT_EQ(control.pitch_mode(2), 1u);
    EXPECT_EQ(control.clip_trim_start(1, 6), 0.75);
    EXPECT_EQ(control.clip_trim_end(1, 6), 0.25);
    EXPECT_EQ(control.clip_slot_state(1, 6), mixer::kSlotLoaded);
    EXPECT_EQ(control.clip_default_quantization(), 0u);
}

TEST(MixerControlRetire, ReplacedBuffersAreFreedOnTheControlSide) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    ASSERT_TRUE(control.load(0, ramp(5000)));
    // Puts the first buffer in use, so that applying the second load really replaces something and
    // leaves a buffer to retire.
    render_block(mixer);
    ASSERT_TRUE(control.load(0, ramp(5000, 1.0f)));
    {
        // The scope starts after the second load was posted, so its buffer allocations stay out of
        // the count and what remains is the render side's swap.
        test::AllocationScope render_side;
        render_block(mixer);
        EXPECT_EQ(render_side.allocations(), 0u);
        EXPECT_EQ(render_side.releases(), 0u);
    }
    EXPECT_EQ(mixer.retired_waiting(), 0u);  // handed over
    {
        test::AllocationScope control_side;
        // The command itself is beside the point: an ordinary post also frees what the render side
        // has retired, so old buffers go on the control thread.
        ASSERT_TRUE(control.set_gain(0, 0.5f));
        // The old sample arrays and the swapped-out list are released here.
        EXPECT_GE(control_side.releases(), 3u);
    }
}

TEST(MixerControlRetire, TryPostsNeitherWaitNorTouchTheHeap) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    {
        test::AllocationScope scope;
        EXPECT_TRUE(control.try_set_bpm(100.0f));
        EXPECT_TRUE(control.try_transport_seek(3.0));
        // Inside the scope too, so applying these commands must be as free of heap use as posting
        // them. No publish is needed, since the checks below read the mixer directly.
        mixer.apply_pending_commands();
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.releases(), 0u);
    }
    EXPECT_EQ(mixer.tempo(), 100.0f);
    EXPECT_EQ(mixer.clip_grid().transport_beat(), 3.0);
}

// A writer publishes snapshots whose every field carries the same generation; readers must never see two
// generations mixed, nor a generation go backwards.
TEST(MixerControlSnapshot, ReadsNeverTearUnderConcurrentPublishing) {
    SharedControl shared(kRate);
    constexpr std::uint32_t kGenerations = 200000;
    std::atomic<bool> done{false};
    const auto publish = [&shared](std::uint32_t generation) {
        // The stores below are relaxed and give no order among themselves. The begin and end calls
        // around them are what must let read() return a single generation.
        shared.begin_publish();
        PublishedState& state = shared.published();
        const auto value = static_cast<double>(generation);
        state.transport_beat.store(value, std::memory_order_relaxed);
        for (std::size_t i = 0; i < kClipSlots; ++i) {
            state.trim_start[i].store(value, std::memory_order_relaxed);
            state.slot_state[i].store(generation, std::memory_order_relaxed);
        }
        for (std::size_t i = 0; i < kLoopChannels; ++i) {
            state.swaps_completed[i].store(generation, std::memory_order_relaxed);
        }
        shared.end_publish();
    };
    publish(0);  // generation 0 everywhere before the readers start
    std::thread writer([&] {
        for (std::uint32_t generation = 1; generation <= kGenerations; ++generation) {
            publish(generation);
        }
        // Set after the last generation is out, so the readers keep overlapping with the writer
        // for the whole run.
        done.store(true);
    });
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            double last = 0.0;
            while (!done.load()) {
                struct Seen {
                    double beat;
                    bool same;
                };
                // The callback just loads and compares. Counting happens outside, on the value
                // read() returns, so an attempt that read() discarded would not be counted as
                // torn.
                const Seen seen = shared.read([](const PublishedState& state) {
                    const double beat = state.transport_beat.load(std::memory_order_relaxed);
                    bool same = true;
                    for (std::size_t i = 0; i < kClipSlots; ++i) {
                        same =
                            same && state.trim_start[i].load(std::memory_order_relaxed) == beat &&
                            static_cast<double>(state.slot_state[i].load(std::memory_order_relaxed)) == beat;
                    }
                    for (std::size_t i = 0; i < kLoopChannels; ++i) {
                        same = same && static_cast<double>(
                                           state.swaps_completed[i].load(std::memory_order_relaxed)) == beat;
                    }
                    return Seen{beat, same};
                });
                if (!seen.same) {
                    torn.fetch_add(1);
                }
                // Seeing the same generation twice is fine, as a reader may be faster than the
                // writer; a smaller one would mean an older snapshot came back.
                if (seen.beat < last) {
                    backwards.fetch_add(1);
                }
                last = seen.beat;
            }
        });
    }
    // The writer ends first and sets done, which lets the readers leave their loops. All threads
    // must be joined before the locals they hold by reference go away.
    writer.join();
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
}

}  // namespace
}  // namespace velmo::mixer
