#include "effects/lowpass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "dsp/numeric.h"
#include "dsp/one_pole.h"

namespace velmo::effects {

namespace {

// 30 ms: slow enough that a cutoff sweep never steps audibly, fast enough to follow a hand on a knob.
constexpr float kSmoothingMs = 30.0f;
using dsp::kFlushLevel;

// The per-sample coefficients for a glided cutoff and resonance.
Coefficients<float> coefficients_for(float sample_rate, float cutoff, float resonance) noexcept {
    // Above 0.4 × rate the one-pole mapping stops tracking the cutoff; the stages simply stay fully open.
    // fmin keeps fc when the cap is NaN.
    const float limited = std::fmin(cutoff, 0.4f * sample_rate);
    const float g = std::clamp(
        dsp::one_pole_coefficient(limited, sample_rate, [](float x) { return dsp::exp(x); }), 0.0f, 0.9f);
    // Towards high cutoffs the same feedback would ring harshly: from 5 kHz up only 30 % of it remains.
    const float relative = std::fmin(limited / 5000.0f, 1.0f);
    const float k = 3.5f * resonance * (1.0f - 0.7f * relative * relative);
    // A zero step (only at absurd rates) leaves the stages still; no feedback reaches them then.
    const float inverse_g = g > 0.0f ? 1.0f / g : 0.0f;
    return {g, k, g * g * std::fmin(k, 1.0f), inverse_g};
}

// One sample of both stages, before flushing: the filter's only arithmetic, shared by the sample-by-sample
// step and the block path so that both agree bit for bit. The feedback min(k, 1) × tanh(k × stage 2) enters
// the first stage and through it the second; both stages are first advanced without it and then lose its
// share, so the loop from one sample's second stage to the next runs only through the tanh and one
// subtraction. Without resonance the feedback is exactly 0 and its tanh is skipped. Always inlined: as a
// call, the stages it carries from frame to frame would go through memory on the filter's feedback loop.
template <bool kResonant, typename T>
[[gnu::always_inline]] inline void advance(T& stage1, T& stage2, T input,
                                           const Coefficients<T>& co) noexcept {
    const T open1 = stage1 + co.g * (input - stage1);
    const T open2 = stage2 + co.g * (open1 - stage2);
    if constexpr (kResonant) {
        const T taken = dsp::scaled_tanh(co.feedback, co.k * stage2);
        stage1 = open1 - taken * co.inverse_g;
        stage2 = open2 - taken;
    } else {
        stage1 = open1;
        stage2 = open2;
    }
}

using dsp::LaneMask;
using dsp::Lanes;

// Frames per try of the lanes path: small enough that a retried chunk costs little, large enough that the
// checks after it do not count.
constexpr std::size_t kChunk = 64;

// Left in lane 0, right in lane 1; lanes 2 and 3 stay 0.
struct Stages {
    Lanes stage1;
    Lanes stage2;
};

// Lanes that flushing would change: the nonzero ones below the threshold. Stages are never −0, which it would
// change too: they start at +0, flushing gives +0, and each new stage is the previous one plus or minus other
// terms, which rounds to −0 only when that previous stage is −0.
LaneMask would_flush(Lanes stage) noexcept {
    return (dsp::lanes_abs(stage) < kFlushLevel) & (stage != 0.0f);
}

// Two or four channels' stages (kUsed lanes; the others are fed silence and ignored) over up to kChunk
// frames with the bare recurrence, lane by lane, keeping each frame's second stages in `stage2s`. Each of the
// two lane pairs (0 and 1, 2 and 3) is one effect: its bit in the result is set when the step would have done
// the same for it, no stage flushable and none non-finite. A non-finite stage turns the next sample's stages
// into NaN and they stay NaN, so the stages after the last frame show it. `stages` comes back advanced; the
// caller keeps only the pairs whose bit is set.
//
// kGroups such vectors (of up to four effects) run in the same loop: each lane's arithmetic is the same, but
// the processor overlaps the groups' feedback loops, whose latency (the tanh) bounds a single one.
template <bool kResonant, std::size_t kUsed, std::size_t kGroups>
std::array<unsigned, kGroups> run_chunks(std::array<Stages, kGroups>& stages,
                                         const std::array<Coefficients<Lanes>, kGroups>& co,
                                         const std::array<std::array<const float*, 4>, kGroups>& in,
                                         std::size_t frames,
                                         const std::array<Lanes*, kGroups>& stage2s) noexcept {
    static_assert(kUsed == 2 || kUsed == 4);
    std::array<Lanes, kGroups> stage1;
    std::array<Lanes, kGroups> stage2;
    std::array<LaneMask, kGroups> flushable{};
    for (std::size_t g = 0; g < kGroups; ++g) {
        stage1[g] = stages[g].stage1;
        stage2[g] = stages[g].stage2;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            const Lanes input = kUsed == 4 ? Lanes{in[g][0][i], in[g][1][i], in[g][2][i], in[g][3][i]}
                                           : Lanes{in[g][0][i], in[g][1][i], 0.0f, 0.0f};
            advance<kResonant>(stage1[g], stage2[g], input, co[g]);
            flushable[g] |= would_flush(stage1[g]) | would_flush(stage2[g]);
            stage2s[g][i] = stage2[g];
        }
    }
    std::array<unsigned, kGroups> plain{};
    for (std::size_t g = 0; g < kGroups; ++g) {
        stages[g] = {stage1[g], stage2[g]};
        for (unsigned pair = 0; pair < 2; ++pair) {
            const std::size_t l = 2 * pair;
            const std::size_t r = l + 1;
            const bool any_flushable = (flushable[g][l] | flushable[g][r]) != 0;
            if (!any_flushable && std::isfinite(stage1[g][l]) && std::isfinite(stage1[g][r]) &&
                std::isfinite(stage2[g][l]) && std::isfinite(stage2[g][r])) {
                plain[g] |= 1u << pair;
            }
        }
    }
    return plain;
}

// write_outputs when all four lanes carry a channel and all take the lanes path: the stages are dense as
// they stand, so each frame's tanh runs on its own vector and four frames at a time are turned into four
// sides' runs.
inline void write_all_four(const Lanes* stage2s, std::size_t frames, const std::array<float*, 4>& samples,
                           std::size_t start) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        dsp::store_sides({dsp::tanh(stage2s[i]), dsp::tanh(stage2s[i + 1]), dsp::tanh(stage2s[i + 2]),
                          dsp::tanh(stage2s[i + 3])},
                         samples, start + i);
    }
    for (; i < frames; ++i) {
        const Lanes y = dsp::tanh(stage2s[i]);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            samples[lane][start + i] = y[lane];
        }
    }
}

