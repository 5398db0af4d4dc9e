// Sampler racks: registration, slot buffers, the step pattern and its quantized start, and manual hits.
//
// A rack's slots, voices and pattern belong to the block, so these calls hold the structure lock; buffers a
// slot gives up are released here, on the control side, after the lock. A manual hit is posted through the
// command mailbox instead and starts its voice at the next pick-up on the render side (the start of the next
// block, or the next frame of one being rendered).

#include <cmath>
#include <span>
#include <string>

#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

namespace sampler = instruments::sampler;

// Quantization 0, 1, 2: the next quarter beat, beat or four beats.
constexpr double kQuantumBeats[] = {0.25, 1.0, 4.0};
// A transport beat this close to a boundary counts as on it.
constexpr double kOnBoundary = 1e-9;

sampler::SamplerRack* rack_of(EngineHandle& engine, std::uint32_t rack) noexcept {
    return rack < kSamplerRackCount ? engine.samplers[rack].get() : nullptr;
}

const sampler::SharedSamplerBuffer* slot_buffer(EngineHandle& engine, std::uint32_t rack,
                                                std::uint32_t slot) {
    sampler::SamplerRack* found = rack_of(engine, rack);
    if (found == nullptr || slot >= sampler::kSlotCount || !found->slot_buffer(slot)) {
        return nullptr;
    }
    return &found->slot_buffer(slot);
}

// The next quantized boundary strictly after the running transport's beat; 0 while it is stopped.
double pattern_start_beat(const EngineHandle& engine, std::uint32_t quantization) {
    const auto& grid = engine.mixer.clip_grid();
    if (!grid.running()) {
        return 0.0;
    }
    const double quantum = kQuantumBeats[quantization];
    const double count = grid.transport_beat() / quantum;
    const double nearest = std::round(count);
    if (std::fabs(count - nearest) <= kOnBoundary) {
        return (nearest + 1.0) * quantum;
    }
    return (std::floor(count) + 1.0) * quantum;
}

void apply_sampler_hit(EngineHandle& engine, EngineCommand& command) noexcept {
    if (sampler::SamplerRack* rack = rack_of(engine, static_cast<std::uint32_t>(command.words[0]))) {
        rack->trigger(static_cast<std::uint32_t>(command.words[1]), static_cast<float>(command.values[0]));
    }
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;
namespace sampler = velmo::instruments::sampler;

extern "C" {

int32_t velmo_engine_sampler_register(EngineHandle* handle) {
    return with_structure(handle, int32_t{-1}, [&](EngineHandle& engine) {
        for (std::uint32_t rack = 0; rack < kSamplerRackCount; ++rack) {
            if (!engine.samplers[rack]) {
                engine.samplers[rack] = std::make_unique<sampler::SamplerRack>(
                    "sampler-" + std::to_string(rack), engine.sample_rate,
                    engine.bpm.load(std::memory_order_relaxed));
                engine.mixer_graph.set_source_available(velmo::mixer::graph::kFirstSamplerSource + rack,
                                                        true);
                return static_cast<int32_t>(rack);
            }
        }
        return int32_t{-1};
    });
}

int32_t velmo_engine_sampler_get_source_id(const EngineHandle* handle, uint32_t rack) {
    return with_structure(handle, int32_t{-1}, [&](EngineHandle& engine) {
        return rack_of(engine, rack) != nullptr
                   ? static_cast<int32_t>(velmo::mixer::graph::kFirstSamplerSource + rack)
                   : int32_t{-1};
    });
}

bool velmo_engine_sampler_set_slot_buffer(EngineHandle* handle, uint32_t rack, uint32_t slot,
                                          const float* samples, uint32_t frames, uint32_t channels,
                                          float sample_rate) {
    if (samples == nullptr || (channels != 1 && channels != 2) || frames == 0 ||
        !buffer_rate_accepted(sample_rate)) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const std::uint64_t count = std::uint64_t{frames} * channels;
        sampler::SamplerBufferResult built = sampler::SamplerBuffer::from_interleaved(
            std::span<const float>(samples, static_cast<std::size_t>(count)), frames, channels, sample_rate);
        if (!built.ok()) {
            return false;
        }
        // Declared before the guard: the slot's previous buffer comes back in it and is released after the
        // lock.
        sampler::SharedSamplerBuffer buffer = std::move(built.buffer);
        const StructureGuard guard(engine.structure_lock);
        sampler::SamplerRack* found = rack_of(engine, rack);
        return found != nullptr && slot < sampler::kSlotCount && found->set_buffer(slot, buffer);
    });
}

