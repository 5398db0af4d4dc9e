#include "engine/sampler_control.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "engine/mailbox.h"

namespace velmo::engine {
namespace {

// Quantization 0, 1, 2: the next quarter beat, beat or four beats.
constexpr double kQuantumBeats[] = {0.25, 1.0, 4.0};
// A transport beat this close to a boundary counts as on it.
constexpr double kOnBoundary = 1e-9;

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
// registered, or when the mailbox is full.
template <typename Change>
bool edit_rack(EngineHandle& engine, std::uint32_t rack, Change&& change) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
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
bool edit_pattern(EngineHandle& engine, std::uint32_t rack, Leaves leaves, Edit edit) {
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

std::optional<SamplerRackRecord> registered_record(const EngineHandle& engine, std::uint32_t rack) noexcept {
    if (rack >= kSamplerRackCount) {
        return std::nullopt;
    }
    SamplerRackRecord record = engine.sampler_hand_over.records[rack].load();
    return record.registered ? std::optional<SamplerRackRecord>(record) : std::nullopt;
}

std::optional<SamplerSlotInfo> loaded_slot(const EngineHandle& engine, std::uint32_t rack,
                                           std::uint32_t slot) {
    const std::optional<SamplerRackRecord> record = registered_record(engine, rack);
    if (!record || slot >= instruments::kSlotCount || record->slots[slot].frames == 0) {
        return std::nullopt;
    }
    return record->slots[slot];
}

std::optional<std::uint32_t> register_sampler(EngineHandle& engine) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    for (std::uint32_t rack = 0; rack < kSamplerRackCount; ++rack) {
        if (registered_record(engine, rack)) {
            continue;
        }
        auto built =
            std::make_unique<instruments::SamplerRack>("sampler-" + std::to_string(rack), engine.sample_rate,
                                                       engine.bpm.load(std::memory_order_relaxed));
        SamplerRackRecord record;
        record.registered = true;
        for (std::uint32_t step = 0; step < instruments::kStepCount; ++step) {
            record.steps[step] = built->step(step).value_or(instruments::SamplerStep{});
        }
        // The rack joins the clock set on the tempo and swing the block has, whatever changed since it was
        // built.
        const bool posted =
            post_edit(engine, [rack, built = std::move(built)](EngineHandle& target) mutable noexcept {
                built->sequencer().set_tempo(target.render_side.applied_bpm);
                built->sequencer().set_swing(target.render_side.applied_swing);
                // The place is empty: the edit hands nothing back.
                target.samplers[rack].swap(built);
            });
        if (!posted) {
            return std::nullopt;
        }
        engine.sampler_hand_over.records[rack].store(record);
        engine.mixer_graph.set_source_available(mixer::kFirstSamplerSource + rack, true);
        return rack;
    }
    return std::nullopt;
}

bool set_sampler_slot(EngineHandle& engine, std::uint32_t rack, std::uint32_t slot,
                      std::span<const float> samples, std::uint32_t frames, std::uint32_t channels,
                      float sample_rate) {
    instruments::SamplerBufferResult built =
        instruments::SamplerBuffer::from_interleaved(samples, frames, channels, sample_rate);
    if (!built.ok()) {
        return false;
    }
    const SamplerSlotInfo info{frames, channels, built.buffer->sample_rate()};
    return edit_rack(engine, rack, [&](SamplerRackRecord& record) {
        record.slots[slot] = info;
        // The slot's previous buffer comes back in the edit and is released on a control thread.
        return [rack, slot, buffer = std::move(built.buffer)](EngineHandle& target) mutable noexcept {
            if (instruments::SamplerRack* found = target.samplers[rack].get()) {
                found->set_buffer(slot, buffer);
            }
        };
    });
}

bool clear_sampler_slot(EngineHandle& engine, std::uint32_t rack, std::uint32_t slot) {
    return edit_rack(engine, rack, [&](SamplerRackRecord& record) {
        record.slots[slot] = SamplerSlotInfo{};
        // The removed buffer rides back in the edit and is released on a control thread.
        return [rack, slot,
                removed = instruments::SharedSamplerBuffer()](EngineHandle& target) mutable noexcept {
            if (instruments::SamplerRack* found = target.samplers[rack].get()) {
                removed = found->clear_slot(slot);
            }
        };
    });
}

bool set_sampler_step(EngineHandle& engine, std::uint32_t rack, std::uint32_t step, std::uint8_t active,
                      std::uint32_t slot, float velocity) {
    return edit_rack(engine, rack, [&](SamplerRackRecord& record) {
        record.steps[step] = instruments::make_step(active, slot, velocity);
        return [rack, step, active, slot, velocity](EngineHandle& target) noexcept {
            if (instruments::SamplerRack* found = target.samplers[rack].get()) {
                found->set_step(step, active, slot, velocity);
            }
        };
    });
}

bool start_sampler_pattern(EngineHandle& engine, std::uint32_t rack, std::uint32_t quantization) {
    const double beat = pattern_start_beat(engine, quantization);
    if (!std::isfinite(beat) || beat < 0.0) {
        return false;
    }
    // Stopped now; the block starts the pattern when the transport reaches the beat.
    return edit_pattern(
        engine, rack,
        [beat](const SamplerPatternState&) {
            return SamplerPatternState{beat, false};
        },
        [beat](instruments::SamplerRack& found) {
            found.stop_pattern();
            found.schedule_pattern_start(beat);
        });
}

bool stop_sampler_pattern(EngineHandle& engine, std::uint32_t rack) {
    return edit_pattern(
        engine, rack, [](const SamplerPatternState&) { return SamplerPatternState{}; },
        [](instruments::SamplerRack& found) { found.stop_pattern(); });
}

bool cancel_sampler_pattern_start(EngineHandle& engine, std::uint32_t rack) {
    return edit_pattern(
        engine, rack,
        [](const SamplerPatternState& seen) {
            return SamplerPatternState{-1.0, seen.running};
        },
        [](instruments::SamplerRack& found) { found.cancel_pattern_start(); });
}

bool trigger_sampler(EngineHandle& engine, std::uint32_t rack, std::uint32_t slot, float velocity) {
    if (!loaded_slot(engine, rack, slot)) {
        return false;
    }
    EngineCommand command;
    command.apply = apply_sampler_hit;
    command.words = {rack, slot};
    command.values = {static_cast<double>(velocity), 0.0};
    return post_command(engine, std::move(command));
}

}  // namespace velmo::engine
