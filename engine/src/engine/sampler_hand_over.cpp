/*
 * At the end of a block the render side gathers each rack's pattern state, the edit count and the
 * clip grid's transport into one value and stores it whole; the reader picks between that value
 * and the control side's record.
 */
#include "engine/sampler_hand_over.h"

#include "engine/engine_handle.h"

namespace velmo::engine {

void publish_sampler_state(EngineHandle& engine) noexcept {
    SamplerPublished published;
    for (std::size_t rack = 0; rack < kSamplerRackCount; ++rack) {
        if (const auto& found = engine.samplers[rack]) {
            published.patterns[rack] = {found->pending_start().value_or(-1.0), found->pattern_running()};
        }
    }
    published.pattern_edits_applied = engine.sampler_hand_over.pattern_edits_applied;
    const auto& grid = engine.mixer.clip_grid();
    published.transport_beat = grid.transport_beat();
    published.transport_running = grid.running();
    engine.sampler_hand_over.published.store(published);
}

SamplerPatternState sampler_pattern_view(const EngineHandle& engine, std::size_t rack) noexcept {
    const SamplerRackRecord record = engine.sampler_hand_over.records[rack].load();
    const SamplerPublished published = engine.sampler_hand_over.published.load();
    // Edit numbers are shared by all racks: if this rack's latest edit is 7, a published count of
    // 6 answers from the record, 7 or more from the block.
    return published.pattern_edits_applied >= record.pattern_edit ? published.patterns[rack] : record.pattern;
}

}  // namespace velmo::engine
