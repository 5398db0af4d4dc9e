#pragma once

// The engine object behind the C interface's opaque handle: five instrument channels with step sequencers,
// the loop mixer, the named-track mixer graph, the chord synthesizer, the granulator, up to four sampler
// racks, eight LFOs with their routes, ten global effects, the performance recorder and the error state.
// One heap block per handle, built by velmo_engine_new and never moved (the loop mixer keeps pointers into
// itself).
//
// Threads. The render thread (velmo_engine_render) owns everything it walks. Control threads reach it in
// three ways:
// - single words (gains, pans, flags, tempo, swing, LFO settings, effect settings) are atomics, or smoothed
//   parameters whose targets are atomic; the render thread reads them at the start of a block or per frame;
// - anything of several words, and anything that replaces what the block walks, is an EngineCommand posted
//   into a lock-free queue that the render thread empties at the start of every block and before every
//   frame that runs its controls (each frame where a step fires, at least every 64 frames); objects a command
//   replaces ride back to the control side in the retire queue and are destroyed there, so the render thread
//   never allocates or frees;
// - the loop mixer only through mixer_control (its own command queue and published snapshot).
// Each family's control side (what it mirrors, how it numbers its edits, what it posts and what comes back)
// lives in its own engine/<family>_control file, as the mixer's does in mixer/mixer_control; the C face only
// checks arguments and calls it. Control threads take turns on the engine's own spin locks (control_side),
// never on a lock another engine shares.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dsp/smoother.h"
#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/effect_catalogue.h"
#include "effects/feedback_waveshaper.h"
#include "effects/lowpass.h"
#include "effects/plate_reverb.h"
#include "effects/saturation.h"
#include "effects/spring_reverb.h"
#include "effects/tilt.h"
#include "effects/waveshaper.h"
#include "engine/lfo.h"
#include "engine/mailbox.h"
#include "engine/recorder_hand_over.h"
#include "engine/sampler_hand_over.h"
#include "instruments/bass.h"
#include "instruments/granulator.h"
#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/poly_synth.h"
#include "instruments/sampler.h"
#include "instruments/sequencer.h"
#include "instruments/snare.h"
#include "instruments/tom.h"
#include "mixer/graph.h"
#include "mixer/loop_mixer.h"
#include "mixer/mixer_control.h"
#include "performance/recorder.h"
#include "realtime/bounded_queue.h"
#include "realtime/hand_over.h"
#include "realtime/seq_lock.h"
#include "realtime/spin_lock.h"
#include "velmo_engine.h"

namespace velmo::engine {

using dsp::SmoothedParam;

inline constexpr std::size_t kChannelCount = 5;
inline constexpr std::size_t kLfoCount = 8;
inline constexpr std::size_t kMaxLfoRoutes = 16;
inline constexpr std::size_t kMaxMidiEvents = 64;
// Which numbers name an instrument channel or an LFO. The C interface checks its arguments with them, once;
// the block asks the same of LFO route targets and the side-chain key, which are kept as given.
constexpr bool is_instrument_channel(std::uint64_t channel) noexcept {
    return channel < kChannelCount;
}
constexpr bool is_lfo(std::uint64_t lfo) noexcept {
    return lfo < kLfoCount;
}
// The master bus holds one effect of every id in the effect catalogue; all but the soft clipper, which always
// runs last, take part in the order.
inline constexpr std::size_t kGlobalEffectCount = effects::kEffectIdCount;
inline constexpr std::size_t kEffectOrderLength = kGlobalEffectCount - 1;

inline constexpr float kDefaultBpm = 120.0f;
inline constexpr float kDefaultSwing = 0.5f;
inline constexpr float kDefaultMasterGain = 0.25f;
// The compressor side-chain value that names no channel.
inline constexpr std::uint32_t kNoSidechain = 0xFFFFFFFFu;

inline constexpr std::array<std::uint32_t, kEffectOrderLength> kDefaultEffectOrder = {7, 2, 0, 4, 1,
                                                                                      3, 8, 6, 9};

// Instrument kind ids: 0 kick, 1 snare, 2 hi-hat, 3 tom, 4 bass (also the channels' numbers at creation).
enum InstrumentKind : std::uint32_t { kKick = 0, kSnare = 1, kHiHat = 2, kTom = 3, kBass = 4 };
inline constexpr std::uint32_t kInstrumentKindCount = 5;

// The sound source of a channel; the alternative's index is its kind id.
using ChannelInstrument = std::variant<instruments::KickDrum, instruments::SnareDrum, instruments::HiHat,
                                       instruments::Tom, instruments::BassSynth>;
// Four blend-pad corner configurations of one kind; the alternative's index is the kind id.
using BlendCorners =
    std::variant<std::array<instruments::KickConfig, 4>, std::array<instruments::SnareConfig, 4>,
                 std::array<instruments::HiHatConfig, 4>, std::array<instruments::TomConfig, 4>,
                 std::array<instruments::BassConfig, 4>>;

// A new instrument of a kind (below kInstrumentKindCount; the C interface checks it): preset 0 of the kind
// (the tom on its own defaults). Thread: control (allocates).
std::unique_ptr<ChannelInstrument> make_instrument(std::uint32_t kind, float sample_rate);
// The blend pad's starting corners for a kind (below kInstrumentKindCount): presets 0–3 in corners 0–3.
BlendCorners make_corners(std::uint32_t kind);

// One instrument channel.
struct ChannelSlot {
    // Thread: control (allocates).
    ChannelSlot(std::uint32_t channel, float sample_rate);
    ChannelSlot(const ChannelSlot&) = delete;
    ChannelSlot& operator=(const ChannelSlot&) = delete;

