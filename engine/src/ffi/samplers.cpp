// Sampler racks: registration, slot buffers, the step pattern and its quantized start, and manual hits.
//
// A rack's slots, voices and pattern belong to the block, so every edit is posted for the block to take at
// its start (or before one of its frames): a rack built here, a slot's new buffer, a step, a pattern start or
// stop. What an edit replaces (a slot's previous buffer) comes back in the edit and is released here, on the
// control side. Rack numbers, slot sizes and steps are answered at once from the control side's record, the
// pattern's state from what the block published (see engine/sampler_hand_over.h). Control threads take the
// control side's mutex among themselves while they edit; readers take no lock.

#include <cmath>
#include <span>
#include <string>

#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

// Quantization 0, 1, 2: the next quarter beat, beat or four beats.
constexpr double kQuantumBeats[] = {0.25, 1.0, 4.0};
// A transport beat this close to a boundary counts as on it.
constexpr double kOnBoundary = 1e-9;

// The record of a registered rack; none for a rack out of range or not registered. Thread: any.
std::optional<SamplerRackRecord> registered_record(const EngineHandle& engine, std::uint32_t rack) noexcept {
    if (rack >= kSamplerRackCount) {
        return std::nullopt;
    }
    SamplerRackRecord record = engine.sampler_hand_over.records[rack].load();
    return record.registered ? std::optional<SamplerRackRecord>(record) : std::nullopt;
}

// A loaded slot's buffer as posted; none for an empty slot or one out of range.
std::optional<SamplerSlotInfo> loaded_slot(const EngineHandle& engine, std::uint32_t rack,
                                           std::uint32_t slot) {
    const std::optional<SamplerRackRecord> record = registered_record(engine, rack);
    if (!record || slot >= instruments::kSlotCount || record->slots[slot].frames == 0) {
        return std::nullopt;
    }
    return record->slots[slot];
}

// The next quantized boundary strictly after the transport's beat as the last block left it; 0 while it is
// stopped.
double pattern_start_beat(const EngineHandle& engine, std::uint32_t quantization) {
    const SamplerPublished transport = engine.sampler_hand_over.published.load();
    if (!transport.transport_running) {
        return 0.0;
    }
    const double quantum = kQuantumBeats[quantization];
    const double count = transport.transport_beat / quantum;
    const double nearest = std::round(count);
    if (std::fabs(count - nearest) <= kOnBoundary) {
        return (nearest + 1.0) * quantum;
    }
    return (std::floor(count) + 1.0) * quantum;
}

// Edits a registered rack's record and posts the matching edit of the rack for the block: `change(record)`
// edits the record and returns the render-side edit. False (nothing changed) for a rack out of range or not
// registered, or when the mailbox is full. The control side's mutex keeps the records and the posted edits
// in the same order across control threads.
template <typename Change>
bool edit_rack(EngineHandle& engine, std::uint32_t rack, Change&& change) {
    const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
    std::optional<SamplerRackRecord> record = registered_record(engine, rack);
    if (!record || !post_edit(engine, change(*record))) {
        return false;
    }
    engine.sampler_hand_over.records[rack].store(*record);
    return true;
}

// A pattern edit: `edit(rack)` on the render side. The record keeps the state the edit leaves,
// `leaves(state as seen now)`, with the edit's number, which the block publishes once it has applied it.
template <typename Leaves, typename Edit>
bool edit_pattern(const EngineHandle* handle, std::uint32_t rack, Leaves leaves, Edit edit) noexcept {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        SamplerHandOver& hand_over = engine.sampler_hand_over;
        return edit_rack(engine, rack, [&](SamplerRackRecord& record) {
            // Numbers only grow: one that a refused post used up is simply never published.
            const std::uint64_t number = hand_over.next_pattern_edit++;
            record.pattern = leaves(sampler_pattern_view(engine, rack));
            record.pattern_edit = number;
            return [rack, number, edit](EngineHandle& target) noexcept {
                if (instruments::SamplerRack* found = target.samplers[rack].get()) {
                    edit(*found);
                }
                target.sampler_hand_over.pattern_edits_applied = number;
            };
        });
    });
}

