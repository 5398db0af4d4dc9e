#pragma once

// The low-pass every repeat of the delay passes: two one-pole stages in series, the first fed back a little
// from the difference of the two so the echoes get a gentle peak near the cutoff. Both stages together are
// one linear step of two states, and it is computed in that form: each new state is two products of the old
// states plus the input's share, so only a product and two sums lie between one sample and the next. That
// chain, not the amount of arithmetic, is what bounds how fast a run of samples goes. The frame-by-frame
// step and the run over a block use the very same step, so both give the same samples bit for bit.
//
// Thread: render. Real-time safe.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/lanes.h"
#include "dsp/numeric.h"
#include "dsp/one_pole.h"

namespace velmo::effects {

using dsp::kFlushLevel;

// Tiny values are flushed; a non-finite one (only an input near the float limit can overflow the filter) is
// dropped too, so the filter can never stay poisoned.
inline float flush(float value) noexcept {
    return std::isfinite(value) && std::fabs(value) >= kFlushLevel ? value : 0.0f;
}

class FeedbackFilter {
public:
    // Aims the filter at a cutoff in Hz. The exponential only changes with the cutoff, so a cutoff at rest
    // costs one comparison.
    void tune(float cutoff, float sample_rate) noexcept {
        if (cutoff != cutoff_) {
            cutoff_ = cutoff;
            retune(cutoff, sample_rate);
        }
    }

    // One sample through the filter (tuned before).
    float step(float input) noexcept {
        State state{stage1_, stage2_};
        const float output = advance(state, input);
        stage1_ = state.stage1;
        stage2_ = state.stage2;
        return output;
    }

    // The longest run run_pair takes.
    static constexpr std::size_t kLongestRun = 256;

    // step over count ≤ kLongestRun samples of two filters at once: out[j] is what the j-th step would
    // return, bit for bit. The two are independent chains, so running them side by side lets the processor
    // overlap them. The outputs must not overlap the inputs (a run may be done twice).
    static void run_pair(FeedbackFilter& left, FeedbackFilter& right, const float* in_left,
                         const float* in_right, float* out_left, float* out_right,
                         std::size_t count) noexcept {
        // The flush almost never changes a value (only tiny tails and overflows), yet on the chain it would
        // add a comparison and a selection to every sample. So the run goes without it and is checked
        // afterwards, over whole vectors; only where the flush would have changed a value is the run done
        // again, step by step.
        std::array<float, kLongestRun> stage1_left;
        std::array<float, kLongestRun> stage1_right;
        // Coefficients and states in locals: the outputs may alias anything a float may.
        const FeedbackFilter l = left;
        const FeedbackFilter r = right;
        State state_left{l.stage1_, l.stage2_};
        State state_right{r.stage1_, r.stage2_};
        for (std::size_t j = 0; j < count; ++j) {
            state_left = l.linear(state_left, in_left[j]);
            state_right = r.linear(state_right, in_right[j]);
            stage1_left[j] = state_left.stage1;
            stage1_right[j] = state_right.stage1;
            out_left[j] = state_left.stage2;
            out_right[j] = state_right.stage2;
        }
        if (flush_keeps_all(stage1_left.data(), count) && flush_keeps_all(stage1_right.data(), count) &&
            flush_keeps_all(out_left, count) && flush_keeps_all(out_right, count)) {
            left.stage1_ = state_left.stage1;
            left.stage2_ = state_left.stage2;
            right.stage1_ = state_right.stage1;
            right.stage2_ = state_right.stage2;
            return;
        }
        for (std::size_t j = 0; j < count; ++j) {
            out_left[j] = left.step(in_left[j]);
            out_right[j] = right.step(in_right[j]);
        }
    }

