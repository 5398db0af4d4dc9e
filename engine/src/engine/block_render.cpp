#include "engine/block_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/block_settings.h"
#include "engine/global_effect_rack.h"
#include "engine/modulation_routing.h"
#include "engine/recorder_hand_over.h"
#include "engine/recorder_playback.h"
#include "engine/render_fault.h"
#include "engine/sampler_hand_over.h"
#include "engine/scheduled_start.h"
#include "engine/step_notes.h"

namespace velmo::engine {
namespace {

using dsp::StereoFrame;
using instruments::sequencer::SequencerTrigger;

constexpr float kHalfPi = 1.57079637f;
// The chord synthesizer and the granulator are mono; spread equally onto both sides of their graph input.
constexpr float kMonoSpread = 0.70710677f;

// Mute and solo of the instrument channels: solo wins over mute, and any solo silences the unsoloed.
void update_channel_mute_solo(EngineHandle& engine) noexcept {
    bool any_solo = false;
    for (const ChannelSlot& slot : engine.channels) {
        any_solo = any_solo || slot.solo.load(std::memory_order_relaxed);
    }
    for (ChannelSlot& slot : engine.channels) {
        const bool solo = slot.solo.load(std::memory_order_relaxed);
        const bool mute = slot.mute.load(std::memory_order_relaxed);
        const float target = solo ? 1.0f : ((mute || any_solo) ? 0.0f : 1.0f);
        slot.mute_solo.set_target(target);
    }
}

// Peaks are merged once per block, so a reader's reset between blocks is never lost.
void merge_peak(std::atomic<float>& peak, float block_peak) noexcept {
    float current = peak.load(std::memory_order_relaxed);
    while (block_peak > current && !peak.compare_exchange_weak(current, block_peak, std::memory_order_relaxed,
                                                               std::memory_order_relaxed)) {
    }
}

void finish_block(EngineHandle& engine, const std::array<float, kChannelCount>& peaks) noexcept {
    engine.mixer.publish_state();
    engine.mixer_graph.end_block();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (peaks[channel] > 0.0f) {
            merge_peak(engine.channels[channel].peak, peaks[channel]);
        }
    }
    engine.published_active_grains.store(static_cast<std::uint32_t>(engine.granulator.active_grain_count()),
                                         std::memory_order_relaxed);
    for (std::size_t k = 0; k < kLfoCount; ++k) {
        engine.published_lfo_phase[k].store(engine.lfos[k].phase, std::memory_order_relaxed);
    }
    publish_beat(engine);
    publish_sampler_state(engine);
    publish_recorder_state(engine);
}

// Closes the graph's block and publishes the snapshot even when a failure ends the block.
class BlockEnd {
public:
    BlockEnd(EngineHandle& engine, const std::array<float, kChannelCount>& peaks) noexcept
        : engine_(engine), peaks_(peaks) {}
    BlockEnd(const BlockEnd&) = delete;
    BlockEnd& operator=(const BlockEnd&) = delete;
    ~BlockEnd() { finish_block(engine_, peaks_); }

private:
    EngineHandle& engine_;
    const std::array<float, kChannelCount>& peaks_;
};

// Everything one frame does before the mix: the commands that arrived meanwhile, the triggers and steps,
// the recorder and the LFOs, the instruments onto their buses, the chord synthesizer, the granulator, the
// sampler racks, into the frame's sources and keys, and the loop mixer's frame `staged` of its block (its
// effects run once the block is staged).
void stage_frame(EngineHandle& engine, const BlockSettings& settings, std::uint32_t frame, std::size_t staged,
                 std::size_t& command_budget, std::array<float, kChannelCount>& peaks,
                 std::array<StereoFrame, mixer::graph::kSourceCount>& sources,
                 std::array<float, kChannelCount>& keys) {
    testing::check_render_fault(engine, frame);
    if (command_budget > 0) {
        command_budget -= apply_engine_commands(engine, command_budget);
    }

    // Sampler patterns waiting for their beat start with the transport.
    if (engine.mixer.clip_grid().running()) {
        const double beat = engine.mixer.clip_grid().transport_beat();
        for (auto& rack : engine.samplers) {
            if (rack) {
                rack->activate_start_if_due(beat);
            }
        }
    }

    std::array<std::optional<SequencerTrigger>, kChannelCount> steps;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        steps[channel] = engine.channels[channel].sequencer.tick_with_settings();
    }
    if (settings.triggers_enabled) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            if (steps[channel]) {
                handle_step(engine, channel, *steps[channel], frame);
            }
        }
        for (auto& rack : engine.samplers) {
            if (rack) {
                if (const std::optional<instruments::sampler::SamplerHit> hit = rack->tick_sequencer()) {
                    rack->trigger(hit->slot, hit->velocity);
                }
            }
        }
    } else {
        for (auto& rack : engine.samplers) {
            if (rack) {
                static_cast<void>(rack->tick_sequencer());
            }
        }
    }

    run_recorder(engine);
    run_lfos(engine, settings.lfo_enabled);

    StereoFrame drum_bus{};
    StereoFrame bass_bus{};
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        ChannelSlot& slot = engine.channels[channel];
        const float sample = tick_instrument(*slot.instrument, engine.time);
        const float gain = slot.gain.tick();
        const float factor = slot.mute_solo.tick();
        const float y = factor * (sample * gain);
        keys[channel] = y;
        const float pan = slot.pan.tick();
        PanGains& gains = engine.render_side.channel_pan[channel];
        if (pan != gains.position) {
            const float angle = (pan < 0.0f ? 0.0f : (pan > 1.0f ? 1.0f : pan)) * kHalfPi;
            gains = {pan, std::cos(angle), std::sin(angle)};
        }
        StereoFrame& bus = channel < 4 ? drum_bus : bass_bus;
        bus.left += y * gains.left;
        bus.right += y * gains.right;
        const float level = std::fabs(y);
        if (level > peaks[channel]) {
            peaks[channel] = level;
        }
    }

    const float poly = engine.poly.tick(engine.time) * kMonoSpread;
    const float grains = engine.granulator.tick(engine.time) * kMonoSpread;
    sources[0] = drum_bus;
    sources[1] = bass_bus;
    sources[2] = {poly, poly};
    sources[3] = {grains, grains};
    engine.mixer.stage_frame(staged, engine.sample_rate);
    for (std::size_t rack = 0; rack < kSamplerRackCount; ++rack) {
        sources[mixer::graph::kFirstSamplerSource + rack] =
            engine.samplers[rack] ? engine.samplers[rack]->tick() : StereoFrame{};
    }
}

}  // namespace

