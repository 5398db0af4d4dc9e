#include "mixer/wsola.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/cpu_features.h"
#include "dsp/cubic_interpolation.h"
#include "dsp/lanes.h"
#include "dsp/numeric.h"
#include "mixer/wsola_dots.h"
#include "mixer/wsola_wide.h"

namespace velmo::mixer {

namespace {

using dsp::StereoFrame;

// 20 ms grains: long enough to hold a few periods of a bass note, short enough that a transient is not
// smeared audibly.
constexpr double kFrameSeconds = 0.02;
// ±10 ms of search: wider than one period of anything above 100 Hz, so a grain can always be placed in phase
// with its predecessor.
constexpr double kSearchSeconds = 0.01;
// 64 positions per search pass: at speeds down to about half the fine pass still visits every output sample
// around the coarse best; below that both passes spread out, so a grain's search costs the same at any rate.
constexpr double kCandidatesPerPass = 64.0;
// Spacings of at least 1 from a start of at least 0 visit at most kCandidatesPerPass + 1 positions; one more
// slot absorbs the rounding of the last.
constexpr std::size_t kMaxCandidatesPerPass = 66;
// The shared mono sum holds a search window of up to four grains' worth of read steps plus the candidate's
// own N: enough for a loop read at a quarter of the engine's rate or faster. A slower read scores each
// candidate on its own instead.
constexpr std::size_t kSharedSearchFrames = 5;
// Energies at or below 2⁻²³ count as silence: no meaningful correlation exists there.
constexpr float kSilentEnergy = 1.1920929e-7f;
constexpr float kLowestScore = -3.4028235e38f;
constexpr double kPi = std::numbers::pi;

std::size_t rounded_at_least_one(double value) noexcept {
    const double rounded = std::round(value);
    return rounded >= 1.0 ? dsp::saturating_cast<std::size_t>(rounded) : 1;
}

// What a read gives per frame: the stereo frame, or left plus right (what the similarity search compares).
// `single` marks a one-frame loop, whose only frame is its value without interpolation.
struct StereoRead {
    using Value = StereoFrame;
    static Value of(const float* left, const float* right, std::size_t i0, std::size_t i1, std::size_t i2,
                    std::size_t i3, const dsp::CubicWeights& weights, bool single) noexcept {
        if (single) {
            return {left[0], right[0]};
        }
        return {weights.apply(left[i0], left[i1], left[i2], left[i3]),
                weights.apply(right[i0], right[i1], right[i2], right[i3])};
    }
};
struct MonoRead {
    using Value = float;
    static Value of(const float* left, const float* right, std::size_t i0, std::size_t i1, std::size_t i2,
                    std::size_t i3, const dsp::CubicWeights& weights, bool single) noexcept {
        if (single) {
            return left[0] + right[0];
        }
        return weights.apply(left[i0] + right[i0], left[i1] + right[i1], left[i2] + right[i2],
                             left[i3] + right[i3]);
    }
};

dsp::Lanes load_lanes(const float* samples) noexcept {
    dsp::Lanes lanes;
    std::memcpy(&lanes, samples, sizeof lanes);
    return lanes;
}

void store_lanes(float* samples, dsp::Lanes lanes) noexcept {
    std::memcpy(samples, &lanes, sizeof lanes);
}

// CubicWeights::apply four frames at a time, lane by lane the same operations in the same order.
struct CubicLanes {
    dsp::CubicWeights weights;
    dsp::Lanes w0, w2, w3;

    explicit CubicLanes(const dsp::CubicWeights& scalar) noexcept
        : weights(scalar),
          w0{scalar.w0, scalar.w0, scalar.w0, scalar.w0},
          w2{scalar.w2, scalar.w2, scalar.w2, scalar.w2},
          w3{scalar.w3, scalar.w3, scalar.w3, scalar.w3} {}

