// The global effects on the master bus: their order, switches and parameters, the compressor's side-chain
// key and the master gain. Switches, parameters, the key and the gain are single words the block reads; a
// new order also clears the effects' processing state, which the block owns, so it is posted for the block
// to take at its start.

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/numeric.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

// The delay's timing table has nine entries (0–8).
constexpr std::uint32_t kMaxDelayTiming = 8;
constexpr float kMinSoftClipThreshold = 0.001f;
constexpr float kNoParameter = -1.0f;

bool reorderable(std::uint32_t id) noexcept {
    return id < kGlobalEffectCount && id != kSoftClipper;
}

// Filter, oversampler, delay-line, envelope and reverb memories back to silence; settings stay.
void clear_processing_state(EngineHandle& engine) noexcept {
    engine.lowpass.reset();
    engine.tilt.reset();
    engine.saturation.reset();
    engine.compressor.reset();
    engine.delay.reset();
    engine.spring_reverb.reset();
    engine.plate_reverb.reset();
}

// Posts a new order, which also clears the effects' processing state as the block takes it, and once posted
// records it as the control side's copy; false (nothing changed) when the mailbox is full. The caller holds
// the control side's mutex, so orders land in the sequence they were made.
bool post_order(EngineHandle& engine, const std::array<std::uint32_t, kEffectOrderLength>& order) {
    const bool posted = post_edit(engine, [order](EngineHandle& target) noexcept {
        target.render_side.effect_order = order;
        clear_processing_state(target);
    });
    if (!posted) {
        return false;
    }
    for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
        engine.effect_order[i].store(order[i], std::memory_order_relaxed);
    }
    return true;
}

std::array<std::uint32_t, kEffectOrderLength> load_order(const EngineHandle& engine) noexcept {
    std::array<std::uint32_t, kEffectOrderLength> order{};
    for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
        order[i] = engine.effect_order[i].load(std::memory_order_relaxed);
    }
    return order;
}