    // run_pair of four filters (two delays' sides) in the four lanes of one vector: each lane takes the very
    // step of its own filter, so out[k][j] is again what the j-th step of filter k would return, bit for
    // bit, and the four chains cost what one costs. Where the flush would have changed a value, the run is
    // done again step by step.
    static void run_quad(const std::array<FeedbackFilter*, 4>& filters, const std::array<const float*, 4>& in,
                         const std::array<float*, 4>& out, std::size_t count) noexcept {
        run_lanes<dsp::Lanes>(filters, in, out, count);
    }

    // run_quad of eight filters (four delays' sides) in the eight lanes of one AVX2 vector, the eight chains
    // costing what one costs. Defined in delay_filter_wide.cpp; only callable where dsp::avx2_available().
    static void run_eight(const std::array<FeedbackFilter*, 8>& filters,
                          const std::array<const float*, 8>& in, const std::array<float*, 8>& out,
                          std::size_t count) noexcept;

    // run_quad and run_eight: one filter per lane of V (Lanes or Lanes8). Always inlined, so the AVX2 caller
    // gets AVX2 instructions.
    template <class V, std::size_t kLanes = sizeof(V) / sizeof(float)>
    [[gnu::always_inline]] static void run_lanes(const std::array<FeedbackFilter*, kLanes>& filters,
                                                 const std::array<const float*, kLanes>& in,
                                                 const std::array<float*, kLanes>& out,
                                                 std::size_t count) noexcept {
        const V to1_from1 = member_lanes<V>(filters, &FeedbackFilter::to1_from1_);
        const V to1_from2 = member_lanes<V>(filters, &FeedbackFilter::to1_from2_);
        const V to1_from_input = member_lanes<V>(filters, &FeedbackFilter::to1_from_input_);
        const V to2_from1 = member_lanes<V>(filters, &FeedbackFilter::to2_from1_);
        const V to2_from2 = member_lanes<V>(filters, &FeedbackFilter::to2_from2_);
        const V to2_from_input = member_lanes<V>(filters, &FeedbackFilter::to2_from_input_);
        V stage1 = member_lanes<V>(filters, &FeedbackFilter::stage1_);
        V stage2 = member_lanes<V>(filters, &FeedbackFilter::stage2_);
        // Whether the flush would have changed any state, gathered beside the chain rather than in a pass
        // over the states afterwards; the outputs go straight out, and are written again below where it
        // would have.
        dsp::MaskOf<V> changed{};
        for (std::size_t j = 0; j < count; ++j) {
            V input;
            for (std::size_t k = 0; k < kLanes; ++k) {
                input[k] = in[k][j];
            }
            const V next1 = (to1_from1 * stage1 + to1_from2 * stage2) + to1_from_input * input;
            const V next2 = (to2_from1 * stage1 + to2_from2 * stage2) + to2_from_input * input;
            stage1 = next1;
            stage2 = next2;
            for (std::size_t k = 0; k < kLanes; ++k) {
                out[k][j] = next2[k];
            }
            changed |= flush_changes(next1) | flush_changes(next2);
        }
        bool kept = true;
        for (std::size_t k = 0; k < kLanes; ++k) {
            kept = kept && changed[k] == 0;
        }
        if (kept) {
            for (std::size_t k = 0; k < kLanes; ++k) {
                filters[k]->stage1_ = stage1[k];
                filters[k]->stage2_ = stage2[k];
            }
            return;
        }
        for (std::size_t k = 0; k < kLanes; ++k) {
            for (std::size_t j = 0; j < count; ++j) {
                out[k][j] = filters[k]->step(in[k][j]);
            }
        }
    }

    // Back to rest; the tuning stays.
    void clear() noexcept {
        stage1_ = 0.0f;
        stage2_ = 0.0f;
    }

private:
    struct State {
        float stage1;
        float stage2;
    };

