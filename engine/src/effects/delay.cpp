#include "effects/delay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/cpu_features.h"
#include "dsp/dry_wet.h"
#include "dsp/lanes.h"
#include "dsp/numeric.h"

namespace velmo::effects {

namespace {

// 50 ms for the time: long enough that a tempo change bends the echoes instead of clicking.
constexpr float kTimeSmoothingMs = 50.0f;
// 30 ms for feedback, mix and cutoff: inaudible steps, still quick to follow a knob.
constexpr float kSettingSmoothingMs = 30.0f;
// The longest run a steady block is cut into: its buffers live on the stack.
constexpr std::size_t kRunFrames = FeedbackFilter::kLongestRun;
// Whether four delays' feedback filters can share an eight-lane vector (the processor has AVX2), asked
// during static initialisation so the render thread never asks.
const bool eight_lanes = dsp::avx2_available();

// What enters the line: non-finite or tiny values are stored as 0 so they never circulate.
float storable(float value) noexcept {
    return std::isfinite(value) && std::fabs(value) > kFlushLevel ? value : 0.0f;
}

// Stores count samples into the line, where a tiny or non-finite one is stored as 0 (as write would store
// it), and makes the samples finite in place (a non-finite one plays as silence). Four lanes at a time, and
// the block is only written again when it held a non-finite sample: this is all a switched-off side costs.
void record_dry(float* block, float* line, std::size_t count) noexcept {
    using dsp::LaneMask;
    using dsp::Lanes;
    constexpr float kLargest = std::numeric_limits<float>::max();
    const Lanes largest = {kLargest, kLargest, kLargest, kLargest};
    const Lanes flush_level = {kFlushLevel, kFlushLevel, kFlushLevel, kFlushLevel};
    LaneMask finite = {-1, -1, -1, -1};
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        Lanes x;
        std::memcpy(&x, block + j, sizeof x);
        const Lanes magnitude = dsp::lanes_abs(x);
        const LaneMask finite_here = magnitude <= largest;
        finite &= finite_here;
        const Lanes stored =
            reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) & finite_here & (magnitude > flush_level));
        std::memcpy(line + j, &stored, sizeof stored);
    }
    bool all_finite = (finite[0] & finite[1] & finite[2] & finite[3]) != 0;
    for (; j < count; ++j) {
        all_finite = all_finite && std::isfinite(block[j]);
        line[j] = storable(block[j]);
    }
    if (!all_finite) {
        for (std::size_t k = 0; k < count; ++k) {
            block[k] = dsp::finite_or_zero(block[k]);
        }
    }
}

struct ReadPosition {
    std::size_t whole;
    float fraction;
};