void set_param(EngineHandle& engine, std::uint32_t id, std::uint32_t param, float value) noexcept {
    switch (id) {
        case kLowpassEffect:
            if (param == 0) {
                engine.lowpass.set_cutoff_freq(value);
            } else if (param == 1) {
                engine.lowpass.set_resonance(value);
            }
            break;
        case kDelayEffect:
            switch (param) {
                case 0: {
                    // Truncated towards zero (negative and NaN give 0); a timing past the table is ignored.
                    const auto timing = dsp::saturating_cast<std::uint32_t>(value);
                    if (timing <= kMaxDelayTiming) {
                        engine.delay.set_timing(static_cast<std::uint8_t>(timing));
                    }
                    break;
                }
                case 1:
                    engine.delay.set_feedback(value);
                    break;
                case 2:
                    engine.delay.set_mix(value);
                    break;
                case 3:
                    engine.delay.set_filter_cutoff(value);
                    break;
                case 4:
                    engine.delay.set_pingpong(value >= 0.5f);
                    break;
                default:
                    break;
            }
            break;
        case kSaturationEffect:
            if (param == 0) {
                engine.saturation.set_drive(value);
            } else if (param == 1) {
                engine.saturation.set_warmth(value);
            } else if (param == 2) {
                engine.saturation.set_mix(value);
            }
            break;
        case kCompressorEffect:
            switch (param) {
                case 0:
                    engine.compressor.set_threshold(value);
                    break;
                case 1:
                    engine.compressor.set_ratio(value);
                    break;
                case 2:
                    engine.compressor.set_attack(value);
                    break;
                case 3:
                    engine.compressor.set_release(value);
                    break;
                case 4:
                    engine.compressor.set_mix(value);
                    break;
                default:
                    break;
            }
            break;
        case kTiltEffect:
            if (param == 0) {
                engine.tilt.set_cutoff(value);
            } else if (param == 1) {
                engine.tilt.set_resonance(value);
            }
            break;
        case kSoftClipper:
            if (param == 0 && std::isfinite(value)) {
                const float threshold = std::clamp(value, kMinSoftClipThreshold, 1.0f);
                engine.soft_clip_gain.store(threshold, std::memory_order_relaxed);
                engine.soft_clip_drive.store(1.0f / threshold, std::memory_order_relaxed);
            }
            break;
        case kSpringReverbEffect:
            if (param == 0) {
                engine.spring_reverb.set_decay(value);
            } else if (param == 1) {
                engine.spring_reverb.set_mix(value);
            } else if (param == 2) {
                engine.spring_reverb.set_damping(value);
            }
            break;
        case kWaveshaperEffect:
            if (param == 0) {
                engine.waveshaper.set_drive(value);
            } else if (param == 1) {
                engine.waveshaper.set_mix(value);
            }
            break;
        case kFeedbackWaveshaperEffect:
            switch (param) {
                case 0:
                    engine.feedback_waveshaper.set_drive(value);
                    break;
                case 1:
                    engine.feedback_waveshaper.set_feedback(value);
                    break;
                case 2:
                    engine.feedback_waveshaper.set_filter_cutoff(value);
                    break;
                case 3:
                    engine.feedback_waveshaper.set_mix(value);
                    break;
                default:
                    break;
            }
            break;
        case kPlateReverbEffect:
            switch (param) {
                case 0:
                    engine.plate_reverb.set_decay(value);
                    break;
                case 1:
                    engine.plate_reverb.set_mix(value);
                    break;
                case 2:
                    engine.plate_reverb.set_damping(value);
                    break;
                case 3:
                    engine.plate_reverb.set_predelay(value);
                    break;
                case 4:
                    engine.plate_reverb.set_width(value);
                    break;
                case 5:
                    engine.plate_reverb.set_size(value);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

float get_param(const EngineHandle& engine, std::uint32_t id, std::uint32_t param) noexcept {
    switch (id) {
        case kLowpassEffect:
            return param == 0   ? engine.lowpass.get_cutoff_freq()
                   : param == 1 ? engine.lowpass.get_resonance()
                                : kNoParameter;
        case kDelayEffect:
            switch (param) {
                case 0:
                    return static_cast<float>(engine.delay.get_timing());
                case 1:
                    return engine.delay.get_feedback();
                case 2:
                    return engine.delay.get_mix();
                case 3:
                    return engine.delay.get_filter_cutoff();
                case 4:
                    return engine.delay.get_pingpong() ? 1.0f : 0.0f;
                default:
                    return kNoParameter;
            }
        case kSaturationEffect:
            return param == 0   ? engine.saturation.get_drive()
                   : param == 1 ? engine.saturation.get_warmth()
                   : param == 2 ? engine.saturation.get_mix()
                                : kNoParameter;
        case kCompressorEffect:
            switch (param) {
                case 0:
                    return engine.compressor.get_threshold();
                case 1:
                    return engine.compressor.get_ratio();
                case 2:
                    return engine.compressor.get_attack();
                case 3:
                    return engine.compressor.get_release();
                case 4:
                    return engine.compressor.get_mix();
                default:
                    return kNoParameter;
            }
        case kTiltEffect:
            return param == 0   ? engine.tilt.get_cutoff()
                   : param == 1 ? engine.tilt.get_resonance()
                                : kNoParameter;
        case kSoftClipper:
            return param == 0 ? engine.soft_clip_gain.load(std::memory_order_relaxed) : kNoParameter;
        case kSpringReverbEffect:
            return param == 0   ? engine.spring_reverb.get_decay()
                   : param == 1 ? engine.spring_reverb.get_mix()
                   : param == 2 ? engine.spring_reverb.get_damping()
                                : kNoParameter;
        case kWaveshaperEffect:
            return param == 0   ? engine.waveshaper.get_drive()
                   : param == 1 ? engine.waveshaper.get_mix()
                                : kNoParameter;
        case kFeedbackWaveshaperEffect:
            switch (param) {
                case 0:
                    return engine.feedback_waveshaper.get_drive();
                case 1:
                    return engine.feedback_waveshaper.get_feedback();
                case 2:
                    return engine.feedback_waveshaper.get_filter_cutoff();
                case 3:
                    return engine.feedback_waveshaper.get_mix();
                default:
                    return kNoParameter;
            }
        case kPlateReverbEffect:
            switch (param) {
                case 0:
                    return engine.plate_reverb.get_decay();
                case 1:
                    return engine.plate_reverb.get_mix();
                case 2:
                    return engine.plate_reverb.get_damping();
                case 3:
                    return engine.plate_reverb.get_predelay();
                case 4:
                    return engine.plate_reverb.get_width();
                case 5:
                    return engine.plate_reverb.get_size();
                default:
                    return kNoParameter;
            }
        default:
            return kNoParameter;
    }
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

uint32_t velmo_engine_global_effect_count(void) {
    return static_cast<uint32_t>(kGlobalEffectCount);
}

uint32_t velmo_engine_reorderable_effect_count(void) {
    return static_cast<uint32_t>(kEffectOrderLength);
}

uint32_t velmo_engine_get_effect_order(const EngineHandle* handle, uint32_t* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        const auto order = load_order(engine);
        const std::size_t copied = std::min<std::size_t>(capacity, kEffectOrderLength);
        std::copy_n(order.begin(), copied, out);
        return static_cast<uint32_t>(copied);
    });
}

bool velmo_engine_set_effect_order(EngineHandle* handle, const uint32_t* order, uint32_t count) {
    if (order == nullptr || count != kEffectOrderLength) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        std::array<std::uint32_t, kEffectOrderLength> ids{};
        std::array<bool, kGlobalEffectCount> seen{};
        for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
            const std::uint32_t id = order[i];
            if (!reorderable(id) || seen[id]) {
                return false;
            }
            seen[id] = true;
            ids[i] = id;
        }
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        return post_order(engine, ids);
    });
}

