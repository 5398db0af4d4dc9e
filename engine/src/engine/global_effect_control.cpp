/*
 * Changes the order and the parameters of the master bus effects from control threads, and reads
 * both back. An order change is worked out on the control-side copy, posted to the render thread
 * as one edit and then written to that copy, all under the control-side lock. Parameters bypass
 * that queue and go straight to the effect objects or to the soft clipper's two atomics, so a
 * parameter set after a reorder can arrive before it.
 */
#include "engine/global_effect_control.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "effects/effect_catalogue.h"
#include "engine/global_effect_rack.h"
#include "engine/mailbox.h"

namespace velmo::engine {
namespace {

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
// the control-side lock.
bool post_order(EngineHandle& engine, const EffectOrder& order) {
    // The order is captured by value because the edit runs later, on the render thread, when the
    // caller's array may be gone. Clearing in the same edit keeps tails built up under the old
    // order out of the new one.
    const bool posted = post_edit(engine, [order](EngineHandle& target) noexcept {
        target.render_side.effect_order = order;
        clear_processing_state(target);
    });
    // The copy is touched only after the post succeeds; otherwise readers, and the next move,
    // would start from an order the block never receives.
    if (!posted) {
        return false;
    }
    for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
        engine.effect_order[i].store(order[i], std::memory_order_relaxed);
    }
    return true;
}

}  // namespace

EffectOrder effect_order(const EngineHandle& engine) noexcept {
    EffectOrder order{};
    for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
        order[i] = engine.effect_order[i].load(std::memory_order_relaxed);
    }
    return order;
}

bool set_effect_order(EngineHandle& engine, const EffectOrder& order) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    return post_order(engine, order);
}

bool move_effect(EngineHandle& engine, std::uint32_t effect_id, std::uint32_t position) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    // Read under the lock post_order stores under, so this move builds on the previous posted one
    // even if the block has not taken it yet.
    EffectOrder order = effect_order(engine);
    const auto found = std::find(order.begin(), order.end(), effect_id);
    // An id without a slot, such as the soft clipper's, returns the same false as a full mailbox.
    if (found == order.end()) {
        return false;
    }
    const auto from = static_cast<std::size_t>(found - order.begin());
    if (from == position) {
        // Nothing is posted here, so a move to the same place does not cut off delay and reverb
        // tails.
        return true;
    }
    if (from < position) {
        // Moving later: in the default order, id 2 going from slot 1 to 4 turns 2, 0, 4, 1 into 0,
        // 4, 1, 2. A position at or past kEffectOrderLength would rotate beyond the array.
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(from),
                    order.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                    order.begin() + static_cast<std::ptrdiff_t>(position) + 1);
    } else {
        // Moving earlier: id 1 going from slot 4 to 1 turns 2, 0, 4, 1 into 1, 2, 0, 4.
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(position),
                    order.begin() + static_cast<std::ptrdiff_t>(from),
                    order.begin() + static_cast<std::ptrdiff_t>(from) + 1);
    }
    return post_order(engine, order);
}

void set_global_effect_param(EngineHandle& engine, std::uint32_t effect_id, std::uint32_t param,
                             float value) noexcept {
    if (effect_id == effects::kSoftClipperId) {
        // The block runs the clipper from two words; a limiter's rule sets them.
        if (param == 0 && std::isfinite(value)) {
            // NaN would pass through the clamp, hence the finite test before it. The reciprocal
            // below needs kMinThreshold to stay above zero.
            const float threshold = std::clamp(value, effects::kMinThreshold, effects::kMaxThreshold);
            engine.soft_clip_gain.store(threshold, std::memory_order_relaxed);
            engine.soft_clip_drive.store(1.0f / threshold, std::memory_order_relaxed);
        }
        return;
    }
    visit_global_kernel(engine, effect_id,
                        [&](auto& kernel) noexcept { effects::set_param(kernel, param, value); });
}

std::optional<float> global_effect_param(EngineHandle& engine, std::uint32_t effect_id,
                                         std::uint32_t param) noexcept {
    if (effect_id == effects::kSoftClipperId) {
        // The gain word is the threshold itself, so this returns the clamped value, not the one
        // the caller passed.
        return param == 0 ? std::optional<float>(engine.soft_clip_gain.load(std::memory_order_relaxed))
                          : std::nullopt;
    }
    // Stays empty unless the visitor finds a kernel for the id.
    std::optional<float> value;
    visit_global_kernel(engine, effect_id,
                        [&](const auto& kernel) noexcept { value = effects::get_param(kernel, param); });
    return value;
}

}  // namespace velmo::engine
