#include "mixer/wsola.h"

#include <algorithm>
#include <cmath>

namespace velmo::mixer::wsola {

namespace {

using frame::StereoFrame;

// 20 ms grains: long enough to hold a few periods of a bass note, short enough that a transient is not
// smeared audibly.
constexpr double kFrameSeconds = 0.02;
// ±10 ms of search: wider than one period of anything above 100 Hz, so a grain can always be placed in phase
// with its predecessor.
constexpr double kSearchSeconds = 0.01;
// The coarse pass looks at no more than 65 candidates (1/64 of the range per step).
constexpr double kCoarseFraction = 0.015625;
// Energies at or below 2⁻²³ count as silence: no meaningful correlation exists there.
constexpr float kSilentEnergy = 1.1920929e-7f;
constexpr float kLowestScore = -3.4028235e38f;
constexpr double kPi = 3.14159265358979323846;

std::size_t rounded_at_least_one(double value) noexcept {
    const double rounded = std::round(value);
    return rounded >= 1.0 ? static_cast<std::size_t>(rounded) : 1;
}

double wrap_phase(double phase, double length) noexcept {
    double wrapped = std::fmod(phase, length);
    if (wrapped < 0.0) {
        wrapped += length;
    }
    // Adding the length to a tiny negative remainder can round up to the length itself.
    return wrapped >= length ? 0.0 : wrapped;
}

// Reads a loop window as a circle, one frame at a time, without a division or fmod per frame. The cubic
// interpolation takes its neighbours round the loop too, so a read between the window's last sample and its
// first continues into the loop's start instead of flattening against the buffer's end.
class CircularReader {
public:
    explicit CircularReader(const LoopView& loop) noexcept
        : left_(loop.buffer->left()),
          right_(loop.buffer->right()),
          frames_(static_cast<std::int64_t>(loop.buffer->frame_count())),
          start_(loop.window_start),
          length_(std::max(loop.window_length, 1.0)) {
        // The whole samples the window covers, counted from the one at or before its start.
        first_ = static_cast<std::int64_t>(std::floor(start_));
        const auto last = static_cast<std::int64_t>(std::ceil(start_ + length_));
        count_ = std::clamp<std::int64_t>(last - first_, 1, frames_);
        offset_ = start_ - static_cast<double>(first_);
    }

    // The frame at a phase already inside 0…length.
    StereoFrame at(double phase) const noexcept {
        if (frames_ == 1) {
            return {left_[0], right_[0]};
        }
        const double u = offset_ + phase;
        const double whole = std::floor(u);
        const auto t = static_cast<float>(u - whole);
        const auto j = static_cast<std::int64_t>(whole);
        const std::size_t i0 = index(j - 1);
        const std::size_t i1 = index(j);
        const std::size_t i2 = index(j + 1);
        const std::size_t i3 = index(j + 2);
        return {stereo_buffer::detail::catmull_rom(left_[i0], left_[i1], left_[i2], left_[i3], t),
                stereo_buffer::detail::catmull_rom(right_[i0], right_[i1], right_[i2], right_[i3], t)};
    }

    // Calls visit(i, frame) for count frames from start (any phase) at rate frames per step.
    template <typename Visit>
    void run(double start, double rate, std::size_t count, Visit&& visit) const noexcept {
        double phase = wrap_phase(start, length_);
        for (std::size_t i = 0; i < count; ++i) {
            visit(i, at(phase));
            phase += rate;
            if (phase >= length_) {
                phase -= length_;
                if (phase >= length_) {
                    phase = wrap_phase(phase, length_);
                }
            }
        }
    }

    double length() const noexcept { return length_; }

private:
    // The buffer index of a window offset, taken round the window and then round the buffer.
    std::size_t index(std::int64_t offset) const noexcept {
        std::int64_t w = offset % count_;
        if (w < 0) {
            w += count_;
        }
        std::int64_t i = first_ + w;
        if (i >= frames_) {
            i -= frames_;
        }
        return static_cast<std::size_t>(i);
    }