    dsp::Lanes apply(dsp::Lanes p0, dsp::Lanes p1, dsp::Lanes p2, dsp::Lanes p3) const noexcept {
        return p1 + (w0 * (p0 - p1) + w2 * (p2 - p1) + w3 * (p3 - p1));
    }
    // Four frames at the weights' fraction: frame k between samples[k + 1] and samples[k + 2], from
    // samples[k] … samples[k + 3].
    dsp::Lanes at(const float* samples) const noexcept {
        return apply(load_lanes(samples), load_lanes(samples + 1), load_lanes(samples + 2),
                     load_lanes(samples + 3));
    }
    // The same of the left-plus-right sums.
    dsp::Lanes at_sum(const float* left, const float* right) const noexcept {
        return apply(load_lanes(left) + load_lanes(right), load_lanes(left + 1) + load_lanes(right + 1),
                     load_lanes(left + 2) + load_lanes(right + 2),
                     load_lanes(left + 3) + load_lanes(right + 3));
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

    // The frame (StereoRead) or the left-plus-right sample (MonoRead) at a phase already inside 0…length.
    template <typename Form>
    typename Form::Value at(double phase) const noexcept {
        if (frames_ == 1) {
            return Form::of(left_, right_, 0, 0, 0, 0, dsp::CubicWeights(0.0f), true);
        }
        const Taps taps = taps_at(phase);
        return Form::of(left_, right_, taps.i0, taps.i1, taps.i2, taps.i3, dsp::CubicWeights(taps.t), false);
    }

    // Calls visit(i, phase) for count phases from start (any phase) at rate frames per step.
    template <typename Visit>
    void run(double start, double rate, std::size_t count, Visit&& visit) const noexcept {
        double phase = dsp::euclid_fmod(start, length_);
        for (std::size_t i = 0; i < count; ++i) {
            visit(i, phase);
            phase += rate;
            if (phase >= length_) {
                phase -= length_;
                if (phase >= length_) {
                    phase = dsp::euclid_fmod(phase, length_);
                }
            }
        }
    }

    // Calls visit(i, value) for count frames (StereoRead) or left-plus-right samples (MonoRead) read from
    // start (any phase) at rate frames per step.
    template <typename Form, typename Visit>
    void read(double start, double rate, std::size_t count, Visit&& visit) const noexcept {
        read_grouped<Form>(
            start, rate, count,
            [&](std::size_t i, const CubicLanes& lanes, const float* left, const float* right) {
                for (std::size_t k = 0; k < 4; ++k) {
                    visit(i + k, Form::of(left, right, k, k + 1, k + 2, k + 3, lanes.weights, false));
                }
            },
            visit);
    }

    // read, with the frames handed over four at a time where it can: at rate 1 away from the seams (the
    // usual case) the fraction stays the same along the run, so the samples are walked directly instead of
    // each frame's neighbours being located anew, and group(i, lanes, left + i, right + i) takes frames
    // i … i + 3 (their taps start at left and right). visit(i, value) takes the frames left over, and every
    // frame of any other run.
    template <typename Form, typename Group, typename Visit>
    void read_grouped(double start, double rate, std::size_t count, Group&& group,
                      Visit&& visit) const noexcept {
        std::size_t first = 0;
        float t = 0.0f;
        if (!contiguous_run(start, rate, count, first, t)) {
            run(start, rate, count, [&](std::size_t i, double phase) { visit(i, at<Form>(phase)); });
            return;
        }
        const CubicLanes lanes{dsp::CubicWeights(t)};
        const float* left = left_ + first;
        const float* right = right_ + first;
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            group(i, lanes, left + i, right + i);
        }
        for (; i < count; ++i) {
            visit(i, Form::of(left, right, i, i + 1, i + 2, i + 3, lanes.weights, false));
        }
    }

