// Instrument channels: the instrument kind, parameters by index, tuning, gain, pan, mute, solo, manual
// triggers and peak meters. Strip settings, triggers and peaks are single words; the instruments' control
// side (the instrument each channel last had posted, new instruments handed to the block) is
// engine/instrument_control.

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/instrument_control.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
constexpr float kDefaultTuning = 0.5f;

void set_kind_param(EngineHandle* handle, std::uint32_t kind, std::uint32_t param, float value) noexcept {
    with_engine_void(handle, [&](EngineHandle& engine) { set_kind_parameter(engine, kind, param, value); });
}

float get_kind_param(const EngineHandle* handle, std::uint32_t kind, std::uint32_t param) noexcept {
    return with_engine(handle, kNoValue, [&](EngineHandle& engine) {
        return kind_parameter(engine, kind, param).value_or(kNoValue);
    });
}

void trigger(EngineHandle* handle, std::uint32_t channel, float velocity) noexcept {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            trigger_channel(*slot, clamp_unit(velocity));
        }
    });
}

}  // namespace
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
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        return is_instrument_channel(channel) ? static_cast<int32_t>(instrument_kind(engine, channel))
                                              : int32_t{-1};
    });
}

void velmo_engine_set_channel_instrument_type(EngineHandle* handle, uint32_t channel, uint32_t kind) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel) && kind < kInstrumentKindCount) {
            set_instrument_kind(engine, channel, kind);
        }
    });
}

void velmo_engine_set_channel_param(EngineHandle* handle, uint32_t channel, uint32_t param, float value) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel)) {
            set_instrument_parameter(engine, channel, param, value);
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
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel)) {
            set_instrument_tuning(engine, channel, value);
        }
    });
}

float velmo_engine_get_channel_tuning(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, kDefaultTuning, [&](EngineHandle& engine) {
        return is_instrument_channel(channel) ? instrument_tuning(engine, channel) : kDefaultTuning;
    });
}

void velmo_engine_load_bass_preset(EngineHandle* handle, uint32_t preset) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        // The preset number is checked here, by the presets themselves: 0–3 name one.
        if (const std::optional<velmo::instruments::BassConfig> config =
                velmo::instruments::BassConfig::preset(preset)) {
            load_bass_preset(engine, *config);
        }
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