// The outputs tanh(stage 2) of a chunk into the samples of the lane pairs whose bit in `plain` is set. Only
// the first kUsed lanes (2 or 4) carry a channel; they are packed densely, so a single effect's two sides
// take two frames per tanh. tanh lane by lane equals the scalar one bit for bit, whatever shares the vector.
template <std::size_t kUsed>
void write_outputs(const Lanes* stage2s, std::size_t frames, unsigned plain,
                   const std::array<float*, 4>& samples, std::size_t start) noexcept {
    constexpr std::size_t used = kUsed;
    if constexpr (used == 4) {
        if (plain == 0b11) {
            write_all_four(stage2s, frames, samples, start);
            return;
        }
    }
    std::array<float, 4 * kChunk + 4> dense;
    for (std::size_t i = 0; i < frames; ++i) {
        std::memcpy(dense.data() + used * i, &stage2s[i], used * sizeof(float));
    }
    const std::size_t values = used * frames;
    std::fill(dense.begin() + static_cast<std::ptrdiff_t>(values),
              dense.begin() + static_cast<std::ptrdiff_t>(values + 4), 0.0f);
    for (std::size_t v = 0; v < values; v += 4) {
        Lanes group;
        std::memcpy(&group, dense.data() + v, sizeof group);
        group = dsp::tanh(group);
        std::memcpy(dense.data() + v, &group, sizeof group);
    }
    for (std::size_t lane = 0; lane < used; ++lane) {
        if ((plain & (1u << (lane / 2))) == 0) {
            continue;
        }
        float* const out = samples[lane] + start;
        for (std::size_t i = 0; i < frames; ++i) {
            out[i] = dense[used * i + lane];
        }
    }
}

}  // namespace

