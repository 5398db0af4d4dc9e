/*
 * Copies the switches and levels into one plain struct, so every frame of a block works from the
 * same values.
 */
#include "engine/block_settings.h"

namespace velmo::engine {

BlockSettings read_block_settings(const EngineHandle& engine) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    BlockSettings settings;
    // Read without an atomic load, unlike the settings below. Their relaxed loads are independent,
    // so a block may pair a new gain with an old drive.
    settings.order = engine.render_side.effect_order;
    for (std::size_t i = 0; i < kGlobalEffectCount; ++i) {
        settings.enabled[i] = engine.global_effect_enabled[i].load(relaxed);
    }
    for (std::size_t i = 0; i < kLfoCount; ++i) {
        settings.lfo_enabled[i] = engine.lfo_enabled[i].load(relaxed);
    }
    settings.sidechain = engine.compressor_sidechain.load(relaxed);
    settings.soft_clip_gain = engine.soft_clip_gain.load(relaxed);
    settings.soft_clip_drive = engine.soft_clip_drive.load(relaxed);
    settings.triggers_enabled = engine.sequencer_triggers_enabled.load(relaxed);
    return settings;
}

}  // namespace velmo::engine