void process_block(EngineHandle& engine, float* out, std::uint64_t samples) {
    // Block start.
    engine.midi_events.clear();
    std::size_t command_budget = kCommandsPerBlock - apply_engine_commands(engine);
    sync_tempo_and_swing(engine);
    engine.mixer.apply_pending_commands();
    engine.mixer.publish_state();

    const std::uint64_t whole_frames = samples / 2;
    const bool start_pending = engine.pending_start.has_value();
    const std::uint64_t start_frame = start_pending ? frames_until_start(engine, *engine.pending_start) : 0;
    if (start_frame > 0 && start_frame >= whole_frames) {
        // The start lies beyond this block: silence, and manual triggers wait for nothing.
        for (ChannelSlot& slot : engine.channels) {
            slot.trigger_pending.store(false, std::memory_order_relaxed);
        }
        std::fill(out, out + samples, 0.0f);
        return;
    }

    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        ChannelSlot& slot = engine.channels[channel];
        if (slot.trigger_pending.exchange(false, std::memory_order_acq_rel)) {
            const float velocity = slot.trigger_velocity.load(std::memory_order_relaxed);
            engine.midi_events.push(VelmoMidiEvent{static_cast<std::uint32_t>(channel), velocity, 0});
            trigger_instrument(*slot.instrument, engine.time, velocity);
        }
    }
    update_channel_mute_solo(engine);
    const BlockSettings settings = read_block_settings(engine);
    read_lfo_settings(engine);

    std::array<float, kChannelCount> peaks{};
    engine.mixer_graph.begin_block();
    const BlockEnd block_end(engine, peaks);
    if (samples == 0) {
        testing::check_render_fault(engine, 0, true);
        return;
    }

    std::uint64_t index = 0;
    std::uint32_t frame = 0;
    if (start_pending) {
        std::fill(out, out + 2 * start_frame, 0.0f);
        index = 2 * start_frame;
        frame = static_cast<std::uint32_t>(start_frame);
        perform_scheduled_start(engine);
    }

    const double time_step = 1.0 / static_cast<double>(engine.sample_rate);
    // One staged block: what every frame hands on to the mix, the loop mixer's output once its effects ran
    // over the block, and the master mix that the global effects then take as one block. Commands that
    // arrive while a block renders still land at their frame for everything but the effects, which take
    // them from their next block of kBlockFrames.
    std::array<std::array<StereoFrame, mixer::graph::kSourceCount>, mixer::kBlockFrames> staged_sources{};
    std::array<std::array<float, kChannelCount>, mixer::kBlockFrames> staged_keys{};
    std::array<StereoFrame, mixer::kBlockFrames> loops{};
    std::array<float, mixer::kBlockFrames> mixed_left{};
    std::array<float, mixer::kBlockFrames> mixed_right{};

    while (index < samples) {
        // An odd sample count ends with a frame of which only the left sample is written.
        const std::uint64_t frames_left = (samples - index + 1) / 2;
        const std::size_t block_frames =
            static_cast<std::size_t>(std::min<std::uint64_t>(frames_left, mixer::kBlockFrames));
        for (std::size_t staged = 0; staged < block_frames; ++staged) {
            stage_frame(engine, settings, frame, staged, command_budget, peaks, staged_sources[staged],
                        staged_keys[staged]);
            engine.time += time_step;
            ++frame;
        }
        engine.mixer.finish_block(block_frames, loops.data());
        for (std::size_t staged = 0; staged < block_frames; ++staged) {
            std::array<StereoFrame, mixer::graph::kSourceCount>& sources = staged_sources[staged];
            sources[4] = loops[staged];
            const StereoFrame mix = engine.mixer_graph.mix_sources(sources);
            const float master = engine.master_gain.tick();
            mixed_left[staged] = mix.left * master;
            mixed_right[staged] = mix.right * master;
        }
        run_global_effects(engine, settings, staged_keys.data(), mixed_left.data(), mixed_right.data(),
                           block_frames);
        for (std::size_t staged = 0; staged < block_frames; ++staged) {
            out[index] = mixed_left[staged];
            if (index + 1 < samples) {
                out[index + 1] = mixed_right[staged];
            }
            index += 2;
        }
    }
    testing::check_render_fault(engine, frame, true);
}

}  // namespace velmo::engine
