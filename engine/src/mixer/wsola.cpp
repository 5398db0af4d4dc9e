#include "mixer/wsola.h"

#include <algorithm>
#include <cmath>

#include "dsp/numeric.h"

namespace velmo::mixer::wsola {

namespace {

using dsp::StereoFrame;

// 20 ms grains: long enough to hold a few periods of a bass note, short enough that a transient is not
// smeared audibly.
constexpr double kFrameSeconds = 0.02;
// ±10 ms of search: wider than one period of anything above 100 Hz, so a grain can always be placed in phase
// with its predecessor.
constexpr double kSearchSeconds = 0.01;
// 64 positions per search pass: at buffer rates up to about 100 kHz the fine pass still visits every frame
// around the coarse best; above that both passes spread out, so a grain's search costs the same at any rate.
constexpr double kCandidatesPerPass = 64.0;
// Energies at or below 2⁻²³ count as silence: no meaningful correlation exists there.
constexpr float kSilentEnergy = 1.1920929e-7f;
constexpr float kLowestScore = -3.4028235e38f;
constexpr double kPi = 3.14159265358979323846;

std::size_t rounded_at_least_one(double value) noexcept {
    const double rounded = std::round(value);
    return rounded >= 1.0 ? dsp::saturating_cast<std::size_t>(rounded) : 1;
}

double wrap_phase(double phase, double length) noexcept {
    double wrapped = std::fmod(phase, length);
    if (wrapped < 0.0) {
        wrapped += length;
    }
    // Adding the length to a tiny negative remainder can round up to the length itself.
    return wrapped >= length ? 0.0 : wrapped;
}

// The four Catmull-Rom weights of p0 … p3 at fraction t: the same curve as the buffer's cubic readers, in
// a form whose weights one frame's left and right (or their sum) can share.
struct CubicWeights {
    float w0, w1, w2, w3;

    explicit CubicWeights(float t) noexcept {
        const float t2 = t * t;
        const float t3 = t2 * t;
        w0 = -0.5f * t + t2 - 0.5f * t3;
        w1 = 1.0f - 2.5f * t2 + 1.5f * t3;
        w2 = 0.5f * t + 2.0f * t2 - 1.5f * t3;
        w3 = -0.5f * t2 + 0.5f * t3;
    }
    float apply(float p0, float p1, float p2, float p3) const noexcept {
        return w0 * p0 + w1 * p1 + w2 * p2 + w3 * p3;
    }
};

// Reads a loop window as a circle, one frame at a time, without a division per frame. The interpolation
// takes its neighbours round the loop too, so a read between the window's last sample and its first
// continues into the loop's start instead of flattening against the buffer's end.
class CircularReader {
public:
    explicit CircularReader(const LoopView& loop) noexcept
        : left_(loop.buffer->left().data()),
          right_(loop.buffer->right().data()),
          frames_(static_cast<std::int64_t>(loop.buffer->frame_count())),
          length_(std::max(loop.window_length, 1.0)) {
        // The whole samples the window covers, counted from the one at or before its start.
        const double start = loop.window_start;
        first_ = static_cast<std::int64_t>(std::floor(start));
        const auto last = static_cast<std::int64_t>(std::ceil(start + length_));
        count_ = std::clamp<std::int64_t>(last - first_, 1, frames_);
        offset_ = start - static_cast<double>(first_);
    }

    // The frame at a phase already inside 0…length.
    StereoFrame at(double phase) const noexcept {
        if (frames_ == 1) {
            return {left_[0], right_[0]};
        }
        const Taps taps = taps_at(phase);
        const CubicWeights weights(taps.t);
        return {weights.apply(left_[taps.i0], left_[taps.i1], left_[taps.i2], left_[taps.i3]),
                weights.apply(right_[taps.i0], right_[taps.i1], right_[taps.i2], right_[taps.i3])};
    }

    // Left plus right at a phase already inside 0…length: what the similarity search compares.
    float mono_at(double phase) const noexcept {
        if (frames_ == 1) {
            return left_[0] + right_[0];
        }
        const Taps taps = taps_at(phase);
        const CubicWeights weights(taps.t);
        return weights.apply(left_[taps.i0] + right_[taps.i0], left_[taps.i1] + right_[taps.i1],
                             left_[taps.i2] + right_[taps.i2], left_[taps.i3] + right_[taps.i3]);
    }

