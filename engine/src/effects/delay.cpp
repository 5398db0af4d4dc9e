#include "effects/delay.h"

#include <cmath>
#include <limits>

namespace velmo::effects::delay {

namespace {

// 50 ms for the time: long enough that a tempo change bends the echoes instead of clicking.
constexpr float kTimeSmoothingMs = 50.0f;
// 30 ms for feedback, mix and cutoff: inaudible steps, still quick to follow a knob.
constexpr float kSettingSmoothingMs = 30.0f;
// Couples the two filter stages so the echoes get a gentle peak near the cutoff.
constexpr float kFilterResonance = 0.3f;
// Fed-back state below this is denormal territory and inaudible.
constexpr float kFlushLevel = 1e-15f;
constexpr float kTwoPi = 6.28318530717958647692f;

// Tiny values are flushed; a non-finite one (only an input near the float limit can overflow the filter) is
// dropped too, so the filter can never stay poisoned.
float flush(float value) noexcept {
    return std::isfinite(value) && std::fabs(value) >= kFlushLevel ? value : 0.0f;
}

float clamp_setting(float value, float low, float high) noexcept {
    return std::isnan(value) ? low : std::fmin(std::fmax(value, low), high);
}

std::size_t history_length(float sample_rate) {
    return static_cast<std::size_t>(std::floor(kMaxDelaySeconds * sample_rate)) + 1;
}

}  // namespace

float delay_seconds(std::uint32_t timing, float bpm) noexcept {
    const float beats = timing < kTimingBeats.size() ? kTimingBeats[timing] : 1.0f;
    // fmin: a NaN product (NaN tempo) gives the cap instead of a NaN read position.
    return std::fmin(60.0f / bpm * beats, kMaxDelaySeconds);
}

DelayChannel::DelayChannel(std::uint32_t timing, float sample_rate, float time_seconds, float feedback,
                           float mix, float cutoff)
    : line_(history_length(sample_rate)),
      length_(history_length(sample_rate)),
      sample_rate_(sample_rate),
      time_smoothed_(time_seconds, 0.0f, kMaxDelaySeconds, sample_rate, kTimeSmoothingMs),
      feedback_smoothed_(feedback, 0.0f, kMaxFeedback, sample_rate, kSettingSmoothingMs),
      mix_smoothed_(mix, 0.0f, 1.0f, sample_rate, kSettingSmoothingMs),
      cutoff_smoothed_(cutoff, kMinCutoffHz, kMaxCutoffHz, sample_rate, kSettingSmoothingMs),
      filter_cutoff_(std::numeric_limits<float>::quiet_NaN()),
      applied_timing_(timing) {}

void DelayChannel::follow_timing(std::uint32_t timing, float time) noexcept {
    if (timing != applied_timing_) {
        // A new note value silences the old echoes and takes its time at once: gliding across a different
        // subdivision would only smear pitch without musical meaning.
        applied_timing_ = timing;
        line_.silence();
        stage1_ = 0.0f;
        stage2_ = 0.0f;
        time_smoothed_.set_immediate(clamp_setting(time, 0.0f, kMaxDelaySeconds));
    }
}

void DelayChannel::record_only(float input, std::uint32_t timing, float bpm) noexcept {
    if (!recording_only_ || timing != applied_timing_ || bpm != recorded_bpm_) {
        // On the way in and after a tempo or timing change only: the rest of the time this is a plain write.
        const float time = delay_seconds(timing, bpm);
        follow_timing(timing, time);
        time_smoothed_.set_immediate(clamp_setting(time, 0.0f, kMaxDelaySeconds));
        // The feedback comes back gliding up from 0, so the filter restarting from rest never writes a step
        // into the line.
        feedback_smoothed_.set_immediate(0.0f);
        stage1_ = 0.0f;
        stage2_ = 0.0f;
        recorded_bpm_ = bpm;
        recording_only_ = true;
    }
    write(input, 0.0f, 0.0f);
}

bool DelayChannel::follow(std::uint32_t timing, float bpm, float feedback, float mix, float cutoff) noexcept {
    recording_only_ = false;
    const float time = delay_seconds(timing, bpm);
    follow_timing(timing, time);
    time_smoothed_.set_target(time);
    feedback_smoothed_.set_target(feedback);
    mix_smoothed_.set_target(mix);
    cutoff_smoothed_.set_target(cutoff);
    return time_smoothed_.settled() && feedback_smoothed_.settled() && mix_smoothed_.settled() &&
           cutoff_smoothed_.settled();
}

void DelayChannel::record_block(const float* input, std::size_t frames, std::uint32_t timing,
                                float bpm) noexcept {
    if (frames == 0) {
        return;
    }
    // The first frame takes the way in (or a tempo or timing change); the rest are plain writes.
    record_only(input != nullptr ? input[0] : 0.0f, timing, bpm);
    if (input == nullptr) {
        line_.push_run(frames - 1, [](std::size_t) { return 0.0f; });
        return;
    }
    line_.push_run(frames - 1, [input](std::size_t i) {
        const float value = input[i + 1];
        return std::fabs(value) > kFlushLevel ? value : 0.0f;
    });
}

DelayRead DelayChannel::read(std::uint32_t timing, float bpm, float feedback, float mix,
                             float cutoff) noexcept {
    follow(timing, bpm, feedback, mix, cutoff);
    const float smoothed_time = time_smoothed_.tick();
    const float smoothed_feedback = feedback_smoothed_.tick();
    const float smoothed_mix = mix_smoothed_.tick();
    const float smoothed_cutoff = cutoff_smoothed_.tick();
    return {tap(smoothed_time, smoothed_cutoff), smoothed_feedback, smoothed_mix};
}

DelayRead DelayChannel::steady_read() noexcept {
    return {tap(time_smoothed_.current(), cutoff_smoothed_.current()), feedback_smoothed_.current(),
            mix_smoothed_.current()};
}

float DelayChannel::tap(float time, float cutoff) noexcept {
    // Interpolated read between the samples written n and n + 1 steps ago. A delay under one sample (only a
    // tempo beyond any musical range gets there) reads the previous sample, never the oldest one in the ring.
    // The time is clamped into its range, so the product is never NaN and a comparison does what fmax would.
    const float scaled = time * sample_rate_;
    const float position = scaled > 1.0f ? scaled : 1.0f;
    const auto whole = static_cast<std::size_t>(position);
    const float fraction = position - static_cast<float>(whole);
    const float delayed = (1.0f - fraction) * line_.back(whole - 1) + fraction * line_.back(whole);

    if (cutoff != filter_cutoff_) {
        // The exponential only changes with the cutoff, so a settled cutoff costs nothing per sample.
        filter_cutoff_ = cutoff;
        filter_coefficient_ = 1.0f - std::exp(-kTwoPi * cutoff / sample_rate_);
    }
    const float a = filter_coefficient_;
    const float stage1 = stage1_ + a * (delayed + kFilterResonance * (stage1_ - stage2_) - stage1_);
    const float stage2 = stage2_ + a * (stage1 - stage2_);
    stage1_ = flush(stage1);
    stage2_ = flush(stage2);
    return stage2;
}

void DelayChannel::write(float input, float feedback, float source) noexcept {
    const float value = input + feedback * source;
    line_.push(std::isfinite(value) && std::fabs(value) > kFlushLevel ? value : 0.0f);
}

void DelayChannel::reset() noexcept {
    line_.clear();
    stage1_ = 0.0f;
    stage2_ = 0.0f;
}

DelayEffect::DelayEffect(std::uint8_t timing, float sample_rate, float bpm, float feedback, float mix,
                         float filter_cutoff)
    : left_(timing, sample_rate, clamp_setting(delay_seconds(timing, bpm), 0.0f, kMaxDelaySeconds),
            clamp_setting(feedback, 0.0f, kMaxFeedback), clamp_setting(mix, 0.0f, 1.0f),
            clamp_setting(filter_cutoff, kMinCutoffHz, kMaxCutoffHz)),
      right_(timing, sample_rate, clamp_setting(delay_seconds(timing, bpm), 0.0f, kMaxDelaySeconds),
             clamp_setting(feedback, 0.0f, kMaxFeedback), clamp_setting(mix, 0.0f, 1.0f),
             clamp_setting(filter_cutoff, kMinCutoffHz, kMaxCutoffHz)),
      sample_rate_(sample_rate),
      timing_(timing),
      bpm_(bpm),
      feedback_(clamp_setting(feedback, 0.0f, kMaxFeedback)),
      mix_(clamp_setting(mix, 0.0f, 1.0f)),
      filter_cutoff_(clamp_setting(filter_cutoff, kMinCutoffHz, kMaxCutoffHz)),
      pingpong_(0u) {}

void DelayEffect::set_feedback(float feedback) noexcept {
    store_clamped(feedback_, feedback, 0.0f, kMaxFeedback);
}

void DelayEffect::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

void DelayEffect::set_filter_cutoff(float cutoff) noexcept {
    store_clamped(filter_cutoff_, cutoff, kMinCutoffHz, kMaxCutoffHz);
}

void DelayEffect::reset() noexcept {
    left_.reset();
    right_.reset();
}

float DelayEffect::process(float input) noexcept {
    if (mix_.load() == 0.0f && left_.inaudible()) {
        const float x = std::isfinite(input) ? input : 0.0f;
        left_.record_only(x, timing_.load(), bpm_.load());
        return x;
    }
    const DelayRead read =
        left_.read(timing_.load(), bpm_.load(), feedback_.load(), mix_.load(), filter_cutoff_.load());
    const float x = std::isfinite(input) ? input : 0.0f;
    left_.write(x, read.feedback, read.wet);
    const float y = read.wet * read.mix + (1.0f - read.mix) * x;
    return std::isfinite(y) ? y : x;
}

dsp::StereoFrame DelayEffect::process_stereo(float left, float right) noexcept {
    const std::uint32_t timing = timing_.load();
    const float bpm = bpm_.load();
    const float feedback = feedback_.load();
    const float mix = mix_.load();
    const float cutoff = filter_cutoff_.load();
    const float l = std::isfinite(left) ? left : 0.0f;
    const float r = std::isfinite(right) ? right : 0.0f;

    if (mix == 0.0f && left_.inaudible() && right_.inaudible()) {
        // Switched off: the output is exactly dry, as the full step would give, at a fraction of its cost.
        // In ping-pong only the left input enters the echo path.
        left_.record_only(l, timing, bpm);
        right_.record_only(pingpong_.load() != 0 ? 0.0f : r, timing, bpm);
        return {l, r};
    }

    DelayRead read_left{};
    DelayRead read_right{};
    if (pingpong_.load() != 0) {
        // Both reads come before either write, so each side hears the other's echo of the previous sample
        // period: the echoes cross sides every delay time. Only the left input enters the echo path.
        read_left = left_.read(timing, bpm, feedback, mix, cutoff);
        read_right = right_.read(timing, bpm, feedback, mix, cutoff);
        left_.write(l, read_left.feedback, read_right.wet);
        right_.write(0.0f, read_right.feedback, read_left.wet);
    } else {
        read_left = left_.read(timing, bpm, feedback, mix, cutoff);
        left_.write(l, read_left.feedback, read_left.wet);
        read_right = right_.read(timing, bpm, feedback, mix, cutoff);
        right_.write(r, read_right.feedback, read_right.wet);
    }
    const float out_left = read_left.wet * read_left.mix + (1.0f - read_left.mix) * l;
    const float out_right = read_right.wet * read_right.mix + (1.0f - read_right.mix) * r;
    return {std::isfinite(out_left) ? out_left : l, std::isfinite(out_right) ? out_right : r};
}

void DelayEffect::process_block(float* left, float* right, std::size_t frames) noexcept {
    const std::uint32_t timing = timing_.load();
    const float bpm = bpm_.load();
    const float feedback = feedback_.load();
    const float mix = mix_.load();
    const float cutoff = filter_cutoff_.load();
    const bool pingpong = pingpong_.load() != 0;

    if (mix == 0.0f && left_.inaudible() && right_.inaudible()) {
        // Switched off: the same recording and the same dry output as the frame-by-frame step, without
        // deciding it again for every frame.
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = std::isfinite(left[i]) ? left[i] : 0.0f;
            right[i] = std::isfinite(right[i]) ? right[i] : 0.0f;
        }
        left_.record_block(left, frames, timing, bpm);
        right_.record_block(pingpong ? nullptr : right, frames, timing, bpm);
        return;
    }
    const bool left_steady = left_.follow(timing, bpm, feedback, mix, cutoff);
    const bool right_steady = right_.follow(timing, bpm, feedback, mix, cutoff);
    if (!left_steady || !right_steady) {
        // Gliding (and possibly settling into the switched-off state mid-block): frame by frame.
        for (std::size_t i = 0; i < frames; ++i) {
            const dsp::StereoFrame y = process_stereo(left[i], right[i]);
            left[i] = y.left;
            right[i] = y.right;
        }
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const float l = std::isfinite(left[i]) ? left[i] : 0.0f;
        const float r = std::isfinite(right[i]) ? right[i] : 0.0f;
        const DelayRead read_left = left_.steady_read();
        DelayRead read_right{};
        if (pingpong) {
            read_right = right_.steady_read();
            left_.write(l, read_left.feedback, read_right.wet);
            right_.write(0.0f, read_right.feedback, read_left.wet);
        } else {
            left_.write(l, read_left.feedback, read_left.wet);
            read_right = right_.steady_read();
            right_.write(r, read_right.feedback, read_right.wet);
        }
        const float out_left = read_left.wet * read_left.mix + (1.0f - read_left.mix) * l;
        const float out_right = read_right.wet * read_right.mix + (1.0f - read_right.mix) * r;
        left[i] = std::isfinite(out_left) ? out_left : l;
        right[i] = std::isfinite(out_right) ? out_right : r;
    }
}

}  // namespace velmo::effects::delay
