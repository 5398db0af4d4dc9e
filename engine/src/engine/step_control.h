#pragma once

// The control side of the instrument channels' step lists. Steps are several words each and the block reads
// them as it plays, so every edit is made in the control side's own copy and the whole list posted for the
// block to swap in at its start; the old list comes back and is released on a control thread. Readers take
// the control side's copy.
//
// Threads: control threads, under the engine's control-side lock (taken here), so lists land in the order
// they were made. The channel is checked by the caller (the C interface): it names an instrument channel.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/engine_handle.h"
#include "instruments/sequencer.h"

namespace velmo::engine {

// Posts a channel's whole step list for the block to swap in, and once posted records it as the control
// side's copy; false (nothing changed) when the mailbox is full. The caller holds the control-side lock.
bool post_channel_steps(EngineHandle& engine, std::uint32_t channel,
                        std::vector<instruments::SequencerStep> steps);

// Edits a copy of the channel's steps with edit(steps) → whether to post, and posts it.
template <typename Edit>
void edit_channel_steps(EngineHandle& engine, std::uint32_t channel, Edit&& edit) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    std::vector<instruments::SequencerStep> steps = engine.control_side.channel_steps[channel];
    if (edit(steps)) {
        post_channel_steps(engine, channel, std::move(steps));
    }
}

// Edits one step with edit(step); a step out of range changes nothing.
template <typename Edit>
void edit_channel_step(EngineHandle& engine, std::uint32_t channel, std::uint32_t step, Edit&& edit) {
    edit_channel_steps(engine, channel, [&](std::vector<instruments::SequencerStep>& steps) {
        if (step >= steps.size()) {
            return false;
        }
        edit(steps[step]);
        return true;
    });
}

// read(step) of the control side's copy; `fallback` for a step out of range.
template <typename Result, typename Read>
Result read_channel_step(EngineHandle& engine, std::uint32_t channel, std::uint32_t step, Result fallback,
                         Read&& read) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    const std::vector<instruments::SequencerStep>& steps = engine.control_side.channel_steps[channel];
    return step < steps.size() ? read(steps[step]) : fallback;
}

}  // namespace velmo::engine
