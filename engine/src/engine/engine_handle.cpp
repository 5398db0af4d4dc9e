/*
 * Builds the engine's state and keeps tempo and swing in step across it. The constructor creates
 * five channel slots whose index doubles as the instrument kind, then copies their step patterns
 * to the control side and publishes a first beat. From then on sync_tempo_and_swing, called at the
 * start of a block, carries changes from the atomics to the sequencers, and tempo also to the LFOs
 * and the mixer.
 */
#include "engine/engine_handle.h"

#include <cassert>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace velmo::engine {
namespace {

// Indexed by channel. A slot passes the same index to make_instrument as its kind, so this order
// has to match the instrument kinds.
constexpr const char* kChannelNames[kChannelCount] = {"kick", "snare", "hihat", "tom", "bass"};

// Channel strips glide over 10 ms: quick enough to follow a fader, slow enough not to click.
constexpr float kChannelSmoothingMs = 10.0f;
// The master gain glides over 30 ms, like the effects' settings.
constexpr float kMasterSmoothingMs = 30.0f;

// Presets 0–3 of a kind's configuration, one per corner; every kind has those four.
template <std::size_t Index, typename Config>
BlendCorners corners_of() {
    std::array<Config, 4> configs{};
    for (std::uint32_t corner = 0; corner < configs.size(); ++corner) {
        configs[corner] = Config::preset(corner).value();
    }
    // The alternative is chosen by position, not by type, so the order of the alternatives must
    // match the kind numbers. The same holds for ChannelInstrument in make_instrument.
    return BlendCorners(std::in_place_index<Index>, configs);
}

// The granulator is built around a silent one-sample buffer until a source is loaded.
instruments::SharedSampleBuffer placeholder_grain_buffer() {
    constexpr float kSilence[1] = {0.0f};
    instruments::SampleBufferResult result = instruments::SampleBuffer::from_mono(kSilence, 44100.0f);
    // The granulator is initialised from this buffer, so a failure here ends the construction of
    // the whole engine.
    if (!result.ok()) {
        throw std::logic_error(
            "internal error: entered unreachable code: constant placeholder buffer is valid");
    }
    return result.buffer;
}

std::array<engine::Lfo, kLfoCount> default_lfos(float sample_rate) {
    std::array<engine::Lfo, kLfoCount> lfos;
    for (engine::Lfo& lfo : lfos) {
        // Starts at the same default tempo as the sequencers, the mixer graph and the delay.
        lfo = engine::Lfo::synced(4, kDefaultBpm, sample_rate);
    }
    return lfos;
}

}  // namespace

// The kind must be below kInstrumentKindCount. The assert checks that where asserts are enabled;
// elsewhere a larger number falls through to a bass. Each call allocates a new instrument.
std::unique_ptr<ChannelInstrument> make_instrument(std::uint32_t kind, float sample_rate) {
    assert(kind < kInstrumentKindCount);
    switch (kind) {
        case kKick:
            return std::make_unique<ChannelInstrument>(std::in_place_index<kKick>,
                                                       instruments::KickConfig::tight(), sample_rate);
        case kSnare:
            return std::make_unique<ChannelInstrument>(std::in_place_index<kSnare>,
                                                       instruments::SnareConfig::tight(), sample_rate);
        case kHiHat:
            return std::make_unique<ChannelInstrument>(std::in_place_index<kHiHat>,
                                                       instruments::HiHatConfig::short_preset(), sample_rate);
        case kTom:
            return std::make_unique<ChannelInstrument>(std::in_place_index<kTom>, sample_rate);
        case kBass:
        default:
            return std::make_unique<ChannelInstrument>(std::in_place_index<kBass>,
                                                       instruments::BassConfig::acid(), sample_rate);
    }
}

// Falls back to the bass just as make_instrument does, so a slot's corners and its instrument are
// of the same kind for any number.
BlendCorners make_corners(std::uint32_t kind) {
    assert(kind < kInstrumentKindCount);
    switch (kind) {
        case kKick:
            return corners_of<kKick, instruments::KickConfig>();
        case kSnare:
            return corners_of<kSnare, instruments::SnareConfig>();
        case kHiHat:
            return corners_of<kHiHat, instruments::HiHatConfig>();
        case kTom:
            return corners_of<kTom, instruments::TomConfig>();
        case kBass:
        default:
            return corners_of<kBass, instruments::BassConfig>();
    }
}