// Posted only for a rack and slot that the record showed registered and loaded.
void apply_sampler_hit(EngineHandle& engine, EngineCommand& command) noexcept {
    const auto rack = static_cast<std::uint32_t>(command.words[0]);
    const auto slot = static_cast<std::uint32_t>(command.words[1]);
    const auto velocity = static_cast<float>(command.values[0]);
    instruments::SamplerRack* found = engine.samplers[rack].get();
    // Recorded as the hit is taken, at the recorder's position in the block.
    if (found != nullptr && found->trigger(slot, velocity)) {
        engine.performance.record_sampler_hit(rack, slot, velocity);
    }
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

int32_t velmo_engine_sampler_register(EngineHandle* handle) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        for (std::uint32_t rack = 0; rack < kSamplerRackCount; ++rack) {
            if (registered_record(engine, rack)) {
                continue;
            }
            auto built = std::make_unique<velmo::instruments::SamplerRack>(
                "sampler-" + std::to_string(rack), engine.sample_rate,
                engine.bpm.load(std::memory_order_relaxed));
            SamplerRackRecord record;
            record.registered = true;
            for (std::uint32_t step = 0; step < velmo::instruments::kStepCount; ++step) {
                record.steps[step] = built->step(step).value_or(velmo::instruments::SamplerStep{});
            }
            // The rack joins the clock set on the tempo and swing the block has, whatever changed since it
            // was built.
            const bool posted =
                post_edit(engine, [rack, built = std::move(built)](EngineHandle& target) mutable noexcept {
                    built->sequencer().set_tempo(target.render_side.applied_bpm);
                    built->sequencer().set_swing(target.render_side.applied_swing);
                    // The place is empty: the edit hands nothing back.
                    target.samplers[rack].swap(built);
                });
            if (!posted) {
                return int32_t{-1};
            }
            engine.sampler_hand_over.records[rack].store(record);
            engine.mixer_graph.set_source_available(velmo::mixer::kFirstSamplerSource + rack, true);
            return static_cast<int32_t>(rack);
        }
        return int32_t{-1};
    });
}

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
    if (samples == nullptr || (channels != 1 && channels != 2) || frames == 0 ||
        !buffer_rate_accepted(sample_rate) || slot >= velmo::instruments::kSlotCount) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const std::uint64_t count = std::uint64_t{frames} * channels;
        velmo::instruments::SamplerBufferResult built = velmo::instruments::SamplerBuffer::from_interleaved(
            std::span<const float>(samples, static_cast<std::size_t>(count)), frames, channels, sample_rate);
        if (!built.ok()) {
            return false;
        }
        const SamplerSlotInfo info{frames, channels, built.buffer->sample_rate()};
        return edit_rack(engine, rack, [&](SamplerRackRecord& record) {
            record.slots[slot] = info;
            // The slot's previous buffer comes back in the edit and is released on a control thread.
            return [rack, slot, buffer = std::move(built.buffer)](EngineHandle& target) mutable noexcept {
                if (velmo::instruments::SamplerRack* found = target.samplers[rack].get()) {
                    found->set_buffer(slot, buffer);
                }
            };
        });
    });
}

bool velmo_engine_sampler_clear_slot(EngineHandle* handle, uint32_t rack, uint32_t slot) {
    if (slot >= velmo::instruments::kSlotCount) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return edit_rack(engine, rack, [&](SamplerRackRecord& record) {
            record.slots[slot] = SamplerSlotInfo{};
            // The removed buffer rides back in the edit and is released on a control thread.
            return [rack, slot, removed = velmo::instruments::SharedSamplerBuffer()](
                       EngineHandle& target) mutable noexcept {
                if (velmo::instruments::SamplerRack* found = target.samplers[rack].get()) {
                    removed = found->clear_slot(slot);
                }
            };
        });
    });
}

bool velmo_engine_sampler_slot_is_loaded(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return loaded_slot(engine, rack, slot).has_value(); });
}

uint32_t velmo_engine_sampler_slot_frames(const EngineHandle* handle, uint32_t rack, uint32_t slot) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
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
    if (step >= velmo::instruments::kStepCount || slot >= velmo::instruments::kSlotCount) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return edit_rack(engine, rack, [&](SamplerRackRecord& record) {
            record.steps[step] = velmo::instruments::make_step(active, slot, velocity);
            return [rack, step, active, slot, velocity](EngineHandle& target) noexcept {
                if (velmo::instruments::SamplerRack* found = target.samplers[rack].get()) {
                    found->set_step(step, active, slot, velocity);
                }
            };
        });
    });
}

bool velmo_engine_sampler_get_step(const EngineHandle* handle, uint32_t rack, uint32_t step,
                                   uint8_t* out_active, int32_t* out_slot, float* out_velocity) {
    if (out_active == nullptr || out_slot == nullptr || out_velocity == nullptr) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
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
    if (handle == nullptr || quantization > 2) {
        return false;
    }
    const double beat = guarded(-1.0, [&] { return pattern_start_beat(*handle, quantization); });
    if (!std::isfinite(beat) || beat < 0.0) {
        return false;
    }
    // Stopped now; the block starts the pattern when the transport reaches the beat.
    return edit_pattern(
        handle, rack,
        [beat](const SamplerPatternState&) {
            return SamplerPatternState{beat, false};
        },
        [beat](velmo::instruments::SamplerRack& found) {
            found.stop_pattern();
            found.schedule_pattern_start(beat);
        });
}

bool velmo_engine_sampler_stop_pattern(EngineHandle* handle, uint32_t rack) {
    return edit_pattern(
        handle, rack, [](const SamplerPatternState&) { return SamplerPatternState{}; },
        [](velmo::instruments::SamplerRack& found) { found.stop_pattern(); });
}

bool velmo_engine_sampler_cancel_pattern_start(EngineHandle* handle, uint32_t rack) {
    // A running pattern keeps running; only a start that waits is dropped.
    return edit_pattern(
        handle, rack,
        [](const SamplerPatternState& seen) {
            return SamplerPatternState{-1.0, seen.running};
        },
        [](velmo::instruments::SamplerRack& found) { found.cancel_pattern_start(); });
}

double velmo_engine_sampler_get_pending_start_beat(const EngineHandle* handle, uint32_t rack) {
    return with_engine(handle, -1.0, [&](EngineHandle& engine) {
        return registered_record(engine, rack) ? sampler_pattern_view(engine, rack).pending_start : -1.0;
    });
}

bool velmo_engine_sampler_is_pattern_running(const EngineHandle* handle, uint32_t rack) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return registered_record(engine, rack) && sampler_pattern_view(engine, rack).running;
    });
}

bool velmo_engine_sampler_trigger(EngineHandle* handle, uint32_t rack, uint32_t slot, float velocity) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        if (!loaded_slot(engine, rack, slot)) {
            return false;
        }
        EngineCommand command;
        command.apply = apply_sampler_hit;
        command.words = {rack, slot};
        command.values = {static_cast<double>(velocity), 0.0};
        return post_command(engine, std::move(command));
    });
}

}  // extern "C"
