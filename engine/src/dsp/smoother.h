#pragma once

// One-pole parameter smoothing. Control code sets targets; the render thread advances the smoother once per
// sample and uses the current value, so a change made from the control side never steps the audio.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace velmo::dsp {

// A value with a fixed range that glides toward its target by a fixed fraction of the remaining distance
// per sample, and lands exactly on the target once within 1e-4 so it stops costing work.
//
// Threads: the setters may run on a control thread while the render thread ticks the same smoother. The
// target and the settled flag live in one atomic word, so the render thread's snap (which marks the smoother
// settled for the target it glided toward) can never swallow a newer target: the snap is a compare-and-swap
// that fails when a newer target arrived, and the glide simply continues toward it. Copying is meant for the
// owner's construction and configuration, not for a smoother another thread is writing at that moment.
class SmoothedParam {
public:
    // 15 ms at 44,100 Hz: the instruments' usual smoothing time at the usual rate.
    static constexpr float kDefaultCoefficient = 0.0015105605f;
    // Target changes this small are noise from control surfaces and LFO rounding, not intent.
    static constexpr float kMinTargetChange = 1e-8f;
    // Below this distance the glide is inaudible; snapping ends it so a settled smoother costs nothing.
    static constexpr float kSnapDistance = 1e-4f;

    // Value 0 on the range 0…1, settled, with the 15 ms coefficient at 44,100 Hz.
    SmoothedParam() noexcept;

    // Range min…max, current = target = initial clamped into the range, settled. A smoothing time of 0 ms or
    // less jumps to each new target on the next tick. Throws std::invalid_argument when min > max or a bound
    // is NaN: owners build their ranges from constants, so that is a programming error, never repaired.
    // Thread: any (owners build smoothers on the control side).
    SmoothedParam(float initial, float min, float max, float sample_rate, float smoothing_ms);

    // Range 0…1 with the instruments' 15 ms smoothing.
    static SmoothedParam new_normalized(float initial, float sample_rate);
    // In effect unbounded: the range is the whole finite float range.
    static SmoothedParam new_legacy(float initial, float sample_rate, float smoothing_ms);

    SmoothedParam(const SmoothedParam& other) noexcept;
    SmoothedParam& operator=(const SmoothedParam& other) noexcept;

    // Fraction of the remaining distance covered per sample for a smoothing time in milliseconds:
    // 1 − exp(−1 / (sample_rate × ms / 1000)) in 32-bit float; 1 (jump) when the time is 0 or less, and also
    // when the rate or time cannot give a coefficient in (0, 1] (not finite, negative rate).
    static float coefficient_for(float sample_rate, float smoothing_ms) noexcept;

    // Thread: any. Clamps into the range; takes the value only when it moves the target by more than 1e-8.
    // NaN is ignored. Inline: kernels call it for every setting on every sample, and it nearly always finds
    // the target unchanged.
    void set_target(float value) noexcept {
        const float clamped = clamp_to_range(value);
        const float old_target = target_of(state_.load(std::memory_order_relaxed));
        // NaN fails this comparison and is ignored.
        if (!(std::fabs(clamped - old_target) > kMinTargetChange)) {
            return;
        }
        // The render thread only ever adds the settled bit to the word it read; storing the whole word here
        // makes its snap compare-and-swap fail, so the newest target always wins.
        state_.store(pack(clamped, false), std::memory_order_release);
    }
    // Thread: any. value 0…1 (clamped) mapped linearly onto the range, then as set_target.
    void set_normalized(float value) noexcept;
    // Thread: any. value −1…1 (clamped) mapped onto the range (−1 → min, 0 → centre, 1 → max), then as
    // set_target. This is how LFO modulation reaches a parameter.
    void set_bipolar(float value) noexcept;
    // Jumps to the value (clamped) with no glide; NaN is ignored. Thread: the ticking thread, or any thread
    // while no tick runs. (Racing a tick in flight is harmless for the value reported while settled, but the
    // next glide may then start from the position that tick computed.)
    void set_immediate(float value) noexcept;

    // Thread: render. Real-time safe. Advances one sample and returns the smoothed value.
    float tick() noexcept {
        std::uint64_t word = state_.load(std::memory_order_acquire);
        const float target_value = target_of(word);
        if (word & kSettledBit) {
            return target_value;
        }
        const float previous = current_.load(std::memory_order_relaxed);
        const float value = previous + (target_value - previous) * coefficient_;
        // Also snap when the step no longer moves the value: far from zero a float's spacing exceeds 1e-4,
        // and once the step falls below half of it the glide would stall short of the target forever (a 10
        // kHz cutoff at 30 ms stalls about 0.6 Hz away). Written as "not at least" so a glide that overflowed
        // into inf/NaN (only possible on the unbounded range) lands on the target instead of staying
        // poisoned.
        if (!(std::fabs(value - target_value) >= kSnapDistance) || value == previous) {
            current_.store(target_value, std::memory_order_relaxed);
            // Fails only when a control thread stored a newer target meanwhile: keep gliding toward it.
            state_.compare_exchange_strong(word, word | kSettledBit, std::memory_order_relaxed,
                                           std::memory_order_relaxed);
            return target_value;
        }
        current_.store(value, std::memory_order_relaxed);
        return value;
    }

    // The value the audio uses now (while settled it is the target).
    float current() const noexcept {
        const std::uint64_t word = state_.load(std::memory_order_acquire);
        return (word & kSettledBit) ? target_of(word) : current_.load(std::memory_order_relaxed);
    }
    // The last value set.
    float target() const noexcept { return target_of(state_.load(std::memory_order_relaxed)); }
    bool settled() const noexcept { return (state_.load(std::memory_order_relaxed) & kSettledBit) != 0; }
    float coefficient() const noexcept { return coefficient_; }
    float min() const noexcept { return min_; }
    float max() const noexcept { return max_; }

private:
    static constexpr std::uint64_t kSettledBit = std::uint64_t{1} << 32;

    static std::uint64_t pack(float target, bool settled) noexcept {
        return std::uint64_t{std::bit_cast<std::uint32_t>(target)} | (settled ? kSettledBit : 0);
    }
    static float target_of(std::uint64_t word) noexcept {
        return std::bit_cast<float>(static_cast<std::uint32_t>(word));
    }
    // NaN passes through unchanged so the setters can ignore it.
    float clamp_to_range(float value) const noexcept {
        return value < min_ ? min_ : (value > max_ ? max_ : value);
    }

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);

    // Low 32 bits: the target's bits; bit 32: settled.
    std::atomic<std::uint64_t> state_;
    // The glide position; written only by tick while gliding (and by set_immediate), meaningful only while
    // not settled.
    std::atomic<float> current_;
    float coefficient_;
    float min_;
    float max_;
};

// A normalised tuning setting as a frequency multiplier: ±12 semitones around the centre (0 → 0.5, 0.5 → 1,
// 1 → 2). The setting is clamped to 0…1; NaN counts as 0.
float tuning_to_multiplier(float tuning) noexcept;

}  // namespace velmo::dsp