// Two members are built from others: control_instrument takes the address held by instrument, and
// control_corners copies corners. Members are initialised in declaration order, so instrument and
// corners must stay declared ahead of them. Pan starts at 0.5, the centre: the renderer turns it
// into an angle of π/4, whose cosine and sine are both about 0.707, giving equal sides.
ChannelSlot::ChannelSlot(std::uint32_t channel, float sample_rate)
    : sequencer(instruments::Sequencer::new_named(kChannelNames[channel], kDefaultBpm, sample_rate)),
      instrument(make_instrument(channel, sample_rate)),
      control_instrument(instrument.get()),
      gain(1.0f, 0.0f, 1.0f, sample_rate, kChannelSmoothingMs),
      mute_solo(1.0f, 0.0f, 1.0f, sample_rate, kChannelSmoothingMs),
      pan(0.5f, 0.0f, 1.0f, sample_rate, kChannelSmoothingMs),
      corner_presets{0, 1, 2, 3},
      corners(make_corners(channel)),
      control_corners(corners) {}

// Entries 0 to count − 1 are the live routes. A full list is left unchanged and gives false; ids
// are not compared, so a caller that needs them unique must see to it.
bool LfoRouteList::push(const LfoRoute& route) noexcept {
    if (count >= routes.size()) {
        return false;
    }
    routes[count++] = route;
    return true;
}

bool LfoRouteList::erase(std::uint32_t id) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        if (routes[i].id == id) {
            // Later routes move down one place, which keeps their order and leaves no gap: erasing
            // id 8 from 5, 8, 9 leaves 5, 9 with count 2. The old last entry stays in the array
            // beyond count.
            for (std::size_t j = i + 1; j < count; ++j) {
                routes[j - 1] = routes[j];
            }
            --count;
            return true;
        }
    }
    return false;
}

// Compares the requested values with those last applied, so a block without a change costs two
// loads and two comparisons. Tempo and swing are tracked separately, and a change to one does not
// resend the other.
void sync_tempo_and_swing(EngineHandle& engine) noexcept {
    RenderSideState& side = engine.render_side;
    const float bpm = engine.bpm.load(std::memory_order_relaxed);
    if (bpm != side.applied_bpm) {
        side.applied_bpm = bpm;
        for_each_clock(engine, [bpm](instruments::Sequencer& sequencer) { sequencer.set_tempo(bpm); });
        for (engine::Lfo& lfo : engine.lfos) {
            // Only the tempo is replaced; the phase is not reset here.
            lfo.tempo = bpm;
        }
        // Applied directly, ahead of the mixer's pending commands, which process_block applies
        // right after this function.
        engine.mixer.apply_command(mixer::SetBpm{bpm});
    }
    const float swing = engine.swing.load(std::memory_order_relaxed);
    if (swing != side.applied_swing) {
        side.applied_swing = swing;
        for_each_clock(engine, [swing](instruments::Sequencer& sequencer) { sequencer.set_swing(swing); });
    }
}

}  // namespace velmo::engine

// A further channel needs its own entry in this list as well as a name in kChannelNames.
// mixer_control is obtained from mixer, so mixer must stay declared before it. The LFO and global
// effect switches are value-initialised and therefore start off.
EngineHandle::EngineHandle(float rate)
    : channels{velmo::engine::ChannelSlot(0, rate), velmo::engine::ChannelSlot(1, rate),
               velmo::engine::ChannelSlot(2, rate), velmo::engine::ChannelSlot(3, rate),
               velmo::engine::ChannelSlot(4, rate)},
      mixer(rate),
      mixer_graph(velmo::mixer::MixerGraph::with_default_layout(rate, velmo::engine::kDefaultBpm)),
      render_host_time(velmo::engine::RenderHostTime{}),
      waveshaper(1.0f, 0.0f),
      feedback_waveshaper(rate),
      lfos(velmo::engine::default_lfos(rate)),
      poly(rate),
      granulator(velmo::engine::placeholder_grain_buffer(), rate),
      lfo_enabled{},
      master_gain(velmo::engine::kDefaultMasterGain, 0.0f, 2.0f, rate, velmo::engine::kMasterSmoothingMs),
      mixer_control(mixer.control()),
      delay(2, rate, velmo::engine::kDefaultBpm, 0.0f, 0.0f, 20000.0f),
      tilt(rate),
      saturation(rate, 0.3f, 0.4f, 0.5f),
      compressor(rate, -12.0f, 4.0f, 5.0f, 100.0f, 0.5f),
      spring_reverb(rate, 0.5f, 0.0f, 0.5f),
      plate_reverb(rate, 0.5f, 0.0f, 0.5f),
      error_callback(velmo::engine::ErrorCallbackBinding{}),
      lowpass(rate, 20000.0f, 0.0f),
      effect_order{7, 2, 0, 4, 1, 3, 8, 6, 9},
      sample_rate(rate),
      global_effect_enabled{},
      mailbox(velmo::engine::kCommandCapacity) {
    // Gives the control side its own copy of the steps, equal at the start to what the sequencers
    // hold.
    for (std::size_t channel = 0; channel < velmo::engine::kChannelCount; ++channel) {
        const auto steps = channels[channel].sequencer.steps();
        control_side.channel_steps[channel].assign(steps.begin(), steps.end());
    }
    // Done last, once the members exist, so that a beat is published before the first block has
    // run.
    velmo::engine::publish_beat(*this);
}