    // Calls visit(i, phase) for count phases from start (any phase) at rate frames per step.
    template <typename Visit>
    void run(double start, double rate, std::size_t count, Visit&& visit) const noexcept {
        double phase = wrap_phase(start, length_);
        for (std::size_t i = 0; i < count; ++i) {
            visit(i, phase);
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

    // For a run of count frames at rate 1 from start: whether every tap lies in one stretch of the window
    // and of the buffer, so the run can walk the samples directly. Gives the first tap's index and the
    // fraction, which stays the same along such a run.
    bool contiguous_run(double start, std::size_t count, std::size_t& first_tap, float& t) const noexcept {
        if (frames_ < 4) {
            return false;
        }
        const double phase = wrap_phase(start, length_);
        const auto n = static_cast<std::int64_t>(count);
        if (phase + static_cast<double>(n - 1) >= length_) {
            return false;
        }
        const double u = offset_ + phase;
        const double whole = std::floor(u);
        const auto j = static_cast<std::int64_t>(whole);
        std::int64_t base = first_ + j - 1;
        if (base >= frames_) {
            base -= frames_;
        }
        if (j < 1 || j + n + 1 >= count_ || base < 0 || base + n + 2 >= frames_) {
            return false;
        }
        first_tap = static_cast<std::size_t>(base);
        t = static_cast<float>(u - whole);
        return true;
    }
    const float* left() const noexcept { return left_; }
    const float* right() const noexcept { return right_; }

private:
    struct Taps {
        std::size_t i0, i1, i2, i3;
        float t;
    };

    Taps taps_at(double phase) const noexcept {
        const double u = offset_ + phase;
        const double whole = std::floor(u);
        const auto t = static_cast<float>(u - whole);
        const auto j = static_cast<std::int64_t>(whole);
        std::int64_t base = first_ + j - 1;
        if (base >= frames_) {
            base -= frames_;
        }
        // Nearly always: all four neighbours inside the window and in one run of the buffer.
        if (j >= 1 && j + 2 < count_ && base >= 0 && base + 3 < frames_) {
            const auto i = static_cast<std::size_t>(base);
            return {i, i + 1, i + 2, i + 3, t};
        }
        return {index(j - 1), index(j), index(j + 1), index(j + 2), t};
    }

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

    const float* left_;
    const float* right_;
    std::int64_t frames_;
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
    tail_energy_ = 0.0f;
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
    if (loop.buffer == nullptr || !(tail_energy_ > kSilentEnergy)) {
        return 0.0f;
    }
    const CircularReader reader(loop);
    float dot = 0.0f;
    float candidate_energy = 0.0f;
    std::size_t first_tap = 0;
    float t = 0.0f;
    if (read_rate == 1.0 && reader.contiguous_run(candidate, frame_length_, first_tap, t)) {
        // The usual case (speed 1, buffer at the engine rate, away from the seam): the fraction is the same
        // for every frame, so the taps slide along the mono sum. Two accumulators halve the add chains.
        const CubicWeights weights(t);
        const float* left = reader.left() + first_tap;
        const float* right = reader.right() + first_tap;
        float m0 = left[0] + right[0];
        float m1 = left[1] + right[1];
        float m2 = left[2] + right[2];
        float dot_odd = 0.0f;
        float energy_odd = 0.0f;
        std::size_t i = 0;
        for (; i + 1 < frame_length_; i += 2) {
            const float m3 = left[i + 3] + right[i + 3];
            const float m4 = left[i + 4] + right[i + 4];
            const float s0 = weights.apply(m0, m1, m2, m3);
            const float s1 = weights.apply(m1, m2, m3, m4);
            dot += s0 * tail_mono_[i];
            candidate_energy += s0 * s0;
            dot_odd += s1 * tail_mono_[i + 1];
            energy_odd += s1 * s1;
            m0 = m2;
            m1 = m3;
            m2 = m4;
        }
        if (i < frame_length_) {
            const float s0 = weights.apply(m0, m1, m2, left[i + 3] + right[i + 3]);
            dot += s0 * tail_mono_[i];
            candidate_energy += s0 * s0;
        }
        dot += dot_odd;
        candidate_energy += energy_odd;
    } else {
        reader.run(candidate, read_rate, frame_length_, [&](std::size_t i, double phase) {
            const float s = reader.mono_at(phase);
            dot += s * tail_mono_[i];
            candidate_energy += s * s;
        });
    }
    if (candidate_energy > kSilentEnergy) {
        return dot / (std::sqrt(tail_energy_) * std::sqrt(candidate_energy));
    }
    return 0.0f;
}

double WsolaState::search(const LoopView& loop, double lo, double hi, double read_rate) const noexcept {
    // Both passes try at most kCandidatesPerPass + 1 positions, whatever the buffer's rate: a coarse pass
    // over the whole radius, then a pass around its best that steps by single frames as long as that fits.
    const double coarse = std::fmax((hi - lo) / kCandidatesPerPass, 1.0);
    float best_score = kLowestScore;
    double best = lo;
    std::size_t tried = 0;
    for (std::size_t k = 0;; ++k) {
        const double candidate = lo + static_cast<double>(k) * coarse;
        if (candidate > hi) {
            break;
        }
        ++tried;
        const float score = similarity(loop, candidate, read_rate);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    const double fine_lo = std::fmax(best - coarse, lo);
    const double fine_hi = std::fmin(best + coarse, hi);
    const double fine = std::fmax((fine_hi - fine_lo) / kCandidatesPerPass, 1.0);
    double refined = best;
    for (std::size_t k = 0;; ++k) {
        const double candidate = fine_lo + static_cast<double>(k) * fine;
        if (candidate > fine_hi) {
            break;
        }
        ++tried;
        const float score = similarity(loop, candidate, read_rate);
        if (score > best_score) {
            best_score = score;
            refined = candidate;
        }
    }
    last_search_candidates_ = tried;
    return refined;
}

void WsolaState::synthesise(const LoopView& loop, double phase, double read_rate) noexcept {
    double start = phase;
    if (has_previous_) {
        const auto radius = static_cast<double>(search_radius_for(loop.buffer->sample_rate()));
        start = search(loop, phase - radius, phase + radius, read_rate);
    }
    const CircularReader reader(loop);
    reader.run(start, read_rate, window_length_, [&](std::size_t i, double phase) {
        const StereoFrame frame = reader.at(phase);
        grain_[i] = {window_[i] * frame.left, window_[i] * frame.right};
    });
    float tail_energy = 0.0f;
    for (std::size_t i = 0; i < frame_length_; ++i) {
        const StereoFrame previous = has_previous_ ? tail_[i] : StereoFrame{};
        output_[i] = {previous.left + grain_[i].left, previous.right + grain_[i].right};
        tail_[i] = grain_[frame_length_ + i];
        tail_mono_[i] = tail_[i].left + tail_[i].right;
        tail_energy += tail_mono_[i] * tail_mono_[i];
    }
    tail_energy_ = tail_energy;
    has_previous_ = true;
    read_index_ = 0;
    analysis_position_ = wrap_phase(start, reader.length());
}

}  // namespace velmo::mixer::wsola
