/*
 * Hands a whole step list to the block and keeps a matching copy for readers.
 */
#include "engine/step_control.h"

#include "engine/mailbox.h"

namespace velmo::engine {

bool post_channel_steps(EngineHandle& engine, std::uint32_t channel,
                        std::vector<instruments::SequencerStep> steps) {
    // Copied before the move below empties `steps`; the swap leaves the old list in the edit's
    // capture.
    std::vector<instruments::SequencerStep> copy = steps;
    const bool posted =
        post_edit(engine, [channel, steps = std::move(steps)](EngineHandle& target) mutable noexcept {
            target.channels[channel].sequencer.swap_steps(steps);
        });
    if (!posted) {
        return false;
    }
    engine.control_side.channel_steps[channel] = std::move(copy);
    return true;
}

}  // namespace velmo::engine