    // Render-owned.
    instruments::Sequencer sequencer;
    std::unique_ptr<ChannelInstrument> instrument;
    // The instrument as the control side last posted it: parameter calls write its (atomic) targets, so a
    // setting made just after a swap reaches the new instrument. Control threads only, under the control
    // side's instrument lock.
    ChannelInstrument* control_instrument = nullptr;
    std::optional<float> saved_pitch;
    // Targets from any thread; ticked by the render thread.
    SmoothedParam gain;
    SmoothedParam mute_solo;
    SmoothedParam pan;
    // The preset number each blend-pad corner holds (kept by the control side).
    std::array<std::atomic<std::uint32_t>, 4> corner_presets;
    // Render-owned; replaced through a command.
    BlendCorners corners;
    // The same corners as the control side last posted them, which blend positions are applied from at
    // once. Control threads only, under the control side's instrument lock.
    BlendCorners control_corners;
    std::atomic<float> blend_x{0.5f};
    std::atomic<float> blend_y{0.5f};
    // Raised once per block by the render thread (compare-and-swap), taken by the reader's exchange.
    std::atomic<float> peak{0.0f};
    std::atomic<float> trigger_velocity{1.0f};
    std::atomic<bool> blend_enabled{false};
    std::atomic<bool> mute{false};
    std::atomic<bool> solo{false};
    std::atomic<bool> trigger_pending{false};
};

// One route of an LFO to an instrument channel's parameter (its C-interface parameter index).
struct LfoRoute {
    std::uint32_t id = 0;
    std::uint32_t target = 0;  // 0–4: an instrument channel; other values are kept and do nothing
    std::uint32_t parameter = 0;
    float amount = 0.0f;
};

// Up to 16 routes of one LFO, inline so the render thread walks them without touching the heap.
struct LfoRouteList {
    std::array<LfoRoute, kMaxLfoRoutes> routes{};
    std::size_t count = 0;

    bool push(const LfoRoute& route) noexcept;
    // Removes the route with this id, keeping the order of the rest.
    bool erase(std::uint32_t id) noexcept;
    const LfoRoute* begin() const noexcept { return routes.data(); }
    const LfoRoute* end() const noexcept { return routes.data() + count; }
};

// The settings of an LFO that control threads write (the C interface only sets synced rates).
struct LfoSettings {
    std::atomic<std::uint32_t> timing{4};
    std::atomic<float> amount{1.0f};
    std::atomic<float> offset{0.0f};
};

// The trigger events of the last rendered block, handed to control threads without a lock: the block empties
// what nobody drained at its start and adds its own events; a drain on a control thread takes the oldest.
class MidiEventList {
public:
    // Thread: control (allocates).
    MidiEventList() : events_(kMaxMidiEvents) {}