    std::span<const float> left_;
    std::span<const float> right_;
    std::int64_t frames_;
    double start_;
    double length_;
    std::int64_t first_ = 0;
    std::int64_t count_ = 1;
    double offset_ = 0.0;
};

}  // namespace

std::size_t frame_length_for(float sample_rate) noexcept {
    return rounded_at_least_one(kFrameSeconds * std::fmax(static_cast<double>(sample_rate), 1.0));
}

std::size_t search_radius_for(float buffer_sample_rate) noexcept {
    const double rate = std::isfinite(buffer_sample_rate) ? static_cast<double>(buffer_sample_rate) : 0.0;
    return rounded_at_least_one(kSearchSeconds * rate);
}

StereoFrame read_loop(const LoopView& loop, double phase) noexcept {
    if (loop.buffer == nullptr) {
        return {};
    }
    const CircularReader reader(loop);
    return reader.at(wrap_phase(phase, reader.length()));
}

WsolaState::WsolaState(float sample_rate)
    : frame_length_(frame_length_for(sample_rate)),
      window_length_(2 * frame_length_),
      window_(window_length_),
      output_(frame_length_),
      grain_(window_length_),
      tail_(frame_length_),
      tail_mono_(frame_length_),
      read_index_(frame_length_) {
    const auto span = static_cast<double>(window_length_);
    for (std::size_t i = 0; i < window_length_; ++i) {
        const double s = std::fmax(std::sin(kPi * std::fmin(static_cast<double>(i) / span, 1.0)), 0.0);
        window_[i] = static_cast<float>(s * s);
    }
}

void WsolaState::restart() noexcept {
    read_index_ = frame_length_;
    has_previous_ = false;
}

StereoFrame WsolaState::next(const LoopView& loop, double phase, double read_rate) noexcept {
    if (loop.buffer == nullptr) {
        return {};
    }
    if (read_index_ >= frame_length_) {
        synthesise(loop, phase, read_rate);
    }
    return read_index_ < frame_length_ ? output_[read_index_++] : StereoFrame{};
}

float WsolaState::similarity(const LoopView& loop, double candidate, double read_rate) const noexcept {
    if (loop.buffer == nullptr) {
        return 0.0f;
    }
    const CircularReader reader(loop);
    float dot = 0.0f;
    float candidate_energy = 0.0f;
    float reference_energy = 0.0f;
    reader.run(candidate, read_rate, frame_length_, [&](std::size_t i, StereoFrame frame) {
        const float s = frame.left + frame.right;
        const float reference = tail_mono_[i];
        dot += s * reference;
        candidate_energy += s * s;
        reference_energy += reference * reference;
    });
    if (reference_energy > kSilentEnergy && candidate_energy > kSilentEnergy) {
        return dot / (std::sqrt(reference_energy) * std::sqrt(candidate_energy));
    }
    return 0.0f;
}

double WsolaState::search(const LoopView& loop, double lo, double hi, double read_rate) const noexcept {
    const double coarse = std::fmax((hi - lo) * kCoarseFraction, 1.0);
    float best_score = kLowestScore;
    double best = lo;
    for (std::size_t k = 0;; ++k) {
        const double candidate = lo + static_cast<double>(k) * coarse;
        if (candidate > hi) {
            break;
        }
        const float score = similarity(loop, candidate, read_rate);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    const double fine_lo = std::fmax(best - coarse, lo);
    const double fine_hi = std::fmin(best + coarse, hi);
    double refined = best;
    for (std::size_t k = 0;; ++k) {
        const double candidate = fine_lo + static_cast<double>(k);
        if (candidate > fine_hi) {
            break;
        }
        const float score = similarity(loop, candidate, read_rate);
        if (score > best_score) {
            best_score = score;
            refined = candidate;
        }
    }
    return refined;
}

void WsolaState::synthesise(const LoopView& loop, double phase, double read_rate) noexcept {
    double start = phase;
    if (has_previous_) {
        const auto radius = static_cast<double>(search_radius_for(loop.buffer->sample_rate()));
        start = search(loop, phase - radius, phase + radius, read_rate);
    }
    const CircularReader reader(loop);
    reader.run(start, read_rate, window_length_, [&](std::size_t i, StereoFrame frame) {
        grain_[i] = {window_[i] * frame.left, window_[i] * frame.right};
    });
    for (std::size_t i = 0; i < frame_length_; ++i) {
        const StereoFrame previous = has_previous_ ? tail_[i] : StereoFrame{};
        output_[i] = {previous.left + grain_[i].left, previous.right + grain_[i].right};
        tail_[i] = grain_[frame_length_ + i];
        tail_mono_[i] = tail_[i].left + tail_[i].right;
    }
    has_previous_ = true;
    read_index_ = 0;
    analysis_position_ = wrap_phase(start, reader.length());
}

}  // namespace velmo::mixer::wsola
