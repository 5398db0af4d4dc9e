/*
 * Sets up, copies and retargets smoothers, and converts smoothing times and tunings into factors.
 * Normalized and bipolar settings are mapped linearly onto the range and handed to set_target(),
 * so the glide itself happens later in tick(). The range constructor and set_immediate() instead
 * write position and target together and mark the smoother settled.
 */
#include "dsp/smoother.h"

#include <limits>
#include <stdexcept>

namespace velmo::dsp {

namespace {

// 15 ms: fast enough to follow a knob, slow enough that gain and cutoff moves never click.
constexpr float kNormalizedSmoothingMs = 15.0f;

}  // namespace

SmoothedParam::SmoothedParam() noexcept
    : state_(pack(0.0f, true)), current_(0.0f), coefficient_(kDefaultCoefficient), min_(0.0f), max_(1.0f) {}

SmoothedParam::SmoothedParam(float initial, float min, float max, float sample_rate, float smoothing_ms)
    : state_(0),
      current_(0.0f),
      coefficient_(coefficient_for(sample_rate, smoothing_ms)),
      min_(min),
      max_(max) {
    // Written as a negation so that a NaN bound, which makes the comparison false, throws as well.
    if (!(min <= max)) {
        throw std::invalid_argument("SmoothedParam range must satisfy min <= max");
    }
    // A NaN start would poison every later glide; 0 (clamped into the range) is the neutral start.
    const float start = clamp_to_range(std::isnan(initial) ? 0.0f : initial);
    current_.store(start, std::memory_order_relaxed);
    state_.store(pack(start, true), std::memory_order_relaxed);
}

SmoothedParam SmoothedParam::new_normalized(float initial, float sample_rate) {
    return SmoothedParam(initial, 0.0f, 1.0f, sample_rate, kNormalizedSmoothingMs);
}

SmoothedParam SmoothedParam::new_legacy(float initial, float sample_rate, float smoothing_ms) {
    constexpr float largest = std::numeric_limits<float>::max();
    return SmoothedParam(initial, -largest, largest, sample_rate, smoothing_ms);
}

SmoothedParam::SmoothedParam(const SmoothedParam& other) noexcept
    : state_(other.state_.load(std::memory_order_acquire)),
      current_(other.current_.load(std::memory_order_relaxed)),
      coefficient_(other.coefficient_),
      min_(other.min_),
      max_(other.max_) {}

SmoothedParam& SmoothedParam::operator=(const SmoothedParam& other) noexcept {
    if (this != &other) {
        coefficient_ = other.coefficient_;
        min_ = other.min_;
        max_ = other.max_;
        current_.store(other.current_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        state_.store(other.state_.load(std::memory_order_acquire), std::memory_order_release);
    }
    return *this;
}

float SmoothedParam::coefficient_for(float sample_rate, float smoothing_ms) noexcept {
    if (!(smoothing_ms > 0.0f)) {
        return 1.0f;
    }
    // At 1,000 Hz and 10 ms the time spans ten samples: 1 − exp(−0.1) ≈ 0.095, so each tick covers
    // a little under a tenth of the remaining distance.
    const float coefficient = 1.0f - std::exp(-1.0f / (sample_rate * smoothing_ms / 1000.0f));
    // A negative, zero or NaN rate (or an absurdly long time that rounds the coefficient to 0) would leave
    // the value frozen or diverging; jumping is the only safe behaviour left.
    if (!(coefficient > 0.0f && coefficient <= 1.0f)) {
        return 1.0f;
    }
    return coefficient;
}

void SmoothedParam::set_normalized(float value) noexcept {
    // NaN fails both comparisons and travels on to set_target(), which ignores it. On a range of
    // 20 to 220, 0.25 becomes 70.
    const float position = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    set_target(min_ + (max_ - min_) * position);
}

void SmoothedParam::set_bipolar(float value) noexcept {
    const float bipolar = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    // Shifts −1…1 onto 0…1: −0.5 becomes 0.25, a quarter of the way up from min.
    float position = (bipolar + 1.0f) * 0.5f;
    position = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
    set_target(min_ + (max_ - min_) * position);
}

void SmoothedParam::set_immediate(float value) noexcept {
    if (std::isnan(value)) {
        return;
    }
    const float clamped = clamp_to_range(value);
    current_.store(clamped, std::memory_order_relaxed);
    // The release store follows the position, so a tick that acquires this word also sees that
    // position or a later one.
    state_.store(pack(clamped, true), std::memory_order_release);
}

float tuning_to_multiplier(float tuning) noexcept {
    const float clamped = std::fmin(std::fmax(tuning, 0.0f), 1.0f);
    // The full setting spans 24 semitones, 12 to the octave: 0.75 gives 0.25 × 24 / 12 = 0.5
    // octave, a factor of about 1.414.
    return std::exp2((clamped - 0.5f) * 24.0f / 12.0f);
}

}  // namespace velmo::dsp