LowpassChannel::LowpassChannel(float sample_rate, float cutoff, float resonance)
    : cutoff_smoothed_(cutoff, kLowpassMinCutoffHz, kLowpassMaxCutoffHz, sample_rate, kSmoothingMs),
      resonance_smoothed_(resonance, 0.0f, kMaxResonance, sample_rate, kSmoothingMs) {}

namespace {

float clamp_cutoff(float cutoff) noexcept {
    return std::isnan(cutoff) ? kLowpassMaxCutoffHz
                              : std::fmin(std::fmax(cutoff, kLowpassMinCutoffHz), kLowpassMaxCutoffHz);
}
float clamp_resonance(float resonance) noexcept {
    return std::isnan(resonance) ? 0.0f : std::fmin(std::fmax(resonance, 0.0f), kMaxResonance);
}

}  // namespace

LowpassFilterEffect::LowpassFilterEffect(float sample_rate, float cutoff, float resonance)
    : left_(sample_rate, clamp_cutoff(cutoff), clamp_resonance(resonance)),
      right_(sample_rate, clamp_cutoff(cutoff), clamp_resonance(resonance)),
      sample_rate_(sample_rate),
      cutoff_(clamp_cutoff(cutoff)),
      resonance_(clamp_resonance(resonance)) {}

void LowpassFilterEffect::set_cutoff_freq(float cutoff) noexcept {
    store_clamped(cutoff_, cutoff, kLowpassMinCutoffHz, kLowpassMaxCutoffHz);
}

void LowpassFilterEffect::set_resonance(float resonance) noexcept {
    store_clamped(resonance_, resonance, 0.0f, kMaxResonance);
}

void LowpassFilterEffect::reset() noexcept {
    for (LowpassChannel* channel : {&left_, &right_}) {
        channel->stage1_ = 0.0f;
        channel->stage2_ = 0.0f;
    }
}

float LowpassFilterEffect::process(float input) noexcept {
    return step(left_, input);
}

dsp::StereoFrame LowpassFilterEffect::process_stereo(float left, float right) noexcept {
    const float out_left = step(left_, left);
    const float out_right = step(right_, right);
    return {out_left, out_right};
}

float LowpassFilterEffect::process_channel(Channel channel, float input) noexcept {
    return step(channel == Channel::left ? left_ : right_, input);
}

float LowpassFilterEffect::step(LowpassChannel& c, float x) noexcept {
    c.cutoff_smoothed_.set_target(cutoff_.load());
    c.resonance_smoothed_.set_target(resonance_.load());
    const float fc = c.cutoff_smoothed_.tick();
    const float q = c.resonance_smoothed_.tick();
    update_coefficients(c, fc, q);
    return filter(c, x);
}

bool LowpassFilterEffect::prepare_block(LowpassChannel& c, float* samples, std::size_t frames) noexcept {
    c.cutoff_smoothed_.set_target(cutoff_.load());
    c.resonance_smoothed_.set_target(resonance_.load());
    if (!c.cutoff_smoothed_.settled() || !c.resonance_smoothed_.settled()) {
        // Gliding: the coefficients move every sample, exactly as the sample-by-sample step moves them.
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = step(c, samples[i]);
        }
        return false;
    }
    update_coefficients(c, c.cutoff_smoothed_.current(), c.resonance_smoothed_.current());
    return true;
}

