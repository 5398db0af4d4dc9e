#pragma once

// Time-stretching of a playing loop by waveform-similarity overlap-add (WSOLA): the loop follows the session
// tempo without changing pitch. Output is built in frames of N samples (20 ms) with 50 % overlap; every N
// output samples one Hann-windowed grain of 2N samples is read from the loop at the read rate (which sets
// pitch), placed within ±10 ms of where the loop's playhead says it belongs so that it best continues the
// previous grain, and overlap-added.
//
// The loop is read as a circle: a grain that runs over the loop's end continues at its start, so the wrap is
// crossfaded like any other grain boundary instead of restarting the loop with a gap. Where each grain
// belongs comes from the caller's playhead, which advances exactly tempo ratio × read rate per output
// sample; the similarity search only nudges a grain around that position and never feeds back into it, so
// a stretched loop cycle lasts exactly its length at the target tempo and never drifts against the beat.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/stereo_frame.h"
#include "mixer/stereo_buffer.h"

namespace velmo::mixer {

// How the stretcher sees the playing loop: a window of the buffer, read as a circle of window_length frames
// that starts at window_start; a window that runs past the buffer's end continues at its start.
struct LoopView {
    const StereoSampleBuffer* buffer = nullptr;
    double window_start = 0.0;
    // At least 1 frame.
    double window_length = 1.0;
};

// Frame length N (also the hop) at an engine rate: 20 ms, rounded half away from zero, at least 1.
std::size_t frame_length_for(float sample_rate) noexcept;
// Search radius R in frames of the buffer: 10 ms at the buffer's rate, rounded, at least 1.
std::size_t search_radius_for(float buffer_sample_rate) noexcept;

// One cubic-interpolated stereo frame of the loop at a phase (frames from the window start; any value, taken
// modulo the window length). The interpolation's neighbours are taken round the loop as well, so the seam
// between the window's end and its start reads as smoothly as any other point. Thread: any. Real-time safe.
dsp::StereoFrame read_loop(const LoopView& loop, double phase) noexcept;

// One loop channel's stretcher. Its storage is sized for the engine rate once, on the control side, so the
// render thread never allocates: forgetting the previous grain (restart) only resets two fields.
class WsolaState {
public:
    // Allocates the window, output frame, grain and tail for N = frame_length_for(sample_rate).
    // Thread: control.
    explicit WsolaState(float sample_rate);

    // Forgets the previous grain: the next call to next() synthesises a frame at once, unsearched and
    // without a crossfade into its first half. Called whenever the playhead jumps. Thread: render. Real-time
    // safe.
    void restart() noexcept;

    // One output frame. phase is the loop's playhead (frames from the window start) at this output sample;
    // read_rate is input frames per output sample within a grain (speed × buffer rate / engine rate, at least
    // 1e-6). When the current output frame is used up, the next grain is synthesised around phase.
    // Thread: render. Real-time safe.
    dsp::StereoFrame next(const LoopView& loop, double phase, double read_rate) noexcept {
        if (loop.buffer == nullptr) {
            return {};
        }
        if (read_index_ >= frame_length_) {
            synthesise(loop, phase, read_rate);
        }
        return read_index_ < frame_length_ ? output_[read_index_++] : dsp::StereoFrame{};
    }

    // The next frames of output, as many as `count` next() calls would give that stay within the current
    // output frame (at least one while count > 0): next() with the playhead at phase for the first, which
    // is the only one that may synthesise. Thread: render. Real-time safe.
    std::span<const dsp::StereoFrame> take(const LoopView& loop, double phase, double read_rate,
                                           std::size_t count) noexcept {
        if (loop.buffer == nullptr || count == 0) {
            return {};
        }
        if (read_index_ >= frame_length_) {
            synthesise(loop, phase, read_rate);
        }
        const std::size_t from = read_index_;
        read_index_ += std::min(count, frame_length_ - from);
        return {output_.data() + from, read_index_ - from};
    }

    // How well a candidate grain start continues the previous grain: the normalised correlation of the
    // candidate's first N mono samples with the previous grain's second half, 0 when either is silent.
    // Thread: render. Real-time safe.
    float similarity(const LoopView& loop, double candidate, double read_rate) const noexcept;

    std::size_t frame_length() const noexcept { return frame_length_; }
    std::size_t window_length() const noexcept { return window_length_; }
    // Loop phase where the latest grain starts.
    double analysis_position() const noexcept { return analysis_position_; }
    bool has_previous() const noexcept { return has_previous_; }
    // Candidate positions the latest grain's similarity search tried (0 before the first search); bounded
    // whatever the buffer's rate. Thread: render.
    std::size_t last_search_candidates() const noexcept { return last_search_candidates_; }
    std::size_t read_index() const noexcept { return read_index_; }

private:
    void synthesise(const LoopView& loop, double phase, double read_rate) noexcept;
    // The grain start within radius input frames of phase that best continues the previous grain.
    double search(const LoopView& loop, double phase, double radius, double read_rate) noexcept;
    // Fills the mono sum of the steps + N read steps from first, with its running energy; false when the
    // window is longer than the storage holds (a loop read far slower than the engine's rate).
    bool fill_search_mono(const LoopView& loop, double first, std::size_t steps, double read_rate) noexcept;
    // similarity() of `count` candidates that start steps[k] read steps into the filled mono sum, into
    // scores, the same values, several candidates at a time (eight lanes wide where the processor has AVX2).
    void similarities_at_steps(const std::size_t* steps, std::size_t count, float* scores) const noexcept;
    float normalised(float dot, double candidate_energy) const noexcept;

    std::size_t frame_length_;
    std::size_t window_length_;
    // Periodic Hann (sin²): overlapping halves sum to exactly 1.
    std::vector<float> window_;
    std::vector<dsp::StereoFrame> output_;
    // The windowed grain, one array per side so that it is read four frames at a time.
    std::vector<float> grain_left_;
    std::vector<float> grain_right_;
    std::vector<dsp::StereoFrame> tail_;
    std::vector<float> tail_mono_;
    // One search window's mono sum, read at the grains' rate, and the running sum of its squares (one more
    // entry: the energy of any N consecutive samples is the difference of two entries).
    std::vector<float> search_mono_;
    std::vector<double> search_energy_;
    // The reference's energy, the same for every candidate of one search.
    float tail_energy_ = 0.0f;
    std::size_t read_index_;
    double analysis_position_ = 0.0;
    bool has_previous_ = false;
    // Whether the processor has AVX2, asked once here so the render thread never asks.
    bool wide_lanes_;
    // An observation of the work done, not part of the stretcher's state.
    std::size_t last_search_candidates_ = 0;
};

}  // namespace velmo::mixer