    // False (the event dropped) when 64 events are held. Thread: render. Real-time safe.
    bool push(VelmoMidiEvent event) noexcept { return events_.try_push(event); }
    // Drops what the previous block left undrained. Thread: render. Real-time safe.
    void clear() noexcept {
        VelmoMidiEvent dropped{};
        for (std::size_t i = 0; i < kMaxMidiEvents && events_.try_pop(dropped); ++i) {
        }
    }
    // Moves up to `max` of the oldest events to `out`; the count moved. Thread: any control thread.
    std::size_t drain(VelmoMidiEvent* out, std::size_t max) noexcept {
        std::size_t taken = 0;
        while (taken < max && events_.try_pop(out[taken])) {
            ++taken;
        }
        return taken;
    }

private:
    realtime::BoundedQueue<VelmoMidiEvent> events_;
};

// The host time of the block about to be rendered.
struct RenderHostTime {
    std::uint64_t host_time = 0;
    double ticks_per_frame = 0.0;
    bool present = false;
};

// A start scheduled at a host time.
struct PendingStart {
    std::uint64_t host_time = 0;
    double beat = 0.0;
};

struct ErrorCallbackBinding {
    VelmoErrorCallback callback = nullptr;
    void* context = nullptr;
};

// A channel's equal-power pan gains for the pan position they were computed at.
struct PanGains {
    float position = -1.0f;
    float left = 0.0f;
    float right = 0.0f;
};

// The control side's own record of the structure it has posted (so calls answer at once, without reading what
// the block walks). Control threads take its locks among themselves; the render thread never does.
struct ControlSideState {
    // Around the records below (and the samplers' and the recorder's records) and the post that matches
    // each change, so records and posted edits stay in the same order across control threads.
    realtime::SpinLock lock;
    // Around each instrument channel's posted instrument and corners (ChannelSlot::control_instrument and
    // control_corners): a parameter call on one control thread never writes into an instrument that a swap on
    // another has just released.
    realtime::SpinLock instrument_lock;
    std::array<LfoRouteList, kLfoCount> lfo_routes{};
    std::array<std::uint32_t, kLfoCount> next_lfo_route_id{};
    // The granulator's source as last posted.
    std::uint32_t grain_source_frames = 1;
    float grain_source_rate = 44100.0f;
    // Each instrument channel's steps.
    std::array<std::vector<instruments::SequencerStep>, kChannelCount> channel_steps;
};

// What only the render thread (or an offline render on the caller's thread) reads and writes.
struct RenderSideState {
    // Recomputed only when a pan moves: a resting pan costs no cosine and sine per frame.
    std::array<PanGains, kChannelCount> channel_pan{};
    std::array<std::uint32_t, kEffectOrderLength> effect_order = kDefaultEffectOrder;
    float applied_bpm = kDefaultBpm;
    float applied_swing = kDefaultSwing;
    // The last render host time read whole, used when a read overlaps the host's write.
    RenderHostTime host_time{};
    // Whether a block leaves alone what cannot sound (resting instruments, the chord synthesizer and the
    // granulator while silent) and takes the frames in which no step fires and the recorder has nothing to
    // do as one run. Either way every sample comes out the same; tests switch it off to render the reference
    // frame by frame with every part ticked.
    bool skip_idle_parts = true;
};

}  // namespace velmo::engine

// The engine object. Fields in the order of the engine's data model; cross-thread plumbing follows them.
struct EngineHandle {
    // Thread: control. Throws what building a part throws (std::bad_alloc, std::invalid_argument).
    explicit EngineHandle(float sample_rate);
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;

    std::array<velmo::engine::ChannelSlot, velmo::engine::kChannelCount> channels;
    velmo::mixer::Mixer mixer;
    velmo::mixer::MixerGraph mixer_graph;
    velmo::realtime::SeqLock<velmo::engine::RenderHostTime> render_host_time;
    std::optional<velmo::engine::PendingStart> pending_start;
    velmo::performance::PerformanceRecorder performance;
    std::array<std::unique_ptr<velmo::instruments::SamplerRack>, velmo::engine::kSamplerRackCount> samplers;
    velmo::effects::Waveshaper waveshaper;
    velmo::effects::FeedbackWaveshaper feedback_waveshaper;
    std::array<velmo::engine::Lfo, velmo::engine::kLfoCount> lfos;
    std::array<velmo::engine::LfoRouteList, velmo::engine::kLfoCount> lfo_routes;
    velmo::engine::MidiEventList midi_events;
    velmo::instruments::PolySynth poly;
    velmo::instruments::Granulator granulator;
    std::array<std::atomic<bool>, velmo::engine::kLfoCount> lfo_enabled;
    velmo::engine::SmoothedParam master_gain;
    velmo::mixer::MixerControl mixer_control;
    velmo::effects::DelayEffect delay;
    velmo::effects::TiltFilterEffect tilt;
    velmo::effects::TubeSaturation saturation;
    velmo::effects::TubeCompressor compressor;
    velmo::effects::SpringReverbEffect spring_reverb;
    velmo::effects::PlateReverbEffect plate_reverb;
    std::atomic<float> soft_clip_gain{1.0f};
    std::atomic<float> soft_clip_drive{1.0f};
    double time = 0.0;
    // Written once by the render thread before has_error is raised; read only after has_error is seen.
    std::string error_message;
    velmo::realtime::SeqLock<velmo::engine::ErrorCallbackBinding> error_callback;
    velmo::effects::LowpassFilterEffect lowpass;
    std::atomic<std::uint32_t> compressor_sidechain{velmo::engine::kNoSidechain};
    // The global effects' order as the control side last posted it (the block keeps its own copy).
    std::array<std::atomic<std::uint32_t>, velmo::engine::kEffectOrderLength> effect_order;
    const float sample_rate;
    std::atomic<float> bpm{velmo::engine::kDefaultBpm};
    std::atomic<float> swing{velmo::engine::kDefaultSwing};
    std::array<std::atomic<bool>, velmo::engine::kGlobalEffectCount> global_effect_enabled;
    std::atomic<bool> sequencer_triggers_enabled{true};
    std::atomic<bool> link_enabled{false};
    std::atomic<bool> has_error{false};

