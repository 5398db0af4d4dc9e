#pragma once

// Tempo-synchronised echo: the delay time is a note value at the current tempo (capped at 5 s); each repeat
// passes a gently resonant two-pole low-pass and feeds back by a smoothed amount; a dry/wet mix forms the
// output. In stereo the two sides run independent lines, or in ping-pong mode one echo path that alternates
// between left and right.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "effects/delay_filter.h"
#include "effects/delay_line.h"
#include "effects/setting_word.h"

namespace velmo::effects {

// Beats per delay, by timing index: bar, half, quarter, eighth, sixteenth, then the triplets of half,
// quarter, eighth and sixteenth.
inline constexpr std::array<float, 9> kTimingBeats = {
    4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 4.0f / 3.0f, 2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 6.0f,
};
// The longest echo; the lines hold this much history.
inline constexpr float kMaxDelaySeconds = 5.0f;
inline constexpr float kDelayMaxFeedback = 0.95f;
inline constexpr float kDelayFilterMinHz = 20.0f;
inline constexpr float kDelayFilterMaxHz = 20000.0f;

// Seconds of one delay for a timing index at a tempo: an index above 8 counts as one beat, a tempo of 0 gives
// the cap, and a NaN tempo counts as the cap too (it must never reach the read position).
float delay_seconds(std::uint32_t timing, float bpm) noexcept;

// What one side's read step yields: the filtered echo and that side's smoothed feedback and mix.
struct DelayRead {
    float wet;
    float feedback;
    float mix;
};

// One side's line, smoothers and feedback filter.
class DelayChannel {
public:
    DelayChannel(std::uint32_t timing, float sample_rate, float time_seconds, float feedback, float mix,
                 float cutoff);

    // The step every sample takes before this side's write: follows the settings, reads the echo and filters
    // it. Thread: render. Real-time safe.
    DelayRead read(std::uint32_t timing, float bpm, float feedback, float mix, float cutoff) noexcept;
    // What read does before its smoothers advance: a new timing applied, every smoother aimed at its
    // setting. True when none of them glides, so a whole block can use steady_read. Thread: render.
    bool follow(std::uint32_t timing, float bpm, float feedback, float mix, float cutoff) noexcept;
    // Where a steady run reads and what it feeds back and mixes, read once (after follow returned true):
    // the echo lies between the samples written whole − 1 and whole steps ago, fraction of the way to the
    // older one. Also aims the filter at the settled cutoff.
    struct SteadyTap {
        std::size_t whole;
        float fraction;
        float feedback;
        float mix;
    };
    SteadyTap steady_tap() noexcept;
    // The first count interpolated echoes a steady run reads, count at most tap.whole and
    // FeedbackFilter::kLongestRun: with writes no closer than whole samples, none of them can be written
    // during the run, so they are all read in one pass now.
    // Thread: render. Real-time safe.
    void read_echoes(const SteadyTap& tap, std::size_t count, float* echoes) const noexcept;
    // The feedback filter over the echoes of both sides: wet[j] is what the j-th read would return.
    // Thread: render. Real-time safe.
    static void filter_pair(DelayChannel& left, DelayChannel& right, const float* echoes_left,
                            const float* echoes_right, float* wet_left, float* wet_right,
                            std::size_t count) noexcept;
    // write for count frames: input[j] + feedback × source[j], input null counting as silence.
    // Thread: render. Real-time safe.
    void write_run(const float* input, float feedback, const float* source, std::size_t count) noexcept;
    // Stores input + feedback × source; non-finite or tiny values are stored as 0 so they never circulate.
    // Thread: render. Real-time safe.
    void write(float input, float feedback, float source) noexcept;
    // Empties the line and the filter; the write position restarts at 0. Thread: render. Real-time safe.
    void reset() noexcept;

    // True once this side's mix has settled at 0: its echoes cannot be heard.
    bool inaudible() const noexcept { return mix_smoothed_.settled() && mix_smoothed_.target() == 0.0f; }
    // True while the side only records (its last step was record_only or record_block).
    bool recording_only() const noexcept { return recording_only_; }
    // The step of an inaudible side, a small fraction of read and write: the line keeps recording the input
    // (without feedback) and the time follows the tempo at once, so when the mix comes back the echoes of
    // what just played come with it, gliding up from silence. The filter restarts from rest and the
    // feedback glides back up from 0.
    // Thread: render. Real-time safe.
    void record_only(float input, std::uint32_t timing, float bpm) noexcept;
    // A switched-off block of this side, in place and in one pass: each sample made finite (a non-finite one
    // plays as silence) and then recorded as record_only does, or silence recorded instead when echo is
    // false (the right side in ping-pong, whose input never enters the echo path).
    // Thread: render. Real-time safe.
    void record_block(float* block, std::size_t frames, bool echo, std::uint32_t timing, float bpm) noexcept;

    // Samples of history the line holds: floor(5 × sample rate) + 1, so a 5 s echo still interpolates.
    std::size_t length() const noexcept { return length_; }
    const DelayLine& line() const noexcept { return line_; }
    std::uint32_t applied_timing() const noexcept { return applied_timing_; }
    // The smoothed delay time in seconds, as of the last read.
    float smoothed_time() const noexcept { return time_smoothed_.current(); }

private:
    // What recording does before its writes: on the way in, and after a tempo or timing change, the time
    // follows at once, the filter rests and the feedback restarts from 0.
    void enter_recording(std::uint32_t timing, float bpm) noexcept;
    // Applies a new timing index: silences the line and jumps to its time.
    void follow_timing(std::uint32_t timing, float time) noexcept;
    // The echo at a glided time through the feedback filter at a glided cutoff.
    float tap(float time, float cutoff) noexcept;

