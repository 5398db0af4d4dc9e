#include "effects/spring_reverb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velmo::effects::spring_reverb {

namespace {

// 15 ms: the reverb's settings glide like the instruments' do.
constexpr float kSmoothingMs = 15.0f;
constexpr float kReferenceRate = 44100.0f;
// Loop gain at full decay; staying under 1 keeps the tail from ever building up.
constexpr float kMaxLoopGain = 0.95f;
// Shapes the decay knob so its lower half still gives audible tails (0.5 → loop gain ≈ 0.72).
constexpr float kDecayCurve = 0.4f;
constexpr float kFlushLevel = 1e-15f;

// The most frames the steady runs take at once (the loop channels' block).
constexpr std::size_t kRun = 64;

float initial(float value) noexcept {
    return std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

float flush(float value) noexcept {
    return std::fabs(value) < kFlushLevel ? 0.0f : value;
}

std::size_t line_length(float reference, float sample_rate) noexcept {
    const float scaled = std::fmax(reference * (sample_rate / kReferenceRate), 1.0f);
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
      damping_(initial(damping)) {}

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

struct SpringReverbEffect::RunLines {
    std::array<std::array<float, kRun>, kStages> delayed;
    std::array<std::array<float, kRun>, kStages> written;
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
    if (left_steady && right_steady) {
        steady_pair(left, right, frames);
    } else if (left_steady) {
        steady_run(left_, left, frames);
    } else if (right_steady) {
        steady_run(right_, right, frames);
    }
}

void SpringReverbEffect::gather(SpringChannel& c, RunLines& lines, std::size_t count) noexcept {
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        c.lines_[stage].read_run(c.lengths_[stage] - 1, count, lines.delayed[stage].data());
    }
}

void SpringReverbEffect::scatter(SpringChannel& c, const RunLines& lines, std::size_t count) noexcept {
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        const std::array<float, kRun>& written = lines.written[stage];
        c.lines_[stage].push_run(count, [&written](std::size_t j) { return written[j]; });
    }
}

float SpringReverbEffect::all_pass(RunLines& lines, std::size_t j, float s) noexcept {
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        const float gain = kStageGains[stage];
        const float delayed = lines.delayed[stage][j];
        const float v = s - gain * delayed;
        lines.written[stage][j] = v;
        s = delayed + gain * v;
    }
    return s;
}

float SpringReverbEffect::commit(SpringChannel& c, float y, float x, float mix, float damping) noexcept {
    c.lowpass_ = flush(damping * c.lowpass_ + (1.0f - damping) * y);
    c.feedback_ = flush(c.lowpass_ * c.loop_gain_);
    const float out = y * mix + (1.0f - mix) * x;
    return std::isfinite(out) ? out : x;
}

void SpringReverbEffect::steady_run(SpringChannel& c, float* samples, std::size_t frames) noexcept {
    const float input_gain = c.input_gain_.current();
    const float mix = c.mix_smoothed_.current();
    const float damping = c.damping_smoothed_.current();
    RunLines lines;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t run = std::min({frames - done, kRun, c.shortest_});
        gather(c, lines, run);
        for (std::size_t j = 0; j < run; ++j) {
            float& sample = samples[done + j];
            const float x = std::isfinite(sample) ? sample : 0.0f;
            const float y = all_pass(lines, j, x * input_gain + c.feedback_);
            if (!std::isfinite(y)) {
                // The step empties the loop here (the run's writes with it), and the rest of the block goes
                // sample by sample from the emptied lines.
                clear_channel(c);
                sample = x;
                const float decay = c.decay_smoothed_.current();
                for (std::size_t rest = done + j + 1; rest < frames; ++rest) {
                    const float later = std::isfinite(samples[rest]) ? samples[rest] : 0.0f;
                    samples[rest] = loop_step(c, later, input_gain, decay, mix, damping);
                }
                return;
            }
            sample = commit(c, y, x, mix, damping);
        }
        scatter(c, lines, run);
        done += run;
    }
}

void SpringReverbEffect::steady_pair(float* left, float* right, std::size_t frames) noexcept {
    const float left_gain = left_.input_gain_.current();
    const float left_mix = left_.mix_smoothed_.current();
    const float left_damping = left_.damping_smoothed_.current();
    const float right_gain = right_.input_gain_.current();
    const float right_mix = right_.mix_smoothed_.current();
    const float right_damping = right_.damping_smoothed_.current();
    RunLines left_lines;
    RunLines right_lines;
    const std::size_t shortest = std::min(left_.shortest_, right_.shortest_);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t run = std::min({frames - done, kRun, shortest});
        gather(left_, left_lines, run);
        gather(right_, right_lines, run);
        std::size_t j = 0;
        for (; j < run; ++j) {
            const float x_left = std::isfinite(left[done + j]) ? left[done + j] : 0.0f;
            const float x_right = std::isfinite(right[done + j]) ? right[done + j] : 0.0f;
            const float y_left = all_pass(left_lines, j, x_left * left_gain + left_.feedback_);
            const float y_right = all_pass(right_lines, j, x_right * right_gain + right_.feedback_);
            if (!std::isfinite(y_left) || !std::isfinite(y_right)) {
                break;
            }
            left[done + j] = commit(left_, y_left, x_left, left_mix, left_damping);
            right[done + j] = commit(right_, y_right, x_right, right_mix, right_damping);
        }
        scatter(left_, left_lines, j);
        scatter(right_, right_lines, j);
        if (j < run) {
            // A loop overflowed at frame j (its writes there are not kept): each side takes the rest of the
            // block on its own, from frame j, where the overflowing one empties its loop.
            steady_run(left_, left + done + j, frames - done - j);
            steady_run(right_, right + done + j, frames - done - j);
            return;
        }
        done += run;
    }
}

float SpringReverbEffect::loop_step(SpringChannel& c, float x, float input_gain, float decay, float mix,
                                    float damping) noexcept {
    float s = x * input_gain + c.feedback_;
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        // Schroeder all-pass with a delay of exactly the line's length.
        DelayLine& line = c.lines_[stage];
        const float gain = kStageGains[stage];
        const float delayed = line.back(c.lengths_[stage] - 1);
        const float v = s - gain * delayed;
        line.push(v);
        s = delayed + gain * v;
    }
    const float y = s;
    if (!std::isfinite(y)) {
        // Only an input near the float limit gets here; empty the loop so it cannot stay poisoned.
        clear_channel(c);
        return x;
    }
    c.lowpass_ = flush(damping * c.lowpass_ + (1.0f - damping) * y);
    if (decay != c.loop_decay_) {
        // The power only changes with the decay, so a settled decay costs nothing per sample.
        c.loop_decay_ = decay;
        c.loop_gain_ = kMaxLoopGain * std::pow(decay, kDecayCurve);
    }
    c.feedback_ = flush(c.lowpass_ * c.loop_gain_);

    const float out = y * mix + (1.0f - mix) * x;
    return std::isfinite(out) ? out : x;
}

}  // namespace velmo::effects::spring_reverb
