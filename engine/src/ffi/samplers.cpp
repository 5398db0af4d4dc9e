// Sampler racks: registration, slot buffers, the step pattern and its quantized start, and manual hits. The
// racks' control side (their records, the pattern edits' numbering, the posts) is engine/sampler_control.

#include <cstddef>
#include <optional>
#include <span>

#include "engine/sampler_control.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

using namespace velmo::ffi;

extern "C" {

// An empty result from register_sampler turns into -1, so rack index 0 stays distinct from a
// failure.
int32_t velmo_engine_sampler_register(EngineHandle* handle) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const std::optional<std::uint32_t> rack = register_sampler(engine);
        return rack ? static_cast<int32_t>(*rack) : int32_t{-1};
    });
}

// Adds the rack index to kFirstSamplerSource, so rack 0 gets that constant itself and rack 2 gets
// it plus 2. The record is looked up first, because the sum alone would give a plausible id for a
// rack that was never registered.
int32_t velmo_engine_sampler_get_source_id(const EngineHandle* handle, uint32_t rack) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        return registered_record(engine, rack)
                   ? static_cast<int32_t>(velmo::mixer::kFirstSamplerSource + rack)
                   : int32_t{-1};
    });
}

bool velmo_engine_sampler_set_slot_buffer(EngineHandle* handle, uint32_t rack, uint32_t slot,
                                          const float* samples, uint32_t frames, uint32_t channels,
                                          float sample_rate) {
    // Checked before the engine is touched, since the span below is built from these values. The
    // rack is not checked here but goes on to set_sampler_slot with the rest.
    if (samples == nullptr || (channels != 1 && channels != 2) || frames == 0 ||
        !buffer_rate_accepted(sample_rate) || slot >= velmo::instruments::kSlotCount) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        // Frames are widened before the multiplication: 3,000,000,000 stereo frames make
        // 6,000,000,000 floats, which a 32-bit product would wrap to 1,705,032,704. The caller's
        // buffer must hold this many floats, as the span takes its length from here.
        const std::uint64_t count = std::uint64_t{frames} * channels;
        return set_sampler_slot(engine, rack, slot,
                                std::span<const float>(samples, static_cast<std::size_t>(count)), frames,
                                channels, sample_rate);
    });
}

bool velmo_engine_sampler_clear_slot(EngineHandle* handle, uint32_t rack, uint32_t slot) {
    if (slot >= velmo::instruments::kSlotCount) {
        return false;
    }
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return clear_sampler_slot(engine, rack, slot); });
}

bool velmo_engine_sampler_slot_is_loaded(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return loaded_slot(engine, rack, slot).has_value(); });
}

uint32_t velmo_engine_sampler_slot_frames(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        // A slot that is not loaded reads from a default SamplerSlotInfo, so the three slot
        // readers need no branch of their own.
        return loaded_slot(engine, rack, slot).value_or(SamplerSlotInfo{}).frames;
    });
}

uint32_t velmo_engine_sampler_slot_channels(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return loaded_slot(engine, rack, slot).value_or(SamplerSlotInfo{}).channels;
    });
}

float velmo_engine_sampler_slot_sample_rate(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_engine(handle, 0.0f, [&](EngineHandle& engine) {
        return loaded_slot(engine, rack, slot).value_or(SamplerSlotInfo{}).sample_rate;
    });
}

bool velmo_engine_sampler_set_step(EngineHandle* handle, uint32_t rack, uint32_t step, uint8_t active,
                                   uint32_t slot, float velocity) {
    // Both indexes must be in range even when the step is being switched off, so a caller clearing
    // a step still passes a valid slot.
    if (step >= velmo::instruments::kStepCount || slot >= velmo::instruments::kSlotCount) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return set_sampler_step(engine, rack, step, active, slot, velocity);
    });
}

bool velmo_engine_sampler_get_step(const EngineHandle* handle, uint32_t rack, uint32_t step,
                                   uint8_t* out_active, int32_t* out_slot, float* out_velocity) {
    // All three outputs are required, and they are written together at the end: after a false
    // return the caller's variables still hold what they held before.
    if (out_active == nullptr || out_slot == nullptr || out_velocity == nullptr) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        // The local optional owns the record for the length of this lambda, and the reference
        // taken below points into it, so that reference must not leave the lambda. The step is
        // compared with kStepCount before it indexes the steps.
        const std::optional<SamplerRackRecord> record = registered_record(engine, rack);
        if (!record || step >= velmo::instruments::kStepCount) {
            return false;
        }
        const velmo::instruments::SamplerStep& read = record->steps[step];
        *out_active = read.active;
        *out_slot = static_cast<int32_t>(read.slot);
        *out_velocity = read.velocity;
        return true;
    });
}

bool velmo_engine_sampler_start_pattern(EngineHandle* handle, uint32_t rack, uint32_t quantization) {
    // Only 0, 1 and 2 pass; 3 and above return false without reaching the engine, so a further
    // quantization value has to be admitted here as well.
    if (quantization > 2) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return start_sampler_pattern(engine, rack, quantization);
    });
}

bool velmo_engine_sampler_stop_pattern(EngineHandle* handle, uint32_t rack) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return stop_sampler_pattern(engine, rack); });
}

bool velmo_engine_sampler_cancel_pattern_start(EngineHandle* handle, uint32_t rack) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return cancel_sampler_pattern_start(engine, rack); });
}

double velmo_engine_sampler_get_pending_start_beat(const EngineHandle* handle, uint32_t rack) {
    return with_engine(handle, -1.0, [&](EngineHandle& engine) {
        // Registration is tested before the view is asked for, so sampler_pattern_view runs only
        // for racks that have a record. The running query below keeps to the same order through
        // its &&.
        return registered_record(engine, rack) ? sampler_pattern_view(engine, rack).pending_start : -1.0;
    });
}

bool velmo_engine_sampler_is_pattern_running(const EngineHandle* handle, uint32_t rack) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return registered_record(engine, rack) && sampler_pattern_view(engine, rack).running;
    });
}

bool velmo_engine_sampler_trigger(EngineHandle* handle, uint32_t rack, uint32_t slot, float velocity) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return trigger_sampler(engine, rack, slot, velocity); });
}

}  // extern "C"
