/*
 * Carries a step or hit through to the voice held in a channel's instrument variant, visiting it
 * so that the call reaches the concrete type. A step first blends the corner configurations into
 * the instrument, then applies or undoes its note, then triggers the voice and queues a MIDI
 * event. The pitch that a note displaces stays in the channel slot between steps. Ticking, resting
 * and snapping are thin visits of the same variant.
 */
#include "engine/step_notes.h"

#include <cmath>
#include <optional>

#include "dsp/blendable.h"
#include "engine/overloaded.h"

namespace velmo::engine {
namespace {

using instruments::BassSynth;
using instruments::KickDrum;
using instruments::Tom;

// Pitch ranges that a step's MIDI note maps onto.
constexpr float kKickLowHz = 30.0f;
constexpr float kKickHighHz = 120.0f;
constexpr float kTomLowHz = 40.0f;
constexpr float kTomHighHz = 600.0f;
constexpr float kBassLowHz = 30.0f;
constexpr float kBassHighHz = 200.0f;

// The position of a note's frequency within a pitch range, 0…1.
float note_position(std::uint8_t note, float low, float high) {
    // Equal temperament around note 69 at 440 Hz, so 12 notes double the frequency. Note 36 gives
    // about 65.4 Hz, which on the kick's range is (65.4 − 30) / 90, about 0.39.
    const float frequency = 440.0f * std::pow(2.0f, (static_cast<float>(note) - 69.0f) / 12.0f);
    // Notes outside the range stick to its ends: on the kick, note 22 and below give 0, note 47
    // and above give 1.
    return std::fmin(std::fmax((frequency - low) / (high - low), 0.0f), 1.0f);
}

// A step's note retunes the kick, tom and bass for this and the following steps until a step without a note
// puts their own pitch back.
void apply_step_note(ChannelSlot& slot, std::optional<std::uint8_t> note) {
    ChannelInstrument& instrument = *slot.instrument;
    if (note) {
        std::visit(
            Overloaded{
                [&](KickDrum& kick) {
                    // Saved only by the first note of a run. A second note would otherwise store
                    // the first note's pitch as the instrument's own.
                    if (!slot.saved_pitch) {
                        slot.saved_pitch = kick.params()[instruments::KickParam::frequency].current();
                    }
                    kick.set_frequency(note_position(*note, kKickLowHz, kKickHighHz));
                    // Jumps to the new pitch at once, so the hit that follows doesn't glide there
                    // from the old one.
                    kick.snap_params();
                },
                [&](Tom& tom) {
                    if (!slot.saved_pitch) {
                        slot.saved_pitch = tom.tune();
                    }
                    // Tune runs from 0 to 100 rather than 0 to 1: note 45 is 110 Hz, (110 − 40) /
                    // 560 = 0.125, so tune 12.5.
                    tom.set_tune(std::fmin(
                        std::fmax(note_position(*note, kTomLowHz, kTomHighHz) * 100.0f, 0.0f), 100.0f));
                },
                [&](BassSynth& bass) {
                    if (!slot.saved_pitch) {
                        slot.saved_pitch = bass.params()[instruments::kBassFrequency].current();
                    }
                    bass.set_frequency(note_position(*note, kBassLowHz, kBassHighHz));
                    bass.snap_params();
                },
                [](auto&) {},
            },
            instrument);
        return;
    }
    // Empty when no note has retuned the instrument since the last restore, and for the kinds that
    // ignore notes, so their steps end here.
    if (!slot.saved_pitch) {
        return;
    }
    const float saved = *slot.saved_pitch;
    // Emptied so that the next note saves the pitch afresh.
    slot.saved_pitch.reset();
    std::visit(Overloaded{
                   [&](KickDrum& kick) {
                       kick.set_frequency(saved);
                       kick.snap_params();
                   },
                   [&](Tom& tom) { tom.set_tune(std::fmin(std::fmax(saved, 0.0f), 100.0f)); },
                   [&](BassSynth& bass) {
                       bass.set_frequency(saved);
                       bass.snap_params();
                   },
                   [](auto&) {},
               },
               instrument);
}

}  // namespace

void trigger_instrument(ChannelInstrument& instrument, double time, float velocity) {
    std::visit([&](auto& voice) { voice.trigger_with_velocity(time, velocity); }, instrument);
}

float tick_instrument(ChannelInstrument& instrument, double time) {
    return std::visit([&](auto& voice) { return voice.tick(time); }, instrument);
}

// The variant is visited once for the whole run, not once per sample. `out` needs room for
// times.size() samples; an empty span writes nothing.
void tick_instrument_run(ChannelInstrument& instrument, std::span<const double> times, float* out) {
    std::visit(
        [&](auto& voice) {
            for (std::size_t i = 0; i < times.size(); ++i) {
                out[i] = voice.tick(times[i]);
            }
        },
        instrument);
}

bool instrument_resting(const ChannelInstrument& instrument) noexcept {
    return std::visit([](const auto& voice) { return voice.resting(); }, instrument);
}

// The order matters: the note comes after the blend, so its pitch wins over one the blend sets,
// and the trigger comes last, so the hit sounds with both in place.
void handle_step(EngineHandle& engine, std::size_t channel, const instruments::SequencerTrigger& step,
                 std::uint32_t frame) {
    ChannelSlot& slot = engine.channels[channel];
    ChannelInstrument& instrument = *slot.instrument;
    // A step without its own blend follows the channel's pad position, and only while the pad is
    // enabled; otherwise the settings stay as they are.
    if (!step.blend) {
        if (slot.blend_enabled.load(std::memory_order_relaxed)) {
            apply_blend(slot.corners, instrument, slot.blend_x.load(std::memory_order_relaxed),
                        slot.blend_y.load(std::memory_order_relaxed));
            snap_instrument(instrument);
        }
    } else {
        // A step's own blend applies whether or not the pad is enabled.
        apply_blend(slot.corners, instrument, step.blend->x, step.blend->y);
        snap_instrument(instrument);
    }
    apply_step_note(slot, step.note);
    trigger_instrument(instrument, engine.time, step.velocity);
    engine.midi_events.push(VelmoMidiEvent{static_cast<std::uint32_t>(channel), step.velocity, frame});
}

// The exact Tom overload beats the generic one, which would not compile for a voice without
// snap_params.
void snap_instrument(ChannelInstrument& instrument) {
    std::visit(Overloaded{[](Tom&) {}, [](auto& voice) { voice.snap_params(); }}, instrument);
}

namespace {

// Each voice's configuration type: the corners of its kind hold four of them.
template <typename Voice>
struct ConfigOf;
// The primary template has no definition, so a new instrument kind fails to compile in blend_into
// until it gets a specialisation here.
template <>
struct ConfigOf<instruments::KickDrum> {
    using type = std::array<instruments::KickConfig, 4>;
};
template <>
struct ConfigOf<instruments::SnareDrum> {
    using type = std::array<instruments::SnareConfig, 4>;
};
template <>
struct ConfigOf<instruments::HiHat> {
    using type = std::array<instruments::HiHatConfig, 4>;
};
template <>
struct ConfigOf<instruments::Tom> {
    using type = std::array<instruments::TomConfig, 4>;
};
template <>
struct ConfigOf<instruments::BassSynth> {
    using type = std::array<instruments::BassConfig, 4>;
};

// The corners blended at (x, y) handed to `set(voice, config)`; nothing when the kinds differ.
template <typename Set>
void blend_into(const BlendCorners& corners, ChannelInstrument& instrument, float x, float y, Set&& set) {
    // Comparing indices works because both variants list the kinds in the same order; the std::get
    // below throws if they ever disagree.
    if (corners.index() != instrument.index()) {
        return;
    }
    std::visit(
        [&](auto& voice) {
            using Voice = std::decay_t<decltype(voice)>;
            const auto& configs = std::get<typename ConfigOf<Voice>::type>(corners);
            set(voice, dsp::blend_corners(configs, x, y));
        },
        instrument);
}

}  // namespace

void apply_blend(const BlendCorners& corners, ChannelInstrument& instrument, float x, float y) {
    blend_into(corners, instrument, x, y, [](auto& voice, const auto& config) { voice.set_config(config); });
}

void apply_blend_settings(const BlendCorners& corners, ChannelInstrument& instrument, float x, float y) {
    blend_into(corners, instrument, x, y, [](auto& voice, const auto& config) {
        // Chosen at compile time for each voice type: one without set_settings takes the whole
        // configuration instead.
        if constexpr (requires { voice.set_settings(config); }) {
            voice.set_settings(config);
        } else {
            voice.set_config(config);
        }
    });
}

}  // namespace velmo::engine
