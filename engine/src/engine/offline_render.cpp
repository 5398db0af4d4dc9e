// Offline rendering of the engine object on the caller's thread, faster than real time: whole bars of the
// complete engine, or one loop channel after a warm-up.

#include "engine/offline_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/numeric.h"
#include "engine/block_render.h"
#include "engine/denormals.h"

namespace velmo::engine {
namespace {

// Blocks of 512 frames: the size the live host most often asks for.
constexpr std::uint64_t kOfflineBlockFrames = 512;

enum class ScheduledStart { drop, keep };

// Whatever the queue still holds is applied first (a bounded number of pick-ups). A bounce drops a start
// scheduled at a host time: it has no host clock, so waiting for one would only ever render silence.
void prepare_offline(EngineHandle& engine, ScheduledStart scheduled) noexcept {
    for (std::size_t round = 0; round < kCommandCapacity / kCommandsPerPickUp + 1; ++round) {
        apply_engine_commands(engine);
        if (!engine.mailbox.maybe_waiting()) {
            break;
        }
    }
    if (scheduled == ScheduledStart::drop) {
        engine.pending_start.reset();
    }
    sync_tempo_and_swing(engine);
}

}  // namespace

std::optional<std::uint64_t> bar_frames(const EngineHandle& engine, std::uint32_t bars) {
    const float bpm = engine.bpm.load(std::memory_order_relaxed);
    if (!(std::isfinite(bpm) && bpm > 0.0f)) {
        return std::nullopt;
    }
    const double per_bar =
        static_cast<double>(engine.sample_rate) * ((60.0 / static_cast<double>(bpm)) * 4.0);
    const double frames = std::round(static_cast<double>(bars) * per_bar);
    if (!std::isfinite(frames)) {
        return std::nullopt;
    }
    return dsp::saturating_cast<std::uint64_t>(frames);
}

void render_bars_mono(EngineHandle& engine, std::uint64_t frames, float* destination) {
    const DenormalsFlushed flushed;
    prepare_offline(engine, ScheduledStart::drop);
    engine.time = 0.0;
    for_each_clock(engine, [](instruments::Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.reset();
        sequencer.start_now();
    });
    for (engine::Lfo& lfo : engine.lfos) {
        lfo.phase = 0.0f;
    }
    // The channels' mute and solo targets first, so a muted channel is silent from the first frame.
    bool any_solo = false;
    for (const ChannelSlot& slot : engine.channels) {
        any_solo = any_solo || slot.solo.load(std::memory_order_relaxed);
    }
    for (ChannelSlot& slot : engine.channels) {
        const bool solo = slot.solo.load(std::memory_order_relaxed);
        const bool mute = slot.mute.load(std::memory_order_relaxed);
        slot.mute_solo.set_target(solo ? 1.0f : ((mute || any_solo) ? 0.0f : 1.0f));
        slot.mute_solo.set_immediate(slot.mute_solo.target());
        slot.gain.set_immediate(slot.gain.target());
        slot.pan.set_immediate(slot.pan.target());
    }
    engine.mixer_graph.snap_strip_params();
    engine.master_gain.set_immediate(engine.master_gain.target());

    std::vector<float> scratch(2 * kOfflineBlockFrames, 0.0f);
    std::uint64_t written = 0;
    while (written < frames) {
        const std::uint64_t n = std::min(frames - written, kOfflineBlockFrames);
        std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(2 * n), 0.0f);
        process_block(engine, scratch.data(), 2 * n);
        for (std::uint64_t i = 0; i < n; ++i) {
            destination[written + i] = (scratch[2 * i] + scratch[2 * i + 1]) * 0.5f;
        }
        written += n;
    }
    for_each_clock(engine, [](instruments::Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.stop();
    });
    publish_beat(engine);
}

bool render_loop_channel(EngineHandle& engine, std::uint32_t channel, std::uint32_t frames,
                         std::uint32_t warmup_frames, const mixer::OfflineSink& sink) {
    const DenormalsFlushed flushed;
    prepare_offline(engine, ScheduledStart::keep);
    return engine.mixer.render_channel_offline(channel, frames, warmup_frames, sink).has_value();
}

}  // namespace velmo::engine
