#pragma once

// Oversampling for waveshaping nonlinearities: each input sample is interpolated to two or four samples with
// half-band filters, the owner's nonlinearity runs on each, and half-band decimators bring the result back to
// one sample, so the harmonics the nonlinearity creates above the base Nyquist are filtered away instead of
// folding back as aliases.
//
// Threads: an oversampler belongs to one kernel and runs on that kernel's thread (normally the render
// thread). Processing and clear() are real-time safe: no allocation, no locks. Construction takes the
// shared half-band design, which is computed once per process on first use; build oversamplers on the
// control side.

#include <array>
#include <cstdint>

#include "dsp/halfband_design.h"

namespace velmo::dsp {

// One first-order all-pass section, y = a (x − y₋₁) + x₋₁, on one sample or lane by lane. It is computed as
// (x₋₁ + a x) − a y₋₁: of that, only a multiply and a subtract wait for the section's previous output, so the
// sections of successive samples overlap instead of queueing behind a three-step chain. Every driver (mono,
// stereo, frame by frame or block-wise) goes through here, which keeps them equal bit for bit. Always
// inlined, so that code compiled for wider lanes (AVX2) never calls out to a copy built without them.
template <class T>
[[gnu::always_inline]] inline T allpass_section(T a, T x, T previous_input, T previous_output) noexcept {
    return (previous_input + a * x) - a * previous_output;
}

// The two all-pass paths of a polyphase half-band filter, run together. Each path is a chain of four
// first-order sections y = a (x − y₋₁) + x₋₁; path 0 takes coefficients 0, 2, 4, 6 and path 1 takes 1, 3, 5,
// 7 of the design.
class HalfBandPaths {
public:
    static constexpr int kSections = 4;

    HalfBandPaths();

    // Advances both paths by one sample: in0 into path 0, in1 into path 1.
    void process(float in0, float in1, float& out0, float& out1) noexcept {
        float x0 = in0;
        float x1 = in1;
        float previous0 = previous_input_[0];
        float previous1 = previous_input_[1];
        previous_input_[0] = x0;
        previous_input_[1] = x1;
        for (int s = 0; s < kSections; ++s) {
            const float y0 = allpass_section(coefficients_[s][0], x0, previous0, outputs_[s][0]);
            const float y1 = allpass_section(coefficients_[s][1], x1, previous1, outputs_[s][1]);
            previous0 = outputs_[s][0];
            previous1 = outputs_[s][1];
            outputs_[s][0] = y0;
            outputs_[s][1] = y1;
            x0 = y0;
            x1 = y1;
        }
        out0 = x0;
        out1 = x1;
    }

    // Zeroes the ten state values: each path's last input and the last output of each of its sections.
    void clear() noexcept;

private:
    // [section][path], laid out so both paths of a section sit side by side for 2-lane arithmetic.
    std::array<std::array<float, 2>, kSections> coefficients_;
    std::array<float, 2> previous_input_;
    std::array<std::array<float, 2>, kSections> outputs_;
};

// Interpolating half-band stage: one sample in, two samples out at twice the rate.
class HalfBandInterpolator {
public:
    // Both paths see the input; path 0 gives the earlier output sample, path 1 the later.
    void process(float input, float& first, float& second) noexcept {
        paths_.process(input, input, first, second);
    }
    void clear() noexcept { paths_.clear(); }

private:
    HalfBandPaths paths_;
};

// Decimating half-band stage: two consecutive samples in, one sample out at half the rate.
class HalfBandDecimator {
public:
    // The later sample feeds path 0 and the earlier path 1, so the output depends on the current pair
    // without waiting for the next one; the output is the mean of the two paths.
    float process(float first, float second) noexcept {
        float out0 = 0.0f;
        float out1 = 0.0f;
        paths_.process(second, first, out0, out1);
        return (out0 + out1) * 0.5f;
    }
    void clear() noexcept { paths_.clear(); }

private:
    HalfBandPaths paths_;
};

// Twofold oversampling: one interpolating and one decimating stage.
struct Oversampler2x {
    HalfBandInterpolator up;
    HalfBandDecimator down;

    // Runs the nonlinearity f on the two interpolated samples in time order and returns the decimated result.
    template <class Nonlinearity>
    float process(float input, Nonlinearity&& f) {
        float u0 = 0.0f;
        float u1 = 0.0f;
        up.process(input, u0, u1);
        // Separate statements: f may keep state, so the earlier sample must reach it first.
        const float v0 = f(u0);
        const float v1 = f(u1);
        return down.process(v0, v1);
    }

    void clear() noexcept {
        up.clear();
        down.clear();
    }
};

// Fourfold oversampling: 1 → 2 → 4 interpolation and 4 → 2 → 1 decimation, all stages of the same design.
struct Oversampler4x {
    HalfBandInterpolator up1;
    HalfBandInterpolator up2;
    HalfBandDecimator down2;
    HalfBandDecimator down1;

    // Runs the nonlinearity f on the four interpolated samples in time order and returns the decimated
    // result.
    template <class Nonlinearity>
    float process(float input, Nonlinearity&& f) {
        float u0 = 0.0f;
        float u1 = 0.0f;
        up1.process(input, u0, u1);
        float a0 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
        float a3 = 0.0f;
        up2.process(u0, a0, a1);
        up2.process(u1, a2, a3);
        const float v0 = f(a0);
        const float v1 = f(a1);
        const float b0 = down2.process(v0, v1);
        const float v2 = f(a2);
        const float v3 = f(a3);
        const float b1 = down2.process(v2, v3);
        return down1.process(b0, b1);
    }

    void clear() noexcept {
        up1.clear();
        up2.clear();
        down2.clear();
        down1.clear();
    }
};

// A nonlinearity runner that switches between no, twofold and fourfold oversampling. All six filters exist
// from construction, so changing the mode never allocates; only the stages of the current mode advance, the
// others keep their stale state until cleared (owners clear when they change the mode).
struct Oversampler {
    Oversampler2x x2;
    Oversampler4x x4;
    // 0 = none, 2 = twofold, anything else = fourfold. Stored as given; effective_mode() reports it.
    std::uint8_t mode;

    explicit Oversampler(std::uint8_t mode = 4) : mode(mode) {}

    // The mode as it is processed: 0, 2 or 4.
    std::uint8_t effective_mode() const noexcept {
        return (mode == 0 || mode == 2) ? mode : static_cast<std::uint8_t>(4);
    }

    // One base-rate sample through the nonlinearity f (callable float → float) at the current mode. Mode 0
    // calls f once with no delay and no filtering.
    template <class Nonlinearity>
    float process(float input, Nonlinearity&& f) {
        switch (mode) {
            case 0:
                return f(input);
            case 2:
                return x2.process(input, f);
            default:
                return x4.process(input, f);
        }
    }

    // Zeroes the state of every filter of both chains.
    void clear() noexcept {
        x2.clear();
        x4.clear();
    }
};

}  // namespace velmo::dsp