bool velmo_engine_sampler_clear_slot(EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        sampler::SharedSamplerBuffer removed;
        const StructureGuard guard(engine.structure_lock);
        sampler::SamplerRack* found = rack_of(engine, rack);
        if (found == nullptr || slot >= sampler::kSlotCount) {
            return false;
        }
        removed = found->clear_slot(slot);
        return true;
    });
}

bool velmo_engine_sampler_slot_is_loaded(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_structure(handle, false,
                          [&](EngineHandle& engine) { return slot_buffer(engine, rack, slot) != nullptr; });
}

uint32_t velmo_engine_sampler_slot_frames(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        const auto* buffer = slot_buffer(engine, rack, slot);
        return buffer == nullptr ? uint32_t{0} : static_cast<uint32_t>((*buffer)->frames());
    });
}

uint32_t velmo_engine_sampler_slot_channels(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        const auto* buffer = slot_buffer(engine, rack, slot);
        return buffer == nullptr ? uint32_t{0} : (*buffer)->channels();
    });
}

float velmo_engine_sampler_slot_sample_rate(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_structure(handle, 0.0f, [&](EngineHandle& engine) {
        const auto* buffer = slot_buffer(engine, rack, slot);
        return buffer == nullptr ? 0.0f : (*buffer)->sample_rate();
    });
}

bool velmo_engine_sampler_set_step(EngineHandle* handle, uint32_t rack, uint32_t step, uint8_t active,
                                   uint32_t slot, float velocity) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        sampler::SamplerRack* found = rack_of(engine, rack);
        return found != nullptr && found->set_step(step, active, slot, velocity);
    });
}

bool velmo_engine_sampler_get_step(const EngineHandle* handle, uint32_t rack, uint32_t step,
                                   uint8_t* out_active, int32_t* out_slot, float* out_velocity) {
    if (out_active == nullptr || out_slot == nullptr || out_velocity == nullptr) {
        return false;
    }
    return with_structure(handle, false, [&](EngineHandle& engine) {
        sampler::SamplerRack* found = rack_of(engine, rack);
        const std::optional<sampler::SamplerStep> read = found != nullptr ? found->step(step) : std::nullopt;
        if (!read) {
            return false;
        }
        *out_active = read->active;
        *out_slot = static_cast<int32_t>(read->slot);
        *out_velocity = read->velocity;
        return true;
    });
}

bool velmo_engine_sampler_start_pattern(EngineHandle* handle, uint32_t rack, uint32_t quantization) {
    if (quantization > 2) {
        return false;
    }
    return with_structure(handle, false, [&](EngineHandle& engine) {
        sampler::SamplerRack* found = rack_of(engine, rack);
        const double beat = pattern_start_beat(engine, quantization);
        if (found == nullptr || !std::isfinite(beat)) {
            return false;
        }
        // Stopped now; the block starts the pattern when the transport reaches the beat.
        found->stop_pattern();
        found->schedule_pattern_start(beat);
        return true;
    });
}

bool velmo_engine_sampler_stop_pattern(EngineHandle* handle, uint32_t rack) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        sampler::SamplerRack* found = rack_of(engine, rack);
        if (found == nullptr) {
            return false;
        }
        found->stop_pattern();
        return true;
    });
}

bool velmo_engine_sampler_cancel_pattern_start(EngineHandle* handle, uint32_t rack) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        sampler::SamplerRack* found = rack_of(engine, rack);
        if (found == nullptr) {
            return false;
        }
        found->cancel_pattern_start();
        return true;
    });
}

double velmo_engine_sampler_get_pending_start_beat(const EngineHandle* handle, uint32_t rack) {
    return with_structure(handle, -1.0, [&](EngineHandle& engine) {
        const sampler::SamplerRack* found = rack_of(engine, rack);
        return found == nullptr ? -1.0 : found->pending_start().value_or(-1.0);
    });
}

bool velmo_engine_sampler_is_pattern_running(const EngineHandle* handle, uint32_t rack) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        const sampler::SamplerRack* found = rack_of(engine, rack);
        return found != nullptr && found->pattern_running();
    });
}

bool velmo_engine_sampler_trigger(EngineHandle* handle, uint32_t rack, uint32_t slot, float velocity) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        if (slot_buffer(engine, rack, slot) == nullptr) {
            return false;
        }
        EngineCommand command;
        command.apply = apply_sampler_hit;
        command.words = {rack, slot};
        command.values = {static_cast<double>(velocity), 0.0};
        if (!post_command(engine, std::move(command))) {
            return false;
        }
        // Recorded as the hit is taken, at the recorder's position after the last rendered block.
        engine.performance.record_sampler_hit(rack, slot, velocity);
        return true;
    });
}

}  // extern "C"