bool velmo_engine_move_effect(EngineHandle* handle, uint32_t effect_id, uint32_t position) {
    if (!reorderable(effect_id) || position >= kEffectOrderLength) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        auto order = load_order(engine);
        const auto found = std::find(order.begin(), order.end(), effect_id);
        if (found == order.end()) {
            return false;
        }
        const auto from = static_cast<std::size_t>(found - order.begin());
        if (from == position) {
            return true;
        }
        if (from < position) {
            std::rotate(order.begin() + static_cast<std::ptrdiff_t>(from),
                        order.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                        order.begin() + static_cast<std::ptrdiff_t>(position) + 1);
        } else {
            std::rotate(order.begin() + static_cast<std::ptrdiff_t>(position),
                        order.begin() + static_cast<std::ptrdiff_t>(from),
                        order.begin() + static_cast<std::ptrdiff_t>(from) + 1);
        }
        return post_order(engine, order);
    });
}

void velmo_engine_set_global_effect_enabled(EngineHandle* handle, uint32_t effect_id, bool enabled) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (effect_id < kGlobalEffectCount) {
            engine.global_effect_enabled[effect_id].store(enabled, std::memory_order_relaxed);
        }
    });
}

bool velmo_engine_get_global_effect_enabled(const EngineHandle* handle, uint32_t effect_id) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return effect_id < kGlobalEffectCount &&
               engine.global_effect_enabled[effect_id].load(std::memory_order_relaxed);
    });
}

void velmo_engine_set_global_effect_param(EngineHandle* handle, uint32_t effect_id, uint32_t param,
                                          float value) {
    with_engine_void(handle, [&](EngineHandle& engine) { set_param(engine, effect_id, param, value); });
}

float velmo_engine_get_global_effect_param(const EngineHandle* handle, uint32_t effect_id, uint32_t param) {
    return with_engine(handle, kNoParameter,
                       [&](EngineHandle& engine) { return get_param(engine, effect_id, param); });
}

void velmo_engine_set_compressor_sidechain(EngineHandle* handle, int32_t source) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        engine.compressor_sidechain.store(static_cast<std::uint32_t>(source), std::memory_order_relaxed);
    });
}

int32_t velmo_engine_get_compressor_sidechain(const EngineHandle* handle) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        return static_cast<int32_t>(engine.compressor_sidechain.load(std::memory_order_relaxed));
    });
}

void velmo_engine_set_master_gain(EngineHandle* handle, float gain) {
    if (!std::isfinite(gain)) {
        return;
    }
    with_engine_void(handle, [&](EngineHandle& engine) { engine.master_gain.set_target(gain); });
}

float velmo_engine_get_master_gain(const EngineHandle* handle) {
    return with_engine(handle, kDefaultMasterGain,
                       [&](EngineHandle& engine) { return engine.master_gain.target(); });
}

}  // extern "C"