LowpassFilterEffect::Prepared LowpassFilterEffect::prepare_sides(float* left, float* right,
                                                                 std::size_t frames) noexcept {
    const bool left_steady = prepare_block(left_, left, frames);
    const bool right_steady = prepare_block(right_, right, frames);
    const bool resonant_alike = (left_.coefficients_.k == 0.0f) == (right_.coefficients_.k == 0.0f);
    return {left_steady, right_steady, left_steady && right_steady && resonant_alike};
}

void LowpassFilterEffect::finish_prepared(Prepared prepared, float* left, float* right,
                                          std::size_t frames) noexcept {
    if (prepared.both) {
        filter_lanes({this, nullptr}, {left, right, nullptr, nullptr}, frames);
        return;
    }
    for (const auto& [channel, samples, steady] :
         {std::tuple{&left_, left, prepared.left}, std::tuple{&right_, right, prepared.right}}) {
        if (steady) {
            for (std::size_t i = 0; i < frames; ++i) {
                samples[i] = filter(*channel, samples[i]);
            }
        }
    }
}

void LowpassFilterEffect::process_block(float* left, float* right, std::size_t frames) noexcept {
    finish_prepared(prepare_sides(left, right, frames), left, right, frames);
}

void LowpassFilterEffect::process_block_pair(LowpassFilterEffect& a, float* a_left, float* a_right,
                                             LowpassFilterEffect& b, float* b_left, float* b_right,
                                             std::size_t frames) noexcept {
    const Prepared prepared_a = a.prepare_sides(a_left, a_right, frames);
    const Prepared prepared_b = b.prepare_sides(b_left, b_right, frames);
    a.finish_pair(prepared_a, a_left, a_right, b, prepared_b, b_left, b_right, frames);
}

void LowpassFilterEffect::update_coefficients(LowpassChannel& c, float fc, float q) const noexcept {
    if (fc != c.coefficient_cutoff_ || q != c.coefficient_resonance_) {
        c.coefficients_ = coefficients_for(sample_rate_, fc, q);
        c.coefficient_cutoff_ = fc;
        c.coefficient_resonance_ = q;
    }
}

float LowpassFilterEffect::filter(LowpassChannel& c, float x) noexcept {
    // An infinite input would drive the stages to infinity while tanh still reports ±1; answer it with
    // silence and start the next sample from rest instead.
    if (!std::isfinite(x)) {
        c.stage1_ = 0.0f;
        c.stage2_ = 0.0f;
        return 0.0f;
    }
    float stage1 = c.stage1_;
    float stage2 = c.stage2_;
    if (c.coefficients_.k == 0.0f) {
        advance<false>(stage1, stage2, x, c.coefficients_);
    } else {
        advance<true>(stage1, stage2, x, c.coefficients_);
    }
    const float y = dsp::tanh(stage2);
    stage1 = dsp::flush_dust(stage1);
    stage2 = dsp::flush_dust(stage2);
    // tanh hides an overflowed stage (tanh(inf) = 1), so the stages are checked as well as the output.
    if (!std::isfinite(y) || !std::isfinite(stage1) || !std::isfinite(stage2)) {
        c.stage1_ = 0.0f;
        c.stage2_ = 0.0f;
        return 0.0f;
    }
    c.stage1_ = stage1;
    c.stage2_ = stage2;
    return y;
}

// One vector's worth of the lanes path: up to two effects' channels and coefficients, lanes 0 and 1 the
// first effect's left and right, lanes 2 and 3 the second's (silence without one).
struct LowpassFilterEffect::LaneGroup {
    std::array<LowpassFilterEffect*, 2> effects;
    std::array<float*, 4> samples;
    std::array<LowpassChannel*, 4> channels{};
    Coefficients<Lanes> co{};
    bool resonant = false;

