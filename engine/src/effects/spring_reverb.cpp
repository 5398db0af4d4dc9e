#include "effects/spring_reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "dsp/cpu_features.h"
#include "dsp/lanes.h"
#include "effects/spring_runs.h"

namespace velmo::effects {

namespace {

// 15 ms: the reverb's settings glide like the instruments' do.
constexpr float kSmoothingMs = 15.0f;
constexpr float kSpringReferenceRate = 44100.0f;
// Loop gain at full decay; staying under 1 keeps the tail from ever building up.
constexpr float kMaxLoopGain = 0.95f;
// Shapes the decay knob so its lower half still gives audible tails (0.5 → loop gain ≈ 0.72).
constexpr float kDecayCurve = 0.4f;

// The most frames the steady runs take at once (the loop channels' block).
constexpr std::size_t kRun = 64;

float initial(float value) noexcept {
    return std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Whether the flush would change a filter state: one below its level but not zero (a zero only loses its
// sign, and everything made from it is the same zero or gets flushed to it). On the magnitude's bits, so the
// check over a run vectorises: the subtraction takes zero round to the largest value.
bool flush_bites(float state) noexcept {
    constexpr std::uint32_t kLevelBits = std::bit_cast<std::uint32_t>(dsp::kFlushLevel);
    const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(state) & 0x7fffffffu;
    return magnitude - 1u < kLevelBits - 1u;
}

// The first of `count` filter states the flush would change (count when none).
std::size_t first_flushed(const float* states, std::size_t count) noexcept {
    std::uint32_t any = 0;
    for (std::size_t j = 0; j < count; ++j) {
        any |= flush_bites(states[j]) ? 1u : 0u;
    }
    std::size_t first = 0;
    while (any != 0 && !flush_bites(states[first])) {
        ++first;
    }
    return any != 0 ? first : count;
}

// The filter recurrence over a run for one or more sides at once (each run carrying its side's filter state
// in and out, and getting the feedback each frame leaves): the only frame-to-frame chain of the steady path,
// so the sides' chains overlap in the processor. While the states stay clear of the flush level the flush
// changes nothing, so the chain is a multiply and an add per frame and the flush is checked over the run
// afterwards; from the first state it would change, that side goes again with the flush in the chain. The
// feedbacks and outputs are those of next_lowpass and feedback_of, bit for bit.
template <typename Run, std::size_t Sides>
void filter_frames(const std::array<Run*, Sides>& runs, std::size_t count) noexcept {
    std::array<float, Sides> state;
    std::array<float, Sides> pole;
    for (std::size_t side = 0; side < Sides; ++side) {
        state[side] = runs[side]->lowpass;
        pole[side] = runs[side]->settings.gains.pole;
    }
    // The states go where their feedbacks will be (feedback[j + 1] leaves frame j).
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t side = 0; side < Sides; ++side) {
            state[side] = pole[side] * state[side] + runs[side]->drive[j];
            runs[side]->feedback[j + 1] = state[side];
        }
    }
    for (Run* run : runs) {
        float* states = run->feedback.data() + 1;
        std::size_t j = first_flushed(states, count);
        if (j < count) {
            float lowpass = dsp::flush_dust(states[j]);
            states[j] = lowpass;
            const float side_pole = run->settings.gains.pole;
            for (++j; j < count; ++j) {
                lowpass = next_lowpass(side_pole, lowpass, run->drive[j]);
                states[j] = lowpass;
            }
        }
        run->lowpass = states[count - 1];
        for (j = 0; j < count; ++j) {
            states[j] = feedback_of(states[j], run->loop_gain);
        }
    }
}

RunRings run_rings(std::array<DelayLine, kStages>& lines,
                   const std::array<std::size_t, kStages>& lengths) noexcept {
    RunRings rings;
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        DelayLine& line = lines[stage];
        const std::size_t mask = line.capacity() - 1;
        rings[stage] = {line.storage(), mask, (line.write_position() - lengths[stage]) & mask,
                        line.write_position()};
    }
    return rings;
}

std::size_t line_length(float reference, float sample_rate) noexcept {
    const float scaled = std::fmax(reference * (sample_rate / kSpringReferenceRate), 1.0f);
    return static_cast<std::size_t>(scaled);
}

template <std::size_t... I>
std::array<DelayLine, kStages> make_lines(const std::array<std::size_t, kStages>& lengths,
                                          std::index_sequence<I...>) {
    return {DelayLine(lengths[I])...};
}

std::array<std::size_t, kStages> lengths_at(float sample_rate, const std::array<float, kStages>& reference) {
    std::array<std::size_t, kStages> lengths{};
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        lengths[stage] = line_length(reference[stage], sample_rate);
    }
    return lengths;
}

}  // namespace

