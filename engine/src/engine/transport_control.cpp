/*
 * Carries transport calls from control threads to the render thread as small commands: a function
 * pointer plus a few payload words. The public functions build a command with clock_command, fill
 * the payload slots and post it; the matching apply function later reads the same slots and
 * changes the clocks. A waiting start lives in two places, engine.pending_start and the sequencers
 * themselves, and start, stop and reset clear both. For those three the loop mixer is told
 * separately after the post, whereas a seek moves it inside the command.
 */
#include "engine/transport_control.h"

#include <utility>

#include "engine/mailbox.h"

namespace velmo::engine {
namespace {

using instruments::Sequencer;

// Both kinds of waiting start go before the clocks run, otherwise a start scheduled earlier could
// still fire into a transport that is already playing.
void apply_start(EngineHandle& engine, EngineCommand&) noexcept {
    engine.pending_start.reset();
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.start_now();
    });
    publish_beat(engine);
}

// words[0] is the host time and values[0] the beat, as start_transport_at_host_time packs them, so
// the two functions must change together. Assigning pending_start replaces an earlier one, so the
// last schedule applied wins.
void apply_start_at_host_time(EngineHandle& engine, EngineCommand& command) noexcept {
    engine.pending_start = PendingStart{command.words[0], command.values[0]};
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.stop();
    });
}

void apply_stop(EngineHandle& engine, EngineCommand&) noexcept {
    engine.pending_start.reset();
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.stop();
    });
    // Stopping the clocks does not reach the sampler racks' patterns, so they are stopped here; an
    // entry may be empty, hence the test.
    for (auto& rack : engine.samplers) {
        if (rack) {
            rack->stop_pattern();
        }
    }
    publish_beat(engine);
}

void apply_reset(EngineHandle& engine, EngineCommand&) noexcept {
    engine.pending_start.reset();
    for (auto& rack : engine.samplers) {
        if (rack) {
            rack->transport_reset();
        }
    }
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.reset();
    });
    publish_beat(engine);
}

// The sequencers and the loop mixer's transport move together on the render thread, so a seek that the
// audio host sends from its render callback never waits for the mixer's queue.
void apply_seek(EngineHandle& engine, EngineCommand& command) noexcept {
    const double beat = command.values[0];
    for_each_clock(engine, [beat](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.seek_to_beat(beat);
    });
    engine.mixer.apply_command(mixer::TransportSeek{beat});
    publish_beat(engine);
}

// Sets just the function to run; a caller with a payload fills words and values before posting,
// because the command is moved away by the post.
EngineCommand clock_command(EngineCommand::Apply apply) noexcept {
    EngineCommand command;
    command.apply = apply;
    return command;
}

}  // namespace

void start_transport(EngineHandle& engine) {
    post_command(engine, clock_command(apply_start));
    engine.mixer_control.transport_start();
}

void start_transport_at_host_time(EngineHandle& engine, std::uint64_t host_time, double beat) {
    EngineCommand command = clock_command(apply_start_at_host_time);
    command.words[0] = host_time;
    command.values[0] = beat;
    post_command(engine, std::move(command));
    // The mixer is stopped, not started, because the clocks also stand still until the host time
    // arrives.
    engine.mixer_control.transport_stop();
}

void stop_transport(EngineHandle& engine) {
    post_command(engine, clock_command(apply_stop));
    engine.mixer_control.transport_stop();
}

void reset_transport(EngineHandle& engine) {
    post_command(engine, clock_command(apply_reset));
    engine.mixer_control.transport_reset();
}

void seek_transport(EngineHandle& engine, double beat) noexcept {
    EngineCommand command = clock_command(apply_seek);
    command.values[0] = beat;
    // Nothing may be freed here.
    post_command(engine, std::move(command), Release::keep);
}

void set_tempo(EngineHandle& engine, float bpm) noexcept {
    // A relaxed store orders nothing around it, so a reader may see the new tempo here before the
    // delay and the mixer graph have theirs.
    engine.bpm.store(bpm, std::memory_order_relaxed);
    engine.delay.set_bpm(bpm);
    engine.mixer_graph.set_bpm(bpm);
}

}  // namespace velmo::engine