    LaneGroup(const std::array<LowpassFilterEffect*, 2>& group_effects,
              const std::array<float*, 4>& group_samples) noexcept
        : effects(group_effects), samples(group_samples) {
        for (std::size_t pair = 0; pair < 2; ++pair) {
            if (effects[pair] != nullptr) {
                channels[2 * pair] = &effects[pair]->left_;
                channels[2 * pair + 1] = &effects[pair]->right_;
            }
        }
        co = {lanes_of([](const LowpassChannel& c) { return c.coefficients_.g; }),
              lanes_of([](const LowpassChannel& c) { return c.coefficients_.k; }),
              lanes_of([](const LowpassChannel& c) { return c.coefficients_.feedback; }),
              lanes_of([](const LowpassChannel& c) { return c.coefficients_.inverse_g; })};
        resonant = channels[0]->coefficients_.k != 0.0f;
    }

    template <class Value>
    Lanes lanes_of(Value value) const noexcept {
        const auto of = [&](std::size_t lane) {
            return channels[lane] != nullptr ? value(*channels[lane]) : 0.0f;
        };
        return Lanes{of(0), of(1), of(2), of(3)};
    }

    Stages stages() const noexcept {
        return {lanes_of([](const LowpassChannel& c) { return c.stage1_; }),
                lanes_of([](const LowpassChannel& c) { return c.stage2_; })};
    }

    std::array<const float*, 4> inputs(std::size_t start) const noexcept {
        std::array<const float*, 4> in{};
        for (std::size_t lane = 0; lane < 4; ++lane) {
            in[lane] = samples[lane] != nullptr ? samples[lane] + start : nullptr;
        }
        return in;
    }

    // The chunk's outputs and stages for the effects the lanes path took; the others' chunks through the
    // step, which flushes and restarts where needed (their stages and input are as they were).
    void finish_chunk(const Stages& advanced, const Lanes* stage2s, unsigned plain, std::size_t start,
                      std::size_t count) const noexcept {
        if (effects[1] != nullptr) {
            write_outputs<4>(stage2s, count, plain, samples, start);
        } else {
            write_outputs<2>(stage2s, count, plain, samples, start);
        }
        for (std::size_t pair = 0; pair < 2; ++pair) {
            if (effects[pair] == nullptr) {
                continue;
            }
            LowpassChannel& left = *channels[2 * pair];
            LowpassChannel& right = *channels[2 * pair + 1];
            if ((plain & (1u << pair)) != 0) {
                left.stage1_ = advanced.stage1[2 * pair];
                right.stage1_ = advanced.stage1[2 * pair + 1];
                left.stage2_ = advanced.stage2[2 * pair];
                right.stage2_ = advanced.stage2[2 * pair + 1];
                continue;
            }
            // Interleaved, the processor overlaps the sides.
            float* const chunk_left = samples[2 * pair] + start;
            float* const chunk_right = samples[2 * pair + 1] + start;
            for (std::size_t i = 0; i < count; ++i) {
                chunk_left[i] = filter(left, chunk_left[i]);
                chunk_right[i] = filter(right, chunk_right[i]);
            }
        }
    }
};

template <std::size_t kGroups>
void LowpassFilterEffect::run_groups(const std::array<LaneGroup, kGroups>& groups,
                                     std::size_t frames) noexcept {
    std::array<std::array<Lanes, kChunk>, kGroups> stage2s;
    std::array<Lanes*, kGroups> stage2_pointers;
    std::array<Coefficients<Lanes>, kGroups> co;
    for (std::size_t g = 0; g < kGroups; ++g) {
        stage2_pointers[g] = stage2s[g].data();
        co[g] = groups[g].co;
    }
    // Four effects only where the second group is full too: otherwise its used lanes would differ.
    const bool four = groups[0].effects[1] != nullptr;
    for (std::size_t start = 0; start < frames; start += kChunk) {
        const std::size_t count = std::min(kChunk, frames - start);
        std::array<Stages, kGroups> stages;
        std::array<std::array<const float*, 4>, kGroups> inputs;
        for (std::size_t g = 0; g < kGroups; ++g) {
            stages[g] = groups[g].stages();
            inputs[g] = groups[g].inputs(start);
        }
        std::array<unsigned, kGroups> plain{};
        if (four) {
            plain = groups[0].resonant
                        ? run_chunks<true, 4, kGroups>(stages, co, inputs, count, stage2_pointers)
                        : run_chunks<false, 4, kGroups>(stages, co, inputs, count, stage2_pointers);
        } else {
            plain = groups[0].resonant
                        ? run_chunks<true, 2, kGroups>(stages, co, inputs, count, stage2_pointers)
                        : run_chunks<false, 2, kGroups>(stages, co, inputs, count, stage2_pointers);
        }
        for (std::size_t g = 0; g < kGroups; ++g) {
            groups[g].finish_chunk(stages[g], stage2s[g].data(), plain[g], start, count);
        }
    }
}

