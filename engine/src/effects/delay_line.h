#pragma once

// A ring of samples with power-of-two storage, so wrapping is one mask instead of a compare or a modulo. The
// storage is allocated once at construction and never resized; reading and writing never allocate. Positions
// are counted backwards from the newest sample, which keeps every owner's "written n steps ago" arithmetic
// independent of where the ring happens to wrap.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace velmo::effects {

// The linear fractional read between two neighbouring samples of a delay: `fraction` (0…1) of the way from
// the newer one towards the older one.
inline float read_between(float fraction, float newer, float older) noexcept {
    return (1.0f - fraction) * newer + fraction * older;
}

class DelayLine {
public:
    // Room for at least `history` past samples (rounded up to a power of two, at least 2).
    explicit DelayLine(std::size_t history)
        : buffer_(std::bit_ceil(std::max<std::size_t>(history, 2)), 0.0f) {
        mask_ = buffer_.size() - 1;
    }

    DelayLine(DelayLine&&) noexcept = default;
    DelayLine& operator=(DelayLine&&) noexcept = default;
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Thread: render. Real-time safe.
    void push(float value) noexcept {
        buffer_[write_] = value;
        write_ = (write_ + 1) & mask_;
    }

    // Pushes count samples in order, sample(i) giving the i-th: the same as count pushes, written as at most
    // two straight runs around the wrap. Thread: render. Real-time safe.
    template <class Sample>
    void push_run(std::size_t count, Sample sample) noexcept {
        push_straight_runs(count, [&sample](float* destination, std::size_t done, std::size_t run) {
            for (std::size_t j = 0; j < run; ++j) {
                destination[j] = sample(done + j);
            }
        });
    }

    // Pushes count samples that fill(destination, done, length) writes, straight run by straight run, done
    // counting the samples before each run: for writers that fill a whole run in their own loop.
    // Thread: render. Real-time safe.
    template <class Fill>
    void push_straight_runs(std::size_t count, Fill fill) noexcept {
        for_each_straight_run(write_, count,
                              [this, &fill](std::size_t position, std::size_t done, std::size_t run) {
                                  fill(buffer_.data() + position, done, run);
                              });
        write_ = (write_ + count) & mask_;
    }

    // count samples starting `age` pushes ago and moving towards the newest: out[j] = back(age − j), so
    // j ≤ age. Read before count pushes, out[j] is also what back(age) returns after j of them.
    // Thread: render. Real-time safe.
    void read_run(std::size_t age, std::size_t count, float* out) const noexcept {
        for_each_straight_run((write_ - 1 - age) & mask_, count,
                              [this, out](std::size_t position, std::size_t done, std::size_t run) {
                                  std::copy_n(buffer_.data() + position, run, out + done);
                              });
    }

    // Straight access for owners that process runs of samples in place: the storage (capacity() samples,
    // the next push going to write_position()), and the write position moved on past `count` samples
    // written there. Thread: render. Real-time safe.
    float* storage() noexcept { return buffer_.data(); }
    void skip(std::size_t count) noexcept { write_ = (write_ + count) & mask_; }

    // The sample pushed `age` pushes ago: 0 is the newest, capacity() − 1 the oldest still held.
    // Thread: render. Real-time safe.
    float back(std::size_t age) const noexcept { return buffer_[(write_ - 1 - age) & mask_]; }

    // The sample age + fraction pushes ago (fraction 0…1), read linearly between back(age) and back(age + 1).
    // Thread: render. Real-time safe.
    float back_between(std::size_t age, float fraction) const noexcept {
        return read_between(fraction, back(age), back(age + 1));
    }

    // Zero-fills the storage; the write position stays where it is.
    // Thread: render. Real-time safe (touches the whole storage once).
    void silence() noexcept { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }

    // Zero-fills the storage and puts the write position at the start.
    // Thread: render. Real-time safe (touches the whole storage once).
    void clear() noexcept {
        silence();
        write_ = 0;
    }

    std::size_t capacity() const noexcept { return buffer_.size(); }
    std::size_t write_position() const noexcept { return write_; }

    // True when every stored sample is 0 (tests use it to prove a side was never touched).
    bool is_silent() const noexcept {
        return std::all_of(buffer_.begin(), buffer_.end(), [](float sample) { return sample == 0.0f; });
    }

private:
    // Splits count positions from start on into at most two straight runs around the end of the storage,
    // so the loops over them need no wrap test: run(position, done, length) for each, done counting the
    // positions before it.
    template <class Run>
    void for_each_straight_run(std::size_t start, std::size_t count, Run run) const noexcept {
        std::size_t position = start;
        std::size_t done = 0;
        while (done < count) {
            const std::size_t length = std::min(count - done, buffer_.size() - position);
            run(position, done, length);
            done += length;
            position = (position + length) & mask_;
        }
    }

    std::vector<float> buffer_;
    std::size_t mask_ = 0;
    std::size_t write_ = 0;
};

}  // namespace velmo::effects
