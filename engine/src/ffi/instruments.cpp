// Instrument channels: the instrument kind, parameters by index, tuning, gain, pan, mute, solo, manual
// triggers and peak meters.
//
// Parameter, strip, trigger and peak calls write single words (smoothed-parameter targets, atomics) while the
// render thread plays. A new instrument is built here and posted; the block swaps it in at its start and the
// old one comes back to be destroyed on a control thread. Control threads reach the instrument they last
// posted (under the instrument swap mutex, among themselves only), so parameter calls never wait for a block.

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "engine/step_notes.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
constexpr float kDefaultTuning = 0.5f;

// Runs body(engine) with the instrument swap mutex held.
template <typename Result, typename Body>
Result with_instruments(const EngineHandle* handle, Result fallback, Body&& body) noexcept {
    return with_engine(handle, fallback, [&](EngineHandle& engine) -> Result {
        const std::lock_guard<std::mutex> swap_guard(instrument_swap_mutex());
        return body(engine);
    });
}

template <typename Body>
void with_instruments_void(const EngineHandle* handle, Body&& body) noexcept {
    with_engine_void(handle, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> swap_guard(instrument_swap_mutex());
        body(engine);
    });
}

// The first channel (lowest number) whose instrument is of `kind`.
ChannelSlot* first_of_kind(EngineHandle& engine, std::uint32_t kind) noexcept {
    for (ChannelSlot& slot : engine.channels) {
        if (slot.control_instrument->index() == kind) {
            return &slot;
        }
    }
    return nullptr;
}

// Sets a parameter by the C interface's index; each voice clamps as its table says (snare filter mode,
// tom percentages); an index beyond the kind's count does nothing.
void set_parameter(ChannelInstrument& instrument, std::uint32_t index, float value) {
    std::visit([&](auto& voice) { voice.set_parameter(index, value); }, instrument);
}

// The parameter's setting (target, the tom's stored value / 100, the snare's filter mode); none beyond the
// count. The bass has no reader at the interface.
std::optional<float> parameter(const ChannelInstrument& instrument, std::uint32_t index) {
    return std::visit(
        [&](const auto& voice) -> std::optional<float> {
            if constexpr (requires { voice.parameter(std::size_t{}); }) {
                return voice.parameter(index);
            } else {
                return std::nullopt;
            }
        },
        instrument);
}

std::uint32_t tuning_index(const ChannelInstrument& instrument) {
    switch (instrument.index()) {
        case kKick:
            return 7;
        case kSnare:
            return 19;
        case kHiHat:
            return 5;
        case kTom:
            return 8;
        default:
            return 15;
    }
}

// The tuning as the instrument plays it now: the smoothed value (the tom's stored value).
float current_tuning(const ChannelInstrument& instrument) {
    using instruments::Tom;
    return std::visit(
        [](const auto& voice) -> float {
            using Voice = std::decay_t<decltype(voice)>;
            if constexpr (std::is_same_v<Voice, Tom>) {
                return voice.tuning_value();
            } else if constexpr (std::is_same_v<Voice, instruments::BassSynth>) {
                return voice.params().values[instruments::kBassTuning].current();
            } else if constexpr (std::is_same_v<Voice, instruments::KickDrum>) {
                return voice.params()[instruments::KickParam::tuning].current();
            } else if constexpr (std::is_same_v<Voice, instruments::SnareDrum>) {
                return voice.params()[instruments::SnareParam::tuning].current();
            } else {
                return voice.params()[instruments::HiHatParam::tuning].current();
            }
        },
        instrument);
}

void set_kind_param(EngineHandle* handle, std::uint32_t kind, std::uint32_t param, float value) noexcept {
    with_instruments_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = first_of_kind(engine, kind)) {
            set_parameter(*slot->control_instrument, param, value);
        }
    });
}

float get_kind_param(const EngineHandle* handle, std::uint32_t kind, std::uint32_t param) noexcept {
    return with_instruments(handle, kNoValue, [&](EngineHandle& engine) {
        const ChannelSlot* slot = first_of_kind(engine, kind);
        if (slot == nullptr) {
            return kNoValue;
        }
        return parameter(*slot->control_instrument, param).value_or(kNoValue);
    });
}

