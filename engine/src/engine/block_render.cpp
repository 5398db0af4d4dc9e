#include "engine/block_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <tuple>
#include <type_traits>

#include "dsp/smoother_bulk.h"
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
using instruments::SequencerTrigger;

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
// The chord synthesizer and the granulator are mono; spread equally onto both sides of their graph input.
constexpr float kMonoSpread = 0.70710677f;
// The graph source the loop mixer plays into.
constexpr std::size_t kLoopSource = 4;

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

static_assert(mixer::kBlockFrames <= mixer::kMaxBlockFrames);
// The staged block, one run of frames per graph source and one of side-chain keys per instrument channel, so
// a block touches only the runs of what sounds in it.
using SourceRun = std::array<StereoFrame, mixer::kBlockFrames>;
using KeyRun = std::array<float, mixer::kBlockFrames>;
using StagedSources = std::array<SourceRun, mixer::kSourceCount>;
using StagedKeys = std::array<KeyRun, kChannelCount>;

// Room for the staged sources that nothing writes until a run sounds: a StereoFrame starts at +0, and
// constructing the runs would write every run of every call.
union UnwrittenSources {
    UnwrittenSources() noexcept {}
    StagedSources runs;
};

// Which runs of a staged block hold what was written to them, without reading them. A run that nothing
// sounded on in the block is neither written nor read: it stands for +0 throughout. Once something sounds on
// it, the frames that earlier passes over the block left unwritten become +0, and every later pass writes its
// own.
template <typename Runs>
class StagedSilence {
public:
    using Value = typename Runs::value_type::value_type;
    static_assert(std::tuple_size_v<Runs> <= 32);

    void new_block() noexcept { sounding_ = 0; }
    bool sounding(std::size_t run) const noexcept { return ((sounding_ >> run) & 1u) != 0; }
    // Something sounds on the run from frame `until` on: when it was silent so far, frames 0 … until − 1
    // become +0.
    void sound(Runs& runs, std::size_t run, std::size_t until) noexcept {
        if (sounding(run)) {
            return;
        }
        std::fill_n(runs[run].begin(), until, Value{});
        sounding_ |= 1u << run;
    }
    // A pass that leaves the run at +0: its frames are written only when the run sounds in the block.
    void rest(Runs& runs, std::size_t run, std::size_t first, std::size_t frames) noexcept {
        if (sounding(run)) {
            std::fill_n(runs[run].begin() + static_cast<std::ptrdiff_t>(first), frames, Value{});
        }
    }
    // The run's frames, or null for a run that stayed +0 throughout.
    const Value* frames_of(const Runs& runs, std::size_t run) const noexcept {
        return sounding(run) ? runs[run].data() : nullptr;
    }

private:
    std::uint32_t sounding_ = 0;
};

// What the staged block's sources and keys are known to hold.
struct StagedBlock {
    StagedSources& sources;
    StagedKeys& keys;
    StagedSilence<StagedSources> silent_sources;
    StagedSilence<StagedKeys> silent_keys;

    void new_block() noexcept {
        silent_sources.new_block();
        silent_keys.new_block();
    }
    std::array<const StereoFrame*, mixer::kSourceCount> source_runs() const noexcept {
        std::array<const StereoFrame*, mixer::kSourceCount> runs{};
        for (std::size_t source = 0; source < mixer::kSourceCount; ++source) {
            runs[source] = silent_sources.frames_of(sources, source);
        }
        return runs;
    }
};