// Where a delay time reads. A delay under one sample (only a tempo beyond any musical range gets there)
// reads the previous sample, never the oldest one in the ring. The time is clamped into its range, so the
// product is never NaN and a comparison does what fmax would.
ReadPosition read_position(float time, float sample_rate) noexcept {
    const float scaled = time * sample_rate;
    const float position = scaled > 1.0f ? scaled : 1.0f;
    const auto whole = static_cast<std::size_t>(position);
    return {whole, position - static_cast<float>(whole)};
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
      feedback_smoothed_(feedback, 0.0f, kDelayMaxFeedback, sample_rate, kSettingSmoothingMs),
      mix_smoothed_(mix, 0.0f, 1.0f, sample_rate, kSettingSmoothingMs),
      cutoff_smoothed_(cutoff, kDelayFilterMinHz, kDelayFilterMaxHz, sample_rate, kSettingSmoothingMs),
      applied_timing_(timing) {}

void DelayChannel::follow_timing(std::uint32_t timing, float time) noexcept {
    if (timing != applied_timing_) {
        // A new note value silences the old echoes and takes its time at once: gliding across a different
        // subdivision would only smear pitch without musical meaning.
        applied_timing_ = timing;
        line_.silence();
        filter_.clear();
        time_smoothed_.set_immediate(clamp_setting(time, 0.0f, kMaxDelaySeconds));
    }
}

void DelayChannel::enter_recording(std::uint32_t timing, float bpm) noexcept {
    if (!recording_only_ || timing != applied_timing_ || bpm != recorded_bpm_) {
        // On the way in and after a tempo or timing change only: the rest of the time recording is a plain
        // write.
        const float time = delay_seconds(timing, bpm);
        follow_timing(timing, time);
        time_smoothed_.set_immediate(clamp_setting(time, 0.0f, kMaxDelaySeconds));
        // The feedback comes back gliding up from 0, so the filter restarting from rest never writes a step
        // into the line.
        feedback_smoothed_.set_immediate(0.0f);
        filter_.clear();
        recorded_bpm_ = bpm;
        recording_only_ = true;
    }
}

void DelayChannel::record_only(float input, std::uint32_t timing, float bpm) noexcept {
    enter_recording(timing, bpm);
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

void DelayChannel::record_block(float* block, std::size_t frames, bool echo, std::uint32_t timing,
                                float bpm) noexcept {
    enter_recording(timing, bpm);
    if (echo) {
        line_.push_straight_runs(frames, [block](float* destination, std::size_t done, std::size_t run) {
            record_dry(block + done, destination, run);
        });
        return;
    }
    for (std::size_t j = 0; j < frames; ++j) {
        block[j] = dsp::finite_or_zero(block[j]);
    }
    line_.push_run(frames, [](std::size_t) { return 0.0f; });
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

DelayChannel::SteadyTap DelayChannel::steady_tap() noexcept {
    const ReadPosition position = read_position(time_smoothed_.current(), sample_rate_);
    filter_.tune(cutoff_smoothed_.current(), sample_rate_);
    return {position.whole, position.fraction, feedback_smoothed_.current(), mix_smoothed_.current()};
}

void DelayChannel::read_echoes(const SteadyTap& tap, std::size_t count, float* echoes) const noexcept {
    // One sample more than the run: echo j lies between the samples written whole − j − 1 and whole − j
    // steps before the run, so taps[j + 1] is the newer of the two and taps[j] the older.
    std::array<float, kRunFrames + 1> taps;
    line_.read_run(tap.whole, count + 1, taps.data());
    for (std::size_t j = 0; j < count; ++j) {
        echoes[j] = read_between(tap.fraction, taps[j + 1], taps[j]);
    }
}

void DelayChannel::filter_pair(DelayChannel& left, DelayChannel& right, const float* echoes_left,
                               const float* echoes_right, float* wet_left, float* wet_right,
                               std::size_t count) noexcept {
    FeedbackFilter::run_pair(left.filter_, right.filter_, echoes_left, echoes_right, wet_left, wet_right,
                             count);
}

float DelayChannel::tap(float time, float cutoff) noexcept {
    const ReadPosition position = read_position(time, sample_rate_);
    const float delayed = line_.back_between(position.whole - 1, position.fraction);
    filter_.tune(cutoff, sample_rate_);
    return filter_.step(delayed);
}

void DelayChannel::write(float input, float feedback, float source) noexcept {
    line_.push(storable(input + feedback * source));
}

void DelayChannel::write_run(const float* input, float feedback, const float* source,
                             std::size_t count) noexcept {
    if (input == nullptr) {
        line_.push_run(count,
                       [feedback, source](std::size_t j) { return storable(0.0f + feedback * source[j]); });
        return;
    }
    line_.push_run(count, [input, feedback, source](std::size_t j) {
        return storable(input[j] + feedback * source[j]);
    });
}

void DelayChannel::reset() noexcept {
    line_.clear();
    filter_.clear();
}

DelayEffect::DelayEffect(std::uint8_t timing, float sample_rate, float bpm, float feedback, float mix,
                         float filter_cutoff)
    : left_(timing, sample_rate, clamp_setting(delay_seconds(timing, bpm), 0.0f, kMaxDelaySeconds),
            clamp_setting(feedback, 0.0f, kDelayMaxFeedback), clamp_setting(mix, 0.0f, 1.0f),
            clamp_setting(filter_cutoff, kDelayFilterMinHz, kDelayFilterMaxHz)),
      right_(timing, sample_rate, clamp_setting(delay_seconds(timing, bpm), 0.0f, kMaxDelaySeconds),
             clamp_setting(feedback, 0.0f, kDelayMaxFeedback), clamp_setting(mix, 0.0f, 1.0f),
             clamp_setting(filter_cutoff, kDelayFilterMinHz, kDelayFilterMaxHz)),
      sample_rate_(sample_rate),
      timing_(timing),
      bpm_(bpm),
      feedback_(clamp_setting(feedback, 0.0f, kDelayMaxFeedback)),
      mix_(clamp_setting(mix, 0.0f, 1.0f)),
      filter_cutoff_(clamp_setting(filter_cutoff, kDelayFilterMinHz, kDelayFilterMaxHz)),
      pingpong_(0u) {}

void DelayEffect::set_feedback(float feedback) noexcept {
    store_clamped(feedback_, feedback, 0.0f, kDelayMaxFeedback);
}

void DelayEffect::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

void DelayEffect::set_filter_cutoff(float cutoff) noexcept {
    store_clamped(filter_cutoff_, cutoff, kDelayFilterMinHz, kDelayFilterMaxHz);
}

void DelayEffect::reset() noexcept {
    left_.reset();
    right_.reset();
}

float DelayEffect::process(float input) noexcept {
    if (mix_.load() == 0.0f && left_.inaudible()) {
        const float x = dsp::finite_or_zero(input);
        left_.record_only(x, timing_.load(), bpm_.load());
        return x;
    }
    const DelayRead read =
        left_.read(timing_.load(), bpm_.load(), feedback_.load(), mix_.load(), filter_cutoff_.load());
    const float x = dsp::finite_or_zero(input);
    left_.write(x, read.feedback, read.wet);
    return dsp::dry_wet_mix(x, read.wet, read.mix);
}

dsp::StereoFrame DelayEffect::process_stereo(float left, float right) noexcept {
    const std::uint32_t timing = timing_.load();
    const float bpm = bpm_.load();
    const float feedback = feedback_.load();
    const float mix = mix_.load();
    const float cutoff = filter_cutoff_.load();
    const float l = dsp::finite_or_zero(left);
    const float r = dsp::finite_or_zero(right);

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
    return {dsp::dry_wet_mix(l, read_left.wet, read_left.mix),
            dsp::dry_wet_mix(r, read_right.wet, read_right.mix)};
}

void DelayEffect::process_block(float* left, float* right, std::size_t frames) noexcept {
    bool pingpong = false;
    if (prepare_block(left, right, frames, pingpong)) {
        process_steady(left, right, frames, pingpong);
    }
}

void DelayEffect::process_block_pair(DelayEffect& a, float* a_left, float* a_right, DelayEffect& b,
                                     float* b_left, float* b_right, std::size_t frames) noexcept {
    std::array<bool, 2> pingpong{};
    const bool a_steady = a.prepare_block(a_left, a_right, frames, pingpong[0]);
    const bool b_steady = b.prepare_block(b_left, b_right, frames, pingpong[1]);
    run_prepared_pair({&a, &b}, {a_steady, b_steady}, pingpong, {a_left, a_right, b_left, b_right}, frames);
}

void DelayEffect::process_block_quad(const std::array<DelayEffect*, 4>& delays,
                                     const std::array<float*, 8>& samples, std::size_t frames) noexcept {
    std::array<bool, 4> steady;
    std::array<bool, 4> pingpong{};
    bool all_steady = eight_lanes;
    for (std::size_t d = 0; d < 4; ++d) {
        steady[d] = delays[d]->prepare_block(samples[2 * d], samples[2 * d + 1], frames, pingpong[d]);
        all_steady = all_steady && steady[d];
    }
    if (all_steady) {
        steady_group(delays, pingpong, samples, frames);
        return;
    }
    for (std::size_t d = 0; d < 4; d += 2) {
        run_prepared_pair(
            {delays[d], delays[d + 1]}, {steady[d], steady[d + 1]}, {pingpong[d], pingpong[d + 1]},
            {samples[2 * d], samples[2 * d + 1], samples[2 * d + 2], samples[2 * d + 3]}, frames);
    }
}

void DelayEffect::run_prepared_pair(const std::array<DelayEffect*, 2>& pair,
                                    const std::array<bool, 2>& steady, const std::array<bool, 2>& pingpong,
                                    const std::array<float*, 4>& samples, std::size_t frames) noexcept {
    if (steady[0] && steady[1]) {
        steady_group(pair, pingpong, samples, frames);
        return;
    }
    for (std::size_t d = 0; d < 2; ++d) {
        if (steady[d]) {
            pair[d]->process_steady(samples[2 * d], samples[2 * d + 1], frames, pingpong[d]);
        }
    }
}

template <std::size_t N>
void DelayEffect::steady_group(const std::array<DelayEffect*, N>& delays, const std::array<bool, N>& pingpong,
                               const std::array<float*, 2 * N>& samples, std::size_t frames) noexcept {
    // Side k is delay k / 2's left (even k) or right.
    constexpr std::size_t kSides = 2 * N;
    std::array<DelayChannel*, kSides> sides;
    std::array<DelayChannel::SteadyTap, kSides> taps;
    // As in process_steady: a run no longer than any of the delays reads only samples written before it.
    std::size_t longest = kRunFrames;
    for (std::size_t k = 0; k < kSides; ++k) {
        sides[k] = k % 2 == 0 ? &delays[k / 2]->left_ : &delays[k / 2]->right_;
        taps[k] = sides[k]->steady_tap();
        longest = std::min(longest, taps[k].whole);
    }
    std::array<std::array<float, kRunFrames>, kSides> echoes;
    std::array<std::array<float, kRunFrames>, kSides> wet;
    std::array<FeedbackFilter*, kSides> filters;
    std::array<const float*, kSides> filter_in;
    std::array<float*, kSides> filter_out;
    for (std::size_t k = 0; k < kSides; ++k) {
        filters[k] = &sides[k]->filter_;
        filter_in[k] = echoes[k].data();
        filter_out[k] = wet[k].data();
    }
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(frames - done, longest);
        for (std::size_t k = 0; k < kSides; ++k) {
            sides[k]->read_echoes(taps[k], count, echoes[k].data());
        }
        if constexpr (N == 4) {
            FeedbackFilter::run_eight(filters, filter_in, filter_out, count);
        } else {
            FeedbackFilter::run_quad(filters, filter_in, filter_out, count);
        }
        for (std::size_t d = 0; d < N; ++d) {
            delays[d]->finish_run(samples[2 * d] + done, samples[2 * d + 1] + done, taps[2 * d],
                                  taps[2 * d + 1], wet[2 * d].data(), wet[2 * d + 1].data(), count,
                                  pingpong[d]);
        }
        done += count;
    }
}

bool DelayEffect::prepare_block(float* left, float* right, std::size_t frames, bool& pingpong_out) noexcept {
    const std::uint32_t timing = timing_.load();
    const float bpm = bpm_.load();
    const float feedback = feedback_.load();
    const float mix = mix_.load();
    const float cutoff = filter_cutoff_.load();
    const bool pingpong = pingpong_.load() != 0;
    pingpong_out = pingpong;

    if (mix == 0.0f && left_.inaudible() && right_.inaudible()) {
        // Switched off: the same recording and the same dry output as the frame-by-frame step, without
        // deciding it again for every frame.
        left_.record_block(left, frames, true, timing, bpm);
        right_.record_block(right, frames, !pingpong, timing, bpm);
        return false;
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
        return false;
    }
    return true;
}

void DelayEffect::process_steady(float* left, float* right, std::size_t frames, bool pingpong) noexcept {
    const DelayChannel::SteadyTap tap_left = left_.steady_tap();
    const DelayChannel::SteadyTap tap_right = right_.steady_tap();
    // A run no longer than either delay reads only samples written before it, so each stage goes over the
    // whole run at once; the frame-by-frame order (ping-pong: both reads before both writes) changes nothing.
    const std::size_t longest = std::min({kRunFrames, tap_left.whole, tap_right.whole});
    std::array<float, kRunFrames> echoes_left;
    std::array<float, kRunFrames> echoes_right;
    std::array<float, kRunFrames> wet_left;
    std::array<float, kRunFrames> wet_right;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(frames - done, longest);
        float* l = left + done;
        float* r = right + done;
        left_.read_echoes(tap_left, count, echoes_left.data());
        right_.read_echoes(tap_right, count, echoes_right.data());
        DelayChannel::filter_pair(left_, right_, echoes_left.data(), echoes_right.data(), wet_left.data(),
                                  wet_right.data(), count);
        finish_run(l, r, tap_left, tap_right, wet_left.data(), wet_right.data(), count, pingpong);
        done += count;
    }
}

void DelayEffect::finish_run(float* l, float* r, const DelayChannel::SteadyTap& tap_left,
                             const DelayChannel::SteadyTap& tap_right, const float* wet_left,
                             const float* wet_right, std::size_t count, bool pingpong) noexcept {
    for (std::size_t j = 0; j < count; ++j) {
        l[j] = dsp::finite_or_zero(l[j]);
        r[j] = dsp::finite_or_zero(r[j]);
    }
    if (pingpong) {
        // The echoes cross sides; only the left input enters the echo path.
        left_.write_run(l, tap_left.feedback, wet_right, count);
        right_.write_run(nullptr, tap_right.feedback, wet_left, count);
    } else {
        left_.write_run(l, tap_left.feedback, wet_left, count);
        right_.write_run(r, tap_right.feedback, wet_right, count);
    }
    for (std::size_t j = 0; j < count; ++j) {
        l[j] = dsp::dry_wet_mix(l[j], wet_left[j], tap_left.mix);
        r[j] = dsp::dry_wet_mix(r[j], wet_right[j], tap_right.mix);
    }
}

}  // namespace velmo::effects