void LowpassFilterEffect::filter_lanes(const std::array<LowpassFilterEffect*, 2>& effects,
                                       const std::array<float*, 4>& samples, std::size_t frames) noexcept {
    run_groups<1>({LaneGroup(effects, samples)}, frames);
}

void LowpassFilterEffect::process_block_quad(const std::array<LowpassFilterEffect*, 4>& effects,
                                             const std::array<float*, 8>& samples,
                                             std::size_t frames) noexcept {
    std::array<Prepared, 4> prepared;
    bool all_lanes = true;
    for (std::size_t e = 0; e < 4; ++e) {
        prepared[e] = effects[e]->prepare_sides(samples[2 * e], samples[2 * e + 1], frames);
        all_lanes =
            all_lanes && prepared[e].both &&
            (effects[e]->left_.coefficients_.k == 0.0f) == (effects[0]->left_.coefficients_.k == 0.0f);
    }
    if (all_lanes) {
        run_groups<2>({LaneGroup({effects[0], effects[1]}, {samples[0], samples[1], samples[2], samples[3]}),
                       LaneGroup({effects[2], effects[3]}, {samples[4], samples[5], samples[6], samples[7]})},
                      frames);
        return;
    }
    for (std::size_t pair = 0; pair < 4; pair += 2) {
        LowpassFilterEffect& a = *effects[pair];
        LowpassFilterEffect& b = *effects[pair + 1];
        float* const a_left = samples[2 * pair];
        float* const a_right = samples[2 * pair + 1];
        float* const b_left = samples[2 * pair + 2];
        float* const b_right = samples[2 * pair + 3];
        a.finish_pair(prepared[pair], a_left, a_right, b, prepared[pair + 1], b_left, b_right, frames);
    }
}

void LowpassFilterEffect::finish_pair(Prepared prepared_a, float* a_left, float* a_right,
                                      LowpassFilterEffect& b, Prepared prepared_b, float* b_left,
                                      float* b_right, std::size_t frames) noexcept {
    if (prepared_a.both && prepared_b.both &&
        (left_.coefficients_.k == 0.0f) == (b.left_.coefficients_.k == 0.0f)) {
        filter_lanes({this, &b}, {a_left, a_right, b_left, b_right}, frames);
        return;
    }
    finish_prepared(prepared_a, a_left, a_right, frames);
    b.finish_prepared(prepared_b, b_left, b_right, frames);
}

std::complex<double> LowpassFilterEffect::small_signal_response(float sample_rate, float cutoff,
                                                                float resonance, double frequency) {
    const Coefficients co = coefficients_for(sample_rate, clamp_cutoff(cutoff), clamp_resonance(resonance));
    // For small signals tanh(u) ≈ u, so the feedback is min(k, 1) × k × stage2 of the previous sample.
    const double loop_gain = static_cast<double>(std::fmin(co.k, 1.0f)) * static_cast<double>(co.k);
    const double g = co.g;
    const double omega = 2.0 * std::numbers::pi * frequency / static_cast<double>(sample_rate);
    const std::complex<double> z_inverse = std::polar(1.0, -omega);
    const std::complex<double> stage = g / (1.0 - (1.0 - g) * z_inverse);
    const std::complex<double> cascade = stage * stage;
    return cascade / (1.0 + loop_gain * z_inverse * cascade);
}

}  // namespace velmo::effects