// What a frame does before anything sounds: the commands that arrived meanwhile, the sampler patterns due to
// start, the steps with their triggers and the recorder's playback.
void run_frame_controls(EngineHandle& engine, const BlockSettings& settings, std::uint32_t frame,
                        std::size_t& command_budget) {
    check_render_fault(engine, frame);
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
                if (const std::optional<instruments::SamplerHit> hit = rack->tick_sequencer()) {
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
}

// How many of the frames after one whose controls just ran (at most `limit`) need no controls of their own:
// no channel's or sampler rack's step fires, no rack waits to start, the recorder is idle, and no test fault
// waits. Their commands wait for the next frame that runs its controls.
std::size_t quiet_frames_after(const EngineHandle& engine, std::size_t limit) noexcept {
    if (limit == 0 || !engine.render_side.skip_idle_parts || !engine.performance.idle() ||
        detail::armed_engine.load(std::memory_order_relaxed) == &engine) {
        return 0;
    }
    std::uint64_t quiet = limit;
    for (const ChannelSlot& slot : engine.channels) {
        quiet = std::min(quiet, slot.sequencer.quiet_ticks());
    }
    for (const auto& rack : engine.samplers) {
        if (rack) {
            quiet = std::min(quiet, rack->quiet_frames());
        }
    }
    return static_cast<std::size_t>(quiet);
}

// The controls of `frames` quiet frames at once: the sequencers and the sampler patterns move on, and the
// recorder, idle, takes the clock of the last of them.
void skip_quiet_frames(EngineHandle& engine, std::size_t frames) {
    if (frames == 0) {
        return;
    }
    for (ChannelSlot& slot : engine.channels) {
        slot.sequencer.skip_quiet_ticks(frames);
    }
    for (auto& rack : engine.samplers) {
        if (rack) {
            rack->skip_quiet_frames(frames);
        }
    }
    run_recorder(engine);
}

// One instrument channel over the run's frames onto its bus, its side-chain keys and its peak. A resting
// instrument adds nothing and its keys are 0, which is what its ticks would give; its gain, mute and pan
// glide on without being read.
void render_channel(EngineHandle& engine, const LfoRun& lfo, std::size_t channel,
                    std::span<const double> times, std::size_t first, std::size_t bus, StagedBlock& staged,
                    float& peak) {
    ChannelSlot& slot = engine.channels[channel];
    const std::size_t frames = times.size();
    const bool modulated = channel_modulated(engine, lfo, channel);
    if (engine.render_side.skip_idle_parts && !modulated && instrument_resting(*slot.instrument)) {
        dsp::advance(slot.gain, frames);
        dsp::advance(slot.mute_solo, frames);
        dsp::advance(slot.pan, frames);
        staged.silent_keys.rest(staged.keys, channel, first, frames);
        return;
    }
    staged.silent_sources.sound(staged.sources, bus, first + frames);
    staged.silent_keys.sound(staged.keys, channel, first);
    std::array<float, mixer::kBlockFrames> samples;
    if (modulated) {
        for (std::size_t i = 0; i < frames; ++i) {
            modulate_channel(engine, lfo, channel, i);
            samples[i] = tick_instrument(*slot.instrument, times[i]);
        }
    } else {
        tick_instrument_run(*slot.instrument, times, samples.data());
    }
    PanGains& gains = engine.render_side.channel_pan[channel];
    float* keys = staged.keys[channel].data() + first;
    StereoFrame* sources = staged.sources[bus].data() + first;
    for (std::size_t i = 0; i < frames; ++i) {
        const float gain = slot.gain.tick();
        const float factor = slot.mute_solo.tick();
        const float y = factor * (samples[i] * gain);
        keys[i] = y;
        const float pan = slot.pan.tick();
        if (pan != gains.position) {
            const float angle = (pan < 0.0f ? 0.0f : (pan > 1.0f ? 1.0f : pan)) * kHalfPi;
            gains = {pan, std::cos(angle), std::sin(angle)};
        }
        sources[i].left += y * gains.left;
        sources[i].right += y * gains.right;
        const float level = std::fabs(y);
        if (level > peak) {
            peak = level;
        }
    }
}

// A mono instrument over the run's frames, spread onto both sides of its graph source; nothing is ticked
// while it rests.
template <typename Instrument>
void render_mono(Instrument& instrument, bool resting, std::span<const double> times, StagedBlock& staged,
                 std::size_t first, std::size_t source) {
    if (resting) {
        staged.silent_sources.rest(staged.sources, source, first, times.size());
        return;
    }
    staged.silent_sources.sound(staged.sources, source, first);
    StereoFrame* frames = staged.sources[source].data() + first;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const float value = instrument.tick(times[i]) * kMonoSpread;
        frames[i] = {value, value};
    }
}