SpringChannel::SpringChannel(float sample_rate, float decay, float mix, float damping,
                             const std::array<float, kStages>& lengths)
    : lines_(make_lines(lengths_at(sample_rate, lengths), std::make_index_sequence<kStages>{})),
      lengths_(lengths_at(sample_rate, lengths)),
      shortest_(*std::min_element(lengths_.begin(), lengths_.end())),
      decay_smoothed_(decay, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      mix_smoothed_(mix, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      damping_smoothed_(damping, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      input_gain_(1.0f, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      loop_decay_(std::numeric_limits<float>::quiet_NaN()) {}

SpringChannel build_spring_lines(float sample_rate, float decay, float mix, float damping,
                                 const std::array<float, kStages>& lengths) {
    return SpringChannel(sample_rate, decay, mix, damping, lengths);
}

SpringReverbEffect::SpringReverbEffect(float sample_rate, float decay, float mix, float damping)
    : left_(build_spring_lines(sample_rate, initial(decay), initial(mix), initial(damping), kLeftLengths)),
      right_(build_spring_lines(sample_rate, initial(decay), initial(mix), initial(damping), kRightLengths)),
      decay_(initial(decay)),
      mix_(initial(mix)),
      damping_(initial(damping)),
      wide_lanes_(dsp::avx2_available()) {}

void SpringReverbEffect::set_decay(float decay) noexcept {
    store_clamped(decay_, decay, 0.0f, 1.0f);
}

void SpringReverbEffect::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

void SpringReverbEffect::set_damping(float damping) noexcept {
    store_clamped(damping_, damping, 0.0f, 1.0f);
}

void SpringReverbEffect::clear_channel(SpringChannel& channel) noexcept {
    for (DelayLine& line : channel.lines_) {
        line.clear();
    }
    channel.feedback_ = 0.0f;
    channel.lowpass_ = 0.0f;
}

void SpringReverbEffect::reset() noexcept {
    clear_channel(left_);
    clear_channel(right_);
}

float SpringReverbEffect::process(float input) noexcept {
    return process_channel(left_, input);
}

dsp::StereoFrame SpringReverbEffect::process_stereo(float left, float right) noexcept {
    const float out_left = process_channel(left_, left);
    const float out_right = process_channel(right_, right);
    return {out_left, out_right};
}

bool SpringReverbEffect::rests(SpringChannel& c, float mix_setting) noexcept {
    if (!(mix_setting == 0.0f && c.mix_smoothed_.settled() && c.mix_smoothed_.target() == 0.0f)) {
        c.resting_ = false;
        return false;
    }
    // Switched off: the output is exactly dry, as the full step would give. The tail is emptied once, so
    // when the mix comes back the reverb builds up from what plays then (gliding in from silence) instead
    // of replaying a tail frozen when it was switched off.
    if (!c.resting_) {
        clear_channel(c);
        c.input_gain_.set_immediate(0.0f);
        c.input_gain_.set_target(1.0f);
        c.resting_ = true;
    }
    return true;
}

float SpringReverbEffect::process_channel(SpringChannel& c, float input) noexcept {
    const float x = std::isfinite(input) ? input : 0.0f;
    const float mix_setting = mix_.load();
    if (rests(c, mix_setting)) {
        return x;
    }
    const float input_gain = c.input_gain_.tick();
    c.decay_smoothed_.set_target(decay_.load());
    c.mix_smoothed_.set_target(mix_setting);
    c.damping_smoothed_.set_target(damping_.load());
    const float decay = c.decay_smoothed_.tick();
    const float mix = c.mix_smoothed_.tick();
    const float damping = c.damping_smoothed_.tick();
    return loop_step(c, x, input_gain, decay, mix, damping);
}

struct SpringReverbEffect::Run {
    std::array<float, kRun> dry;
    // What drives the damping filter apart from its own state, and the feedback entering each frame (the
    // last entry: what the run leaves for the next one).
    std::array<float, kRun> drive;
    std::array<float, kRun + 1> feedback;
    // The loop's outputs.
    std::array<float, kRun> wet;
    RunSettings settings;
    float loop_gain;
    float lowpass;
};

bool SpringReverbEffect::prepare_block(SpringChannel& c, float* samples, std::size_t frames) noexcept {
    const float mix_setting = mix_.load();
    if (rests(c, mix_setting)) {
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        }
        return false;
    }
    c.decay_smoothed_.set_target(decay_.load());
    c.mix_smoothed_.set_target(mix_setting);
    c.damping_smoothed_.set_target(damping_.load());
    if (!c.input_gain_.settled() || !c.decay_smoothed_.settled() || !c.mix_smoothed_.settled() ||
        !c.damping_smoothed_.settled()) {
        // Gliding (and possibly coming to rest mid-block): sample by sample.
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = process_channel(c, samples[i]);
        }
        return false;
    }
    const float decay = c.decay_smoothed_.current();
    if (decay != c.loop_decay_) {
        c.loop_decay_ = decay;
        c.loop_gain_ = kMaxLoopGain * std::pow(decay, kDecayCurve);
    }
    return true;
}

void SpringReverbEffect::process_block(float* left, float* right, std::size_t frames) noexcept {
    const bool left_steady = prepare_block(left_, left, frames);
    const bool right_steady = prepare_block(right_, right, frames);
    run_prepared(left_steady, right_steady, left, right, frames);
}

void SpringReverbEffect::run_prepared(bool left_steady, bool right_steady, float* left, float* right,
                                      std::size_t frames) noexcept {
    if (left_steady && right_steady) {
        steady_group<2>({this, this}, {&left_, &right_}, {left, right}, frames);
    } else if (left_steady) {
        steady_group<1>({this}, {&left_}, {left}, frames);
    } else if (right_steady) {
        steady_group<1>({this}, {&right_}, {right}, frames);
    }
}

void SpringReverbEffect::process_block_quad(const std::array<SpringReverbEffect*, 4>& reverbs,
                                            const std::array<float*, 8>& samples,
                                            std::size_t frames) noexcept {
    // Side k is reverb k / 2's left (even k) or right.
    std::array<SpringReverbEffect*, 8> owners;
    std::array<SpringChannel*, 8> sides;
    std::array<bool, 8> steady;
    bool all_steady = true;
    for (std::size_t k = 0; k < 8; ++k) {
        owners[k] = reverbs[k / 2];
        sides[k] = k % 2 == 0 ? &owners[k]->left_ : &owners[k]->right_;
        steady[k] = owners[k]->prepare_block(*sides[k], samples[k], frames);
        all_steady = all_steady && steady[k];
    }
    if (all_steady) {
        steady_group(owners, sides, samples, frames);
        return;
    }
    for (std::size_t r = 0; r < 4; ++r) {
        reverbs[r]->run_prepared(steady[2 * r], steady[2 * r + 1], samples[2 * r], samples[2 * r + 1],
                                 frames);
    }
}

void SpringReverbEffect::open_run(SpringChannel& c, Run& run, const float* samples,
                                  std::size_t count) const noexcept {
    run.settings = {c.input_gain_.current(), c.mix_smoothed_.current(),
                    filter_gains(c.damping_smoothed_.current(), c.loop_gain_)};
    run.loop_gain = c.loop_gain_;
    run.lowpass = c.lowpass_;
    run.feedback[0] = c.feedback_;
    if (wide_lanes_) {
        open_wide(run_rings(c.lines_, c.lengths_), run.settings, samples, count, run.dry.data(),
                  run.drive.data());
    } else {
        open_lanes<dsp::Lanes>(run_rings(c.lines_, c.lengths_), run.settings, samples, count, run.dry.data(),
                               run.drive.data());
    }
}

bool SpringReverbEffect::close_run(SpringChannel& c, Run& run, float* samples, std::size_t count,
                                   std::size_t frames) noexcept {
    const RunRings rings = run_rings(c.lines_, c.lengths_);
    const bool all_finite =
        wide_lanes_ ? stage_wide(rings, run.settings, run.dry.data(), run.feedback.data(), count,
                                 run.wet.data(), samples)
                    : stage_lanes<dsp::Lanes>(rings, run.settings, run.dry.data(), run.feedback.data(), count,
                                              run.wet.data(), samples);
    if (!all_finite) {
        // The loop overflowed at the first frame whose output is not finite: the step empties it there (the
        // run's later writes with it), and the rest of the block goes sample by sample from the emptied
        // lines.
        std::size_t kept = 0;
        while (std::isfinite(run.wet[kept])) {
            ++kept;
        }
        clear_channel(c);
        samples[kept] = run.dry[kept];
        const float decay = c.decay_smoothed_.current();
        const float damping = c.damping_smoothed_.current();
        for (std::size_t rest = kept + 1; rest < frames; ++rest) {
            const float later = rest < count ? run.dry[rest] : finite_or(samples[rest], 0.0f);
            samples[rest] = loop_step(c, later, run.settings.input_gain, decay, run.settings.mix, damping);
        }
        return false;
    }
    for (DelayLine& line : c.lines_) {
        line.skip(count);
    }
    c.lowpass_ = run.lowpass;
    c.feedback_ = run.feedback[count];
    return true;
}

template <std::size_t N>
void SpringReverbEffect::steady_group(const std::array<SpringReverbEffect*, N>& owners,
                                      const std::array<SpringChannel*, N>& sides,
                                      const std::array<float*, N>& samples, std::size_t frames) noexcept {
    std::array<Run, N> runs;
    std::array<Run*, N> run_of;
    std::size_t shortest = kRun;
    for (std::size_t k = 0; k < N; ++k) {
        run_of[k] = &runs[k];
        shortest = std::min(shortest, sides[k]->shortest_);
    }
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t count = std::min(frames - done, shortest);
        for (std::size_t k = 0; k < N; ++k) {
            owners[k]->open_run(*sides[k], runs[k], samples[k] + done, count);
        }
        filter_frames<Run, N>(run_of, count);
        std::array<bool, N> goes_on;
        bool all_go_on = true;
        for (std::size_t k = 0; k < N; ++k) {
            goes_on[k] = owners[k]->close_run(*sides[k], runs[k], samples[k] + done, count, frames - done);
            all_go_on = all_go_on && goes_on[k];
        }
        done += count;
        if (!all_go_on) {
            if constexpr (N > 1) {
                for (std::size_t k = 0; k < N; ++k) {
                    if (goes_on[k]) {
                        steady_group<1>({owners[k]}, {sides[k]}, {samples[k] + done}, frames - done);
                    }
                }
            }
            return;
        }
    }
}

float SpringReverbEffect::loop_step(SpringChannel& c, float x, float input_gain, float decay, float mix,
                                    float damping) noexcept {
    const float input = x * input_gain;
    float s = input + c.feedback_;
    std::array<float, kStages> delayed;
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        DelayLine& line = c.lines_[stage];
        delayed[stage] = line.back(c.lengths_[stage] - 1);
        float line_sample = delayed[stage];
        s = all_pass_stage(s, stage, line_sample);
        line.push(line_sample);
    }
    const float y = s;
    if (!std::isfinite(y)) {
        // Only an input near the float limit gets here; empty the loop so it cannot stay poisoned.
        clear_channel(c);
        return x;
    }
    const FilterGains gains = filter_gains(damping, c.loop_gain_);
    c.lowpass_ = next_lowpass(gains.pole, c.lowpass_, filter_drive(gains, input, delayed_part(delayed)));
    if (decay != c.loop_decay_) {
        // The power only changes with the decay, so a settled decay costs nothing per sample.
        c.loop_decay_ = decay;
        c.loop_gain_ = kMaxLoopGain * std::pow(decay, kDecayCurve);
    }
    c.feedback_ = feedback_of(c.lowpass_, c.loop_gain_);
    return dsp::dry_wet_mix(x, y, mix);
}

}  // namespace velmo::effects