    double length() const noexcept { return length_; }

private:
    // For a run of count frames at `rate` from start: whether it is read at rate 1 with every tap in one
    // stretch of the window and of the buffer, so the run can walk the samples directly. Gives the first
    // tap's index and the fraction, which stays the same along such a run.
    bool contiguous_run(double start, double rate, std::size_t count, std::size_t& first_tap,
                        float& t) const noexcept {
        if (rate != 1.0 || frames_ < 4) {
            return false;
        }
        const double phase = dsp::euclid_fmod(start, length_);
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

// The grain of window.size() read steps from start, times the window, into left and right.
void read_windowed_grain(const CircularReader& reader, double start, double read_rate,
                         const std::vector<float>& window, float* grain_left, float* grain_right) noexcept {
    reader.read_grouped<StereoRead>(
        start, read_rate, window.size(),
        [&](std::size_t i, const CubicLanes& lanes, const float* left, const float* right) {
            const dsp::Lanes gains = load_lanes(window.data() + i);
            store_lanes(grain_left + i, gains * lanes.at(left));
            store_lanes(grain_right + i, gains * lanes.at(right));
        },
        [&](std::size_t i, StereoFrame frame) {
            grain_left[i] = window[i] * frame.left;
            grain_right[i] = window[i] * frame.right;
        });
}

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
    return reader.at<StereoRead>(dsp::euclid_fmod(phase, reader.length()));
}

WsolaState::WsolaState(float sample_rate)
    : frame_length_(frame_length_for(sample_rate)),
      window_length_(2 * frame_length_),
      window_(window_length_),
      output_(frame_length_),
      grain_left_(window_length_),
      grain_right_(window_length_),
      tail_(frame_length_),
      tail_mono_(frame_length_),
      search_mono_(kSharedSearchFrames * frame_length_),
      search_energy_(kSharedSearchFrames * frame_length_ + 1),
      read_index_(frame_length_),
      wide_lanes_(dsp::avx2_available()) {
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

float WsolaState::similarity(const LoopView& loop, double candidate, double read_rate) const noexcept {
    if (loop.buffer == nullptr || !(tail_energy_ > kSilentEnergy)) {
        return 0.0f;
    }
    const CircularReader reader(loop);
    float dot = 0.0f;
    float candidate_energy = 0.0f;
    reader.read<MonoRead>(candidate, read_rate, frame_length_, [&](std::size_t i, float s) {
        dot += s * tail_mono_[i];
        candidate_energy += s * s;
    });
    return normalised(dot, candidate_energy);
}

float WsolaState::normalised(float dot, double candidate_energy) const noexcept {
    if (candidate_energy > static_cast<double>(kSilentEnergy)) {
        return static_cast<float>(static_cast<double>(dot) / (std::sqrt(static_cast<double>(tail_energy_)) *
                                                              std::sqrt(candidate_energy)));
    }
    return 0.0f;
}

bool WsolaState::fill_search_mono(const LoopView& loop, double first, std::size_t steps,
                                  double read_rate) noexcept {
    const std::size_t count = steps + frame_length_;
    if (steps > search_mono_.size() || count > search_mono_.size()) {
        return false;
    }
    const CircularReader reader(loop);
    double energy = 0.0;
    search_energy_[0] = 0.0;
    const auto add = [&](std::size_t i, float s) {
        search_mono_[i] = s;
        energy += static_cast<double>(s) * static_cast<double>(s);
        search_energy_[i + 1] = energy;
    };
    // Four samples interpolated at a time where the run allows, while the running energy (one chain of
    // additions, in order) takes its time anyway.
    reader.read_grouped<MonoRead>(
        first, read_rate, count,
        [&](std::size_t i, const CubicLanes& lanes, const float* left, const float* right) {
            const dsp::Lanes mono = lanes.at_sum(left, right);
            for (std::size_t k = 0; k < 4; ++k) {
                add(i + k, mono[k]);
            }
        },
        add);
    return true;
}

void WsolaState::similarities_at_steps(const std::size_t* steps, std::size_t count,
                                       float* scores) const noexcept {
    if (wide_lanes_) {
        dot_products_wide(search_mono_.data(), steps, count, tail_mono_.data(), frame_length_, scores);
    } else {
        // Four candidates share each load of the reference and keep eight chains of additions in flight.
        lane_dot_products_at<dsp::Lanes, 4>(search_mono_.data(), steps, count, tail_mono_.data(),
                                            frame_length_, scores);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t step = steps[k];
        scores[k] = normalised(scores[k], search_energy_[step + frame_length_] - search_energy_[step]);
    }
}

double WsolaState::search(const LoopView& loop, double phase, double radius, double read_rate) noexcept {
    // Candidates lie a whole number of read steps from the playhead, so moving to the next one moves the
    // grain by exactly one output sample; every candidate then reads the same points of one mono sum, which
    // is computed once for the whole window instead of once per candidate and channel.
    const double reach = std::floor(radius / read_rate);
    const double steps = 2.0 * reach;
    const double first = phase - reach * read_rate;
    const bool shared = steps <= static_cast<double>(search_mono_.size()) &&
                        fill_search_mono(loop, first, static_cast<std::size_t>(steps), read_rate);

    // Both passes try at most kCandidatesPerPass + 1 positions, however far the window reaches: a coarse
    // pass over the whole window, then a pass around its best that visits every output sample as long as
    // that fits.
    const double coarse = std::fmax(steps / kCandidatesPerPass, 1.0);
    float best_score = kLowestScore;
    double best = reach;
    std::size_t tried = 0;
    // One pass: its candidates in order, scored (on the shared sum several at a time), and the first of the
    // strictly best kept.
    const auto pass = [&](double from, double spacing, double last) {
        std::array<std::size_t, kMaxCandidatesPerPass> candidates;
        std::array<float, kMaxCandidatesPerPass> scores;
        std::size_t count = 0;
        for (std::size_t k = 0; count < candidates.size(); ++k) {
            const double step = std::round(from + static_cast<double>(k) * spacing);
            if (step > last) {
                break;
            }
            candidates[count++] = static_cast<std::size_t>(step);
        }
        if (shared) {
            similarities_at_steps(candidates.data(), count, scores.data());
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                scores[k] =
                    similarity(loop, first + static_cast<double>(candidates[k]) * read_rate, read_rate);
            }
        }
        tried += count;
        double chosen = best;
        for (std::size_t k = 0; k < count; ++k) {
            if (scores[k] > best_score) {
                best_score = scores[k];
                chosen = static_cast<double>(candidates[k]);
            }
        }
        return chosen;
    };
    best = pass(0.0, coarse, steps);
    const double fine_lo = std::fmax(best - std::ceil(coarse), 0.0);
    const double fine_hi = std::fmin(best + std::ceil(coarse), steps);
    const double fine = std::fmax((fine_hi - fine_lo) / kCandidatesPerPass, 1.0);
    const double refined = pass(fine_lo, fine, fine_hi);
    last_search_candidates_ = tried;
    return first + refined * read_rate;
}

void WsolaState::synthesise(const LoopView& loop, double phase, double read_rate) noexcept {
    double start = phase;
    // A silent reference has nothing to continue: every candidate would score alike, so the grain stays
    // where the playhead puts it instead of at the edge of the search window.
    if (has_previous_ && tail_energy_ > kSilentEnergy) {
        const auto radius = static_cast<double>(search_radius_for(loop.buffer->sample_rate()));
        start = search(loop, phase, radius, read_rate);
    }
    const CircularReader reader(loop);
    read_windowed_grain(reader, start, read_rate, window_, grain_left_.data(), grain_right_.data());
    float tail_energy = 0.0f;
    for (std::size_t i = 0; i < frame_length_; ++i) {
        const StereoFrame previous = has_previous_ ? tail_[i] : StereoFrame{};
        output_[i] = {previous.left + grain_left_[i], previous.right + grain_right_[i]};
        tail_[i] = {grain_left_[frame_length_ + i], grain_right_[frame_length_ + i]};
        tail_mono_[i] = tail_[i].left + tail_[i].right;
        tail_energy += tail_mono_[i] * tail_mono_[i];
    }
    tail_energy_ = tail_energy;
    has_previous_ = true;
    read_index_ = 0;
    analysis_position_ = dsp::euclid_fmod(start, reader.length());
}

}  // namespace velmo::mixer