// Frames `first` … `first` + `frames` − 1 of the staged block after their controls ran: the LFOs and their
// routes, the instrument channels onto their buses, the chord synthesizer, the granulator, the loop mixer's
// frames and the sampler racks, into the frames' sources and keys; the engine's clock moves on by the run.
void render_run(EngineHandle& engine, const BlockSettings& settings, std::size_t first, std::size_t frames,
                std::array<float, kChannelCount>& peaks, StagedBlock& staged) {
    std::array<double, mixer::kBlockFrames> time_of;
    const double time_step = 1.0 / static_cast<double>(engine.sample_rate);
    for (std::size_t i = 0; i < frames; ++i) {
        time_of[i] = engine.time;
        engine.time += time_step;
    }
    const std::span<const double> times(time_of.data(), frames);

    LfoRun lfo;
    run_lfos(engine, settings.lfo_enabled, frames, lfo);

    // The drum bus (channels 0–3) and the bass bus (channel 4) gather the channels in order, from +0.
    staged.silent_sources.rest(staged.sources, 0, first, frames);
    staged.silent_sources.rest(staged.sources, 1, first, frames);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        render_channel(engine, lfo, channel, times, first, channel < 4 ? 0 : 1, staged, peaks[channel]);
    }

    const bool skip = engine.render_side.skip_idle_parts;
    const bool poly_resting = skip && engine.poly.resting();
    render_mono(engine.poly, poly_resting, times, staged, first, 2);
    if (poly_resting) {
        engine.poly.rest_until(times.back());
    }
    render_mono(engine.granulator, skip && engine.granulator.resting(), times, staged, first, 3);

    // The loop mixer's frames reach their source once its effects have run over the whole staged block.
    engine.mixer.stage_run(first, frames, engine.sample_rate, skip);
    for (std::size_t rack = 0; rack < kSamplerRackCount; ++rack) {
        const std::size_t source = mixer::kFirstSamplerSource + rack;
        if (!engine.samplers[rack]) {
            staged.silent_sources.rest(staged.sources, source, first, frames);
            continue;
        }
        staged.silent_sources.sound(staged.sources, source, first);
        StereoFrame* run = staged.sources[source].data() + first;
        for (std::size_t i = 0; i < frames; ++i) {
            run[i] = engine.samplers[rack]->tick();
        }
    }
}

// The master gain over a staged block; a settled gain is the same for every frame, so it is read once.
void apply_master_gain(SmoothedParam& master_gain, float* left, float* right, std::size_t frames) noexcept {
    if (master_gain.settled()) {
        const float master = master_gain.tick();
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] *= master;
            right[i] *= master;
        }
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const float master = master_gain.tick();
        left[i] *= master;
        right[i] *= master;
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
        check_render_fault(engine, 0, true);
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

    // One staged block: what every frame hands on to the mix, the loop mixer's output once its effects ran
    // over the block, and the master mix that the global effects then take as one block. Commands that
    // arrive while a block renders land at the next frame that runs its controls (for the effects: at their
    // next block of kBlockFrames).
    UnwrittenSources unwritten_sources;
    StagedSources& staged_sources = unwritten_sources.runs;
    StagedKeys staged_keys;
    StagedBlock staged{staged_sources, staged_keys, {}, {}};
    std::array<float, mixer::kBlockFrames> mixed_left;
    std::array<float, mixer::kBlockFrames> mixed_right;

    while (index < samples) {
        // An odd sample count ends with a frame of which only the left sample is written.
        const std::uint64_t frames_left = (samples - index + 1) / 2;
        const std::size_t block_frames =
            static_cast<std::size_t>(std::min<std::uint64_t>(frames_left, mixer::kBlockFrames));
        staged.new_block();
        for (std::size_t done = 0; done < block_frames;) {
            run_frame_controls(engine, settings, frame, command_budget);
            const std::size_t quiet = quiet_frames_after(engine, block_frames - done - 1);
            skip_quiet_frames(engine, quiet);
            render_run(engine, settings, done, quiet + 1, peaks, staged);
            done += quiet + 1;
            frame += static_cast<std::uint32_t>(quiet + 1);
        }
        // The loop mixer writes every frame of its source, unless none of its channels sounded.
        if (engine.mixer.finish_block(block_frames, staged_sources[kLoopSource].data())) {
            staged.silent_sources.sound(staged_sources, kLoopSource, 0);
        }
        engine.mixer_graph.mix_block(staged.source_runs(), block_frames, mixed_left.data(),
                                     mixed_right.data());
        apply_master_gain(engine.master_gain, mixed_left.data(), mixed_right.data(), block_frames);
        const float* sidechain_keys = is_instrument_channel(settings.sidechain)
                                          ? staged.silent_keys.frames_of(staged_keys, settings.sidechain)
                                          : nullptr;
        run_global_effects(engine, settings, sidechain_keys, mixed_left.data(), mixed_right.data(),
                           block_frames);
        const auto whole_pairs =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_frames, (samples - index) / 2));
        for (std::size_t i = 0; i < whole_pairs; ++i) {
            out[index + 2 * i] = mixed_left[i];
            out[index + 2 * i + 1] = mixed_right[i];
        }
        if (whole_pairs < block_frames) {
            out[index + 2 * whole_pairs] = mixed_left[whole_pairs];
        }
        index += 2 * block_frames;
    }
    check_render_fault(engine, frame, true);
}

}  // namespace velmo::engine
