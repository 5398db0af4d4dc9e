#include "effects/spring_reverb.h"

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

void SpringReverbEffect::run_block(SpringChannel& c, float* samples, std::size_t frames) noexcept {
    const float mix_setting = mix_.load();
    if (rests(c, mix_setting)) {
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        }
        return;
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
        return;
    }
    const float input_gain = c.input_gain_.current();
    const float decay = c.decay_smoothed_.current();
    const float mix = c.mix_smoothed_.current();
    const float damping = c.damping_smoothed_.current();
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        samples[i] = loop_step(c, x, input_gain, decay, mix, damping);
    }
}

void SpringReverbEffect::process_block(float* left, float* right, std::size_t frames) noexcept {
    run_block(left_, left, frames);
    run_block(right_, right, frames);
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