    // Two delays run their four sides' filters in one vector.
    friend class DelayEffect;

    DelayLine line_;
    FeedbackFilter filter_;
    std::size_t length_;
    float sample_rate_;
    dsp::SmoothedParam time_smoothed_;
    dsp::SmoothedParam feedback_smoothed_;
    dsp::SmoothedParam mix_smoothed_;
    dsp::SmoothedParam cutoff_smoothed_;
    std::uint32_t applied_timing_;
    // Set while the side only records; the tempo it last applied then.
    bool recording_only_ = false;
    float recorded_bpm_ = 0.0f;
};

class DelayEffect final : public dsp::Effect {
public:
    // Allocates both lines (floor(5 × sample rate) + 1 samples of history each). The timing index reads the
    // table directly, so callers pass 0…8. Thread: control (allocates).
    DelayEffect(std::uint8_t timing, float sample_rate, float bpm, float feedback, float mix,
                float filter_cutoff);

    // Settings. Setters only store the value the smoothers then follow; a NaN leaves the setting as it was.
    // Thread: any control thread, while the render thread processes.
    std::uint32_t get_timing() const noexcept { return timing_.load(); }
    // Stored unclamped: owners clamp to 0…8; an index above 8 plays as one beat.
    void set_timing(std::uint8_t timing) noexcept { timing_.store(timing); }
    float get_feedback() const noexcept { return feedback_.load(); }
    void set_feedback(float feedback) noexcept;  // clamped to 0…0.95
    float get_mix() const noexcept { return mix_.load(); }
    void set_mix(float mix) noexcept;  // clamped to 0…1
    float get_filter_cutoff() const noexcept { return filter_cutoff_.load(); }
    void set_filter_cutoff(float cutoff) noexcept;  // Hz, clamped to 20…20,000
    bool get_pingpong() const noexcept { return pingpong_.load() != 0; }
    void set_pingpong(bool on) noexcept { pingpong_.store(on ? 1u : 0u); }
    float get_bpm() const noexcept { return bpm_.load(); }
    // Stored unclamped; owners call it whenever the tempo changes, and the delay time glides to it.
    void set_bpm(float bpm) noexcept { bpm_.store(bpm); }

    // Silences every echo at once: zero-fills both lines and filters, write positions back to 0. Settings,
    // smoothers and the applied timings stay. Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // One mono sample through the left side; the right side is left untouched.
    // Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;
    // The block in place. Switched off (mix resting at 0) the block is recorded and passed dry in one go;
    // while nothing glides the settings are read once and the smoothers are not touched per sample.
    // Thread: render. Real-time safe.
    void process_block(float* left, float* right, std::size_t frames) noexcept override;
    // process_block of two delays' blocks of the same length, each giving exactly what its own gives: where
    // both run steady, the four sides' feedback filters share one vector. Thread: render. Real-time safe.
    static void process_block_pair(DelayEffect& a, float* a_left, float* a_right, DelayEffect& b,
                                   float* b_left, float* b_right, std::size_t frames) noexcept;
    // process_block of four delays' blocks of the same length (samples: each one's left, then right), each
    // giving exactly what its own gives: where all four run steady on a processor with AVX2, the eight
    // sides' feedback filters share one vector; otherwise as two pairs. Thread: render. Real-time safe.
    static void process_block_quad(const std::array<DelayEffect*, 4>& delays,
                                   const std::array<float*, 8>& samples, std::size_t frames) noexcept;

    const DelayChannel& left() const noexcept { return left_; }
    const DelayChannel& right() const noexcept { return right_; }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    // The block while nothing glides: runs no longer than the shorter delay, each read, filtered, written
    // and mixed in one pass per stage.
    void process_steady(float* left, float* right, std::size_t frames, bool pingpong) noexcept;
    // The start of process_block: a switched-off or gliding block is done here (false); a steady one is left
    // to process_steady (true, with the ping-pong switch as read).
    bool prepare_block(float* left, float* right, std::size_t frames, bool& pingpong) noexcept;
    // process_block_pair after both prepare_block calls.
    static void run_prepared_pair(const std::array<DelayEffect*, 2>& pair, const std::array<bool, 2>& steady,
                                  const std::array<bool, 2>& pingpong, const std::array<float*, 4>& samples,
                                  std::size_t frames) noexcept;
    // Two or four steady delays' blocks run by run, their sides' feedback filters in one vector
    // (samples: each one's left, then right).
    template <std::size_t N>
    static void steady_group(const std::array<DelayEffect*, N>& delays, const std::array<bool, N>& pingpong,
                             const std::array<float*, 2 * N>& samples, std::size_t frames) noexcept;
    // What a steady run does after its echoes were filtered: the input made finite, the lines written and
    // the echoes mixed in.
    void finish_run(float* left, float* right, const DelayChannel::SteadyTap& tap_left,
                    const DelayChannel::SteadyTap& tap_right, const float* wet_left, const float* wet_right,
                    std::size_t count, bool pingpong) noexcept;

    DelayChannel left_;
    DelayChannel right_;
    float sample_rate_;
    SettingWord<std::uint32_t> timing_;
    SettingWord<float> bpm_;
    SettingWord<float> feedback_;
    SettingWord<float> mix_;
    SettingWord<float> filter_cutoff_;
    SettingWord<std::uint32_t> pingpong_;
};

}  // namespace velmo::effects