void trigger(EngineHandle* handle, std::uint32_t channel, float velocity) noexcept {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            // The velocity first: the render thread reads it after taking the flag.
            slot->trigger_velocity.store(clamp_unit(velocity), std::memory_order_relaxed);
            slot->trigger_pending.store(true, std::memory_order_release);
        }
    });
}

}  // namespace

std::mutex& instrument_swap_mutex() noexcept {
    static std::mutex mutex;
    return mutex;
}

}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

uint32_t velmo_engine_instrument_count(void) {
    return static_cast<uint32_t>(kChannelCount);
}

uint32_t velmo_engine_kick_param_count(void) {
    return velmo::instruments::KickDrum::kParameterCount;
}

uint32_t velmo_engine_snare_param_count(void) {
    return velmo::instruments::SnareDrum::kParameterCount;
}

uint32_t velmo_engine_hihat_param_count(void) {
    return velmo::instruments::HiHat::kParameterCount;
}

uint32_t velmo_engine_tom_param_count(void) {
    return velmo::instruments::Tom::kParameterCount;
}

int32_t velmo_engine_get_channel_instrument_type(const EngineHandle* handle, uint32_t channel) {
    return with_instruments(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? int32_t{-1} : static_cast<int32_t>(slot->control_instrument->index());
    });
}

void velmo_engine_set_channel_instrument_type(EngineHandle* handle, uint32_t channel, uint32_t kind) {
    with_instruments_void(handle, [&](EngineHandle& engine) {
        ChannelSlot* slot = instrument_slot(engine, channel);
        if (slot == nullptr || kind >= kInstrumentKindCount || slot->control_instrument->index() == kind) {
            return;
        }
        // Built here and swapped in by the block at its start; the replaced ones come back in the edit and
        // are destroyed on a control thread.
        std::unique_ptr<ChannelInstrument> instrument = make_instrument(kind, engine.sample_rate);
        BlendCorners corners = make_corners(kind);
        // Not yet playing, so the pad's position is applied to it here.
        if (slot->blend_enabled.load(std::memory_order_relaxed)) {
            apply_blend(corners, *instrument, slot->blend_x.load(std::memory_order_relaxed),
                        slot->blend_y.load(std::memory_order_relaxed));
        }
        ChannelInstrument* const posted = instrument.get();
        const BlendCorners posted_corners = corners;
        const bool swapped =
            post_edit(engine, [channel, instrument = std::move(instrument),
                               corners = std::move(corners)](EngineHandle& target) mutable noexcept {
                ChannelSlot& live = target.channels[channel];
                live.instrument.swap(instrument);
                std::swap(live.corners, corners);
            });
        if (!swapped) {
            return;
        }
        slot->control_instrument = posted;
        start_corners_over(*slot, posted_corners);
    });
}

void velmo_engine_set_channel_param(EngineHandle* handle, uint32_t channel, uint32_t param, float value) {
    with_instruments_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            set_parameter(*slot->control_instrument, param, value);
        }
    });
}

void velmo_engine_set_kick_param(EngineHandle* handle, uint32_t param, float value) {
    set_kind_param(handle, kKick, param, value);
}

void velmo_engine_set_snare_param(EngineHandle* handle, uint32_t param, float value) {
    set_kind_param(handle, kSnare, param, value);
}

void velmo_engine_set_hihat_param(EngineHandle* handle, uint32_t param, float value) {
    set_kind_param(handle, kHiHat, param, value);
}

void velmo_engine_set_tom_param(EngineHandle* handle, uint32_t param, float value) {
    set_kind_param(handle, kTom, param, value);
}

void velmo_engine_set_bass_param(EngineHandle* handle, uint32_t param, float value) {
    set_kind_param(handle, kBass, param, value);
}

float velmo_engine_get_kick_param(const EngineHandle* handle, uint32_t param) {
    return get_kind_param(handle, kKick, param);
}

float velmo_engine_get_snare_param(const EngineHandle* handle, uint32_t param) {
    return get_kind_param(handle, kSnare, param);
}