    std::array<velmo::engine::LfoSettings, velmo::engine::kLfoCount> lfo_settings;
    // Commands on their way to the render thread, and the objects they bring back.
    velmo::realtime::HandOver<velmo::engine::EngineCommand, velmo::realtime::OwnedObject> mailbox;
    // Channel 0's sequencer position in beats, as of the end of the last rendered block.
    std::atomic<double> published_beat{0.0};
    velmo::engine::RenderSideState render_side;
    // Each instrument channel's sequencer position as of the end of the last rendered block.
    std::array<velmo::realtime::SeqLock<velmo::instruments::SequencerPosition>, velmo::engine::kChannelCount>
        published_positions;
    // The granulator's sounding grains as of the end of the last rendered block.
    std::atomic<std::uint32_t> published_active_grains{0};
    // Each LFO's phase as of the end of the last rendered block.
    std::array<std::atomic<float>, velmo::engine::kLfoCount> published_lfo_phase{};
    velmo::engine::ControlSideState control_side;
    // The sampler racks' and the recorder's control-side records and published state.
    velmo::engine::SamplerHandOver sampler_hand_over;
    velmo::engine::RecorderHandOver recorder_hand_over;
};

namespace velmo::engine {

// The lowest sample rate at which every part of the engine can exist (the tilt filter's range is
// 20 Hz … 0.45 × rate).
inline constexpr float kMinSampleRate = 20.0f / 0.45f;
// The highest engine rate: far above any audio interface's, and low enough that the buffers sized by the rate
// (delay lines, reverbs, the loop stretchers) stay within a few hundred megabytes.
inline constexpr float kMaxSampleRate = 768000.0f;
// The rates a buffer handed to the engine may declare (loops, swaps, clips, sampler slots, the granulator's
// source). Beyond them the time-stretcher's and the resamplers' steps per output frame grow without use.
inline constexpr float kMinBufferSampleRate = 1000.0f;
inline constexpr float kMaxBufferSampleRate = 768000.0f;

// Whether a buffer's declared rate is one the engine accepts: finite and within the two bounds above.
inline bool buffer_rate_accepted(float sample_rate) noexcept {
    return sample_rate >= kMinBufferSampleRate && sample_rate <= kMaxBufferSampleRate;
}

// Render side, at the start of a block: tempo and swing changes reach the sequencers, the LFOs and the loop
// mixer. Thread: render. Real-time safe.
void sync_tempo_and_swing(EngineHandle& engine) noexcept;
// Every sequencer of the clock set: the five channel sequencers in channel order, then those of the present
// sampler racks in rack order. Thread: render.
template <typename Visit>
void for_each_clock(EngineHandle& engine, Visit&& visit) {
    for (ChannelSlot& channel : engine.channels) {
        visit(channel.sequencer);
    }
    for (auto& rack : engine.samplers) {
        if (rack) {
            visit(rack->sequencer());
        }
    }
}

// Publishes channel 0's beat position and every channel's sequencer position for control-side readers.
// Thread: render.
inline void publish_beat(EngineHandle& engine) noexcept {
    engine.published_beat.store(engine.channels[0].sequencer.beat_position(), std::memory_order_relaxed);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        engine.published_positions[channel].store(engine.channels[channel].sequencer.position());
    }
}

}  // namespace velmo::engine
