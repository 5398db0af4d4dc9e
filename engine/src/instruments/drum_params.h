#pragma once

// What the drum voices share: normalised parameters held in smoothed values (setters that clamp, a jump to
// the targets, bipolar modulation), the short pitch transient at the attack of the kick and the
// snare, and their deterministic noise sources.
//
// Threads: the setters may run on a control thread while the render thread smooths (each parameter is a
// thread-safe SmoothedParam); smoothing, the transient and the noise run on the render thread and are
// real-time safe.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/interfaces.h"
#include "dsp/smoother.h"

namespace velmo::instruments {

using dsp::SmoothedParam;

// Clamped to 0…1; NaN counts as 0 (only for values the voices compute, never for a caller's NaN, which the
// setters ignore). Written with plain comparisons: the voices call it many times per sample, and fmin/fmax
// are library calls when the compiler must keep their NaN rules.
inline float clamp_unit(float value) {
    return !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// A normalised parameter: range 0…1, value clamped, 15 ms smoothing, settled.
inline SmoothedParam normalized(float value, float sample_rate) {
    return SmoothedParam::new_normalized(value, sample_rate);
}

// The setters' rule: clamp to 0…1, then into the parameter's range, and take it as the target when it moves
// the target by more than 1e-8. A NaN leaves the parameter as it was.
inline void set_unit_target(SmoothedParam& parameter, float value) {
    if (std::isnan(value)) {
        return;
    }
    parameter.set_target(clamp_unit(value));
}

// Bipolar modulation −1…1 (clamped) mapped to (value + 1) / 2, then as set_unit_target.
inline void apply_bipolar(SmoothedParam& parameter, float value) {
    if (std::isnan(value)) {
        return;
    }
    const float bipolar = std::fmin(std::fmax(value, -1.0f), 1.0f);
    set_unit_target(parameter, (bipolar + 1.0f) * 0.5f);
}

// A voice's parameter enumeration as its slot among the voice's smoothed parameters.
template <class Parameter>
constexpr std::size_t slot(Parameter parameter) {
    return static_cast<std::size_t>(parameter);
}

// A voice's smoothed parameters, one per value of its parameter enumeration.
template <class Parameter, std::size_t N>
struct SmoothedParameters {
    static constexpr std::size_t kCount = N;
    std::array<SmoothedParam, N> values;

    SmoothedParam& operator[](Parameter parameter) { return values[slot(parameter)]; }
    const SmoothedParam& operator[](Parameter parameter) const { return values[slot(parameter)]; }
};

// One smoothing step of every parameter; settled parameters cost one flag test. Returns whether any of
// them was still moving.
template <std::size_t N>
bool smooth(std::array<SmoothedParam, N>& parameters) {
    bool moving = false;
    for (SmoothedParam& parameter : parameters) {
        if (!parameter.settled()) {
            moving = true;
            parameter.tick();
        }
    }
    return moving;
}

// Every parameter jumps to its target and is settled.
template <std::size_t N>
void snap(std::array<SmoothedParam, N>& parameters) {
    for (SmoothedParam& parameter : parameters) {
        parameter.set_immediate(parameter.target());
    }
}

// A short upward pitch push at the attack: it rises over 1 ms (power 0.3) and falls back over 5 ms (power
// 0.4), then ends. It gives the body a snappier start than the envelope's sweep alone.
class PitchTransient {
public:
    static constexpr double kRiseSeconds = 0.001;
    static constexpr double kFallSeconds = 0.005;

    void start(double time) {
        start_time_ = time;
        active_ = true;
    }

    // The push 0…1 at `time`; 0 once the transient has ended (which it notes).
    float value(double time) {
        if (!active_) {
            return 0.0f;
        }
        const double elapsed = time - start_time_;
        if (elapsed > kRiseSeconds + kFallSeconds) {
            active_ = false;
            return 0.0f;
        }
        if (elapsed < 0.0) {
            return 0.0f;  // a time before the start (never from a host whose time only advances)
        }
        if (elapsed < kRiseSeconds) {
            return std::pow(static_cast<float>(elapsed / kRiseSeconds), 0.3f);
        }
        return 1.0f - std::pow(static_cast<float>((elapsed - kRiseSeconds) / kFallSeconds), 0.4f);
    }

    bool active() const { return active_; }

private:
    double start_time_ = 0.0;
    bool active_ = false;
};

// The seed every drum noise generator starts from, so each hit repeats the same noise.
inline constexpr std::uint64_t kNoiseSeed = 0x123456789ABCDEF0ULL;

// xorshift64*: cheap, deterministic white noise.
struct XorShift64Star {
    std::uint64_t state = kNoiseSeed;

    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }

    // The top 24 bits of the next output mapped to −1…1.
    float next_bipolar24() { return static_cast<float>(next() >> 40) / 16777215.0f * 2.0f - 1.0f; }
};

// Paul Kellet's economy pink-noise filter with its poles and gains adapted to the sample rate: the poles
// keep their time constants and the gains keep each band's power, so the noise colour does not depend on the
// rate. `reference_power` holds 1 − pole² of each band at 44,100 Hz.
class PinkFilter {
public:
    PinkFilter(float sample_rate, const std::array<float, 3>& reference_power);

    float process(float white) {
        b0_ = p0_ * b0_ + g0_ * white;
        b1_ = p1_ * b1_ + g1_ * white;
        b2_ = p2_ * b2_ + g2_ * white;
        return (b0_ + b1_ + b2_ + 0.1848f * white) * 0.11f;
    }

    void reset() { b0_ = b1_ = b2_ = 0.0f; }

private:
    float p0_, p1_, p2_;
    float g0_, g1_, g2_;
    float b0_ = 0.0f;
    float b1_ = 0.0f;
    float b2_ = 0.0f;
};

}  // namespace velmo::instruments