float velmo_engine_get_hihat_param(const EngineHandle* handle, uint32_t param) {
    return get_kind_param(handle, kHiHat, param);
}

float velmo_engine_get_tom_param(const EngineHandle* handle, uint32_t param) {
    return get_kind_param(handle, kTom, param);
}

void velmo_engine_set_channel_tuning(EngineHandle* handle, uint32_t channel, float value) {
    with_instruments_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            set_parameter(*slot->control_instrument, tuning_index(*slot->control_instrument), value);
        }
    });
}

float velmo_engine_get_channel_tuning(const EngineHandle* handle, uint32_t channel) {
    return with_instruments(handle, kDefaultTuning, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? kDefaultTuning : current_tuning(*slot->control_instrument);
    });
}

void velmo_engine_load_bass_preset(EngineHandle* handle, uint32_t preset) {
    with_instruments_void(handle, [&](EngineHandle& engine) {
        // The preset number is checked here, by the presets themselves: 0–3 name one.
        const std::optional<velmo::instruments::BassConfig> config =
            velmo::instruments::BassConfig::preset(preset);
        ChannelSlot* slot = first_of_kind(engine, kBass);
        if (slot == nullptr || !config) {
            return;
        }
        const auto channel = static_cast<std::size_t>(slot - engine.channels.data());
        post_edit(engine, [channel, config = *config](EngineHandle& target) noexcept {
            // Edits land in order, so the channel still holds the bass the control side saw.
            std::get<kBass>(*target.channels[channel].instrument).set_config(config);
        });
    });
}

void velmo_engine_set_instrument_gain(EngineHandle* handle, uint32_t channel, float gain) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            slot->gain.set_target(gain);
        }
    });
}

float velmo_engine_get_instrument_gain(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, 1.0f, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? 1.0f : slot->gain.target();
    });
}

void velmo_engine_set_instrument_pan(EngineHandle* handle, uint32_t channel, float pan) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            slot->pan.set_target(pan);
        }
    });
}

float velmo_engine_get_instrument_pan(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, 0.5f, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? 0.5f : slot->pan.target();
    });
}

void velmo_engine_set_instrument_mute(EngineHandle* handle, uint32_t channel, bool muted) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            slot->mute.store(muted, std::memory_order_relaxed);
        }
    });
}

bool velmo_engine_get_instrument_mute(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot != nullptr && slot->mute.load(std::memory_order_relaxed);
    });
}

void velmo_engine_set_instrument_solo(EngineHandle* handle, uint32_t channel, bool soloed) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            slot->solo.store(soloed, std::memory_order_relaxed);
        }
    });
}

bool velmo_engine_get_instrument_solo(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot != nullptr && slot->solo.load(std::memory_order_relaxed);
    });
}

void velmo_engine_trigger_channel(EngineHandle* handle, uint32_t channel) {
    trigger(handle, channel, 1.0f);
}

void velmo_engine_trigger_instrument(EngineHandle* handle, uint32_t channel) {
    trigger(handle, channel, 1.0f);
}

void velmo_engine_trigger_channel_with_velocity(EngineHandle* handle, uint32_t channel, float velocity) {
    trigger(handle, channel, velocity);
}

void velmo_engine_trigger_instrument_with_velocity(EngineHandle* handle, uint32_t channel, float velocity) {
    trigger(handle, channel, velocity);
}

void velmo_engine_trigger_kick(EngineHandle* handle) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        // The velocity of the last trigger stays.
        engine.channels[0].trigger_pending.store(true, std::memory_order_release);
    });
}

void velmo_engine_get_channel_peaks(EngineHandle* handle, float* out, uint32_t count) {
    if (out == nullptr || count == 0) {
        return;
    }
    with_engine_void(handle, [&](EngineHandle& engine) {
        const std::size_t channels = std::min<std::size_t>(count, kChannelCount);
        for (std::size_t channel = 0; channel < channels; ++channel) {
            out[channel] = engine.channels[channel].peak.exchange(0.0f, std::memory_order_acq_rel);
        }
    });
}

}  // extern "C"