    // The step's coefficients for a cutoff. Each stage moves a of the way towards its input per sample; the
    // first stage's input is the echo plus the resonance times the difference of the stages:
    //   stage1' = stage1 + a (echo + r (stage1 − stage2) − stage1)
    //   stage2' = stage2 + a (stage1' − stage2)
    // multiplied out. Inline and in float like the step itself: a gliding cutoff retunes every sample.
    void retune(float cutoff, float sample_rate) noexcept {
        constexpr float kResonance = 0.3f;  // a gentle peak near the cutoff
        const float a = dsp::one_pole_coefficient(cutoff, sample_rate);
        const float keep = 1.0f - a;
        const float from1 = keep + a * kResonance;
        const float from2 = -(a * kResonance);
        to1_from1_ = from1;
        to1_from2_ = from2;
        to1_from_input_ = a;
        to2_from1_ = a * from1;
        to2_from2_ = keep + a * from2;
        to2_from_input_ = a * a;
    }

    // The new states before the flush: the products of the old states side by side, the input's share off
    // the chain.
    State linear(const State& state, float input) const noexcept {
        return {(to1_from1_ * state.stage1 + to1_from2_ * state.stage2) + to1_from_input_ * input,
                (to2_from1_ * state.stage1 + to2_from2_ * state.stage2) + to2_from_input_ * input};
    }

    float advance(State& state, float input) const noexcept {
        const State next = linear(state, input);
        state.stage1 = flush(next.stage1);
        state.stage2 = flush(next.stage2);
        return next.stage2;
    }

    // One member of each filter, lane by lane. Always inlined, as every helper of run_lanes: a call built
    // without AVX2 would hand eight lanes back where the AVX2 caller does not look for them.
    template <class V, std::size_t kLanes>
    [[gnu::always_inline]] static V member_lanes(const std::array<FeedbackFilter*, kLanes>& filters,
                                                 float FeedbackFilter::*member) noexcept {
        V lanes;
        for (std::size_t k = 0; k < kLanes; ++k) {
            lanes[k] = filters[k]->*member;
        }
        return lanes;
    }

    // Nonzero lanes where flush would not give the value back bit for bit (see flush_keeps_all).
    template <class V>
    [[gnu::always_inline]] static dsp::MaskOf<V> flush_changes(V values) noexcept {
        constexpr std::int32_t kLowest = std::bit_cast<std::int32_t>(kFlushLevel);
        constexpr std::int32_t kInfinity =
            std::bit_cast<std::int32_t>(std::numeric_limits<float>::infinity());
        const auto bits = reinterpret_cast<dsp::MaskOf<V>>(values);
        const dsp::MaskOf<V> magnitude = bits & 0x7fffffff;
        return bits & ~((magnitude >= kLowest) & (magnitude < kInfinity));
    }

    // True when flush would give back each of the values bit for bit: +0, or a finite magnitude of at least
    // the flush level (on the bits of a magnitude, integer order is float order).
    static bool flush_keeps_all(const float* values, std::size_t count) noexcept {
        dsp::LaneMask changed = {0, 0, 0, 0};
        std::size_t j = 0;
        for (; j + 4 <= count; j += 4) {
            dsp::Lanes four;
            std::memcpy(&four, values + j, sizeof four);
            changed |= flush_changes(four);
        }
        std::int32_t tail = 0;
        for (; j < count; ++j) {
            tail |= std::bit_cast<std::int32_t>(flush(values[j])) ^ std::bit_cast<std::int32_t>(values[j]);
        }
        return (changed[0] | changed[1] | changed[2] | changed[3] | tail) == 0;
    }

    float stage1_ = 0.0f;
    float stage2_ = 0.0f;
    // The cutoff the coefficients were computed for (NaN: not yet computed).
    float cutoff_ = std::numeric_limits<float>::quiet_NaN();
    float to1_from1_ = 0.0f;
    float to1_from2_ = 0.0f;
    float to1_from_input_ = 0.0f;
    float to2_from1_ = 0.0f;
    float to2_from2_ = 0.0f;
    float to2_from_input_ = 0.0f;
};

}  // namespace velmo::effects
