#pragma once

// The spring reverb's arithmetic, written once for a single frame and for runs of frames in vector lanes.
//
// The six all-passes are linear in their input s: stage k turns s into g·s + (1 − g²)·d for its delayed
// sample d, so the cascade's output is kCascadeGain·s plus a weighted sum of the delayed samples alone. The
// damping filter and the feedback then form a one-pole recurrence that skips the stages: only the filter's
// state is carried from frame to frame, and the stages run before and after it over many frames at once.
// The frame-by-frame step and the runs use the same templates (on float, on four lanes, or on eight lanes
// where the processor has AVX2), so every path gives the same bits; the build keeps floating-point
// contraction off for that.
//
// The functions here have internal linkage on purpose: spring_reverb_wide.cpp compiles this header for AVX2,
// and a shared out-of-line copy could otherwise let the linker hand AVX2 code to the baseline path.
//
// Thread: render. Real-time safe.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dsp/dry_wet.h"
#include "dsp/numeric.h"
#include "effects/spring_reverb.h"

namespace velmo::effects {

// Eight floats in one AVX2 register; only spring_reverb_wide.cpp computes with them.
using WideLanes = float __attribute__((vector_size(32)));

// The damping filter fed by the cascade: lowpass ← damping·lowpass + (1 − damping)·y, with
// y = kCascadeGain·(input + loop_gain·lowpass) + delayed part, gathered into one pole and a drive.
struct FilterGains {
    float pole;
    float input;
    float delayed;
};

// What a run holds constant: the settled settings of its side.
struct RunSettings {
    float input_gain;
    float mix;
    FilterGains gains;
};

// One line as a run addresses it: frame j of the run reads its delayed sample at (delayed + j) & mask and
// writes its new one at (written + j) & mask. A run never exceeds the line's length, so a delayed sample is
// always read before the frame that overwrites it writes (when the line fills its whole ring the two
// positions are close, the delayed samples lying ahead of the written ones).
struct RingRun {
    float* storage;
    std::size_t mask;
    std::size_t delayed;
    std::size_t written;
};
using RunRings = std::array<RingRun, kStages>;

// The passes of a run in eight lanes (spring_reverb_wide.cpp), for processors with AVX2 only (asked when a
// reverb is made); they give the bits of open_lanes and stage_lanes below.
// Thread: any.
void open_wide(const RunRings& rings, const RunSettings& settings, const float* samples, std::size_t count,
               float* dry, float* drive) noexcept;
bool stage_wide(const RunRings& rings, const RunSettings& settings, const float* dry, const float* feedback,
                std::size_t count, float* wet, float* samples) noexcept;

namespace {

constexpr float cascade_gain() noexcept {
    float gain = 1.0f;
    for (const float stage_gain : kStageGains) {
        gain *= stage_gain;
    }
    return gain;
}
constexpr float kCascadeGain = cascade_gain();

// Stage k's delayed sample reaches the output through (1 − g_k²) and the gains of the stages after it.
constexpr std::array<float, kStages> delayed_weights() noexcept {
    std::array<float, kStages> weights{};
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        float weight = 1.0f - kStageGains[stage] * kStageGains[stage];
        for (std::size_t later = stage + 1; later < kStages; ++later) {
            weight *= kStageGains[later];
        }
        weights[stage] = weight;
    }
    return weights;
}
constexpr std::array<float, kStages> kDelayedWeights = delayed_weights();

template <typename T>
constexpr std::size_t kLanesOf = sizeof(T) / sizeof(float);

template <typename T>
T load(const float* from) noexcept {
    T value;
    std::memcpy(&value, from, sizeof(T));
    return value;
}

template <typename T>
void store(float* to, T value) noexcept {
    std::memcpy(to, &value, sizeof(T));
}

// True (all bits set, in lanes) where the value is finite.
template <typename T>
auto finite(T value) noexcept {
    if constexpr (std::is_same_v<T, float>) {
        return std::isfinite(value);
    } else {
        using Mask = decltype(value < value);
        const T magnitude =
            reinterpret_cast<T>(reinterpret_cast<Mask>(value) & std::numeric_limits<std::int32_t>::max());
        return magnitude <= std::numeric_limits<float>::max();
    }
}

// True when every lane is.
template <typename Mask>
bool all_lanes(Mask lanes) noexcept {
    if constexpr (std::is_same_v<Mask, bool>) {
        return lanes;
    } else {
        std::int32_t all = ~0;
        for (std::size_t lane = 0; lane < sizeof(Mask) / sizeof(std::int32_t); ++lane) {
            all &= lanes[lane];
        }
        return all != 0;
    }
}

template <typename T>
T finite_or(T value, T fallback) noexcept {
    return finite(value) ? value : fallback;
}

// The delayed samples' part of the cascade's output, summed pairwise so its terms are computed side by side.
template <typename T>
T delayed_part(const std::array<T, kStages>& delayed) noexcept {
    static_assert(kStages == 6);
    const T first = kDelayedWeights[0] * delayed[0] + kDelayedWeights[1] * delayed[1];
    const T middle = kDelayedWeights[2] * delayed[2] + kDelayedWeights[3] * delayed[3];
    const T last = kDelayedWeights[4] * delayed[4] + kDelayedWeights[5] * delayed[5];
    return (first + middle) + last;
}

// One Schroeder all-pass stage with a delay of exactly its line's length: `line_sample` holds the delayed
// sample and receives the one to write back; returns what goes on to the next stage.
template <typename T>
T all_pass_stage(T s, std::size_t stage, T& line_sample) noexcept {
    const float gain = kStageGains[stage];
    const T delayed = line_sample;
    const T v = s - gain * delayed;
    line_sample = v;
    return delayed + gain * v;
}

inline FilterGains filter_gains(float damping, float loop_gain) noexcept {
    const float wet = 1.0f - damping;
    return {damping + wet * (kCascadeGain * loop_gain), wet * kCascadeGain, wet};
}

// What enters the filter apart from its own state, for the gained input and the delayed part.
template <typename T>
T filter_drive(const FilterGains& gains, T input, T delayed_part) noexcept {
    return gains.input * input + gains.delayed * delayed_part;
}

inline float next_lowpass(float pole, float lowpass, float drive) noexcept {
    return dsp::flush_dust(pole * lowpass + drive);
}

inline float feedback_of(float lowpass, float loop_gain) noexcept {
    return dsp::flush_dust(lowpass * loop_gain);
}

// The stages a pass goes through: [first, last).
struct StageSpan {
    std::size_t first;
    std::size_t last;
};
inline constexpr StageSpan kAllStages{0, kStages};

// The frames from `from` on whose delayed samples (and, with `writes`, written samples) lie straight in the
// rings of `stages`, none of them wrapping round its end.
inline std::size_t straight_frames(const RunRings& rings, std::size_t from, bool writes,
                                   StageSpan stages) noexcept {
    std::size_t room = std::numeric_limits<std::size_t>::max();
    for (std::size_t stage = stages.first; stage < stages.last; ++stage) {
        const RingRun& ring = rings[stage];
        room = std::min(room, ring.mask + 1 - ((ring.delayed + from) & ring.mask));
        if (writes) {
            room = std::min(room, ring.mask + 1 - ((ring.written + from) & ring.mask));
        }
    }
    return room;
}

// The rings as a straight stretch of frames addresses them, from its first frame on: no ring that the pass
// touches wraps within the stretch, so each is one pointer for its delayed samples and one for its written
// ones, with no mask per access, and the stretch's loop keeps them in registers.
struct StraightRings {
    std::array<const float*, kStages> delayed;
    std::array<float*, kStages> written;
    std::size_t first;

    StraightRings(const RunRings& rings, std::size_t from) noexcept : first(from) {
        for (std::size_t stage = 0; stage < kStages; ++stage) {
            const RingRun& ring = rings[stage];
            delayed[stage] = ring.storage + ((ring.delayed + from) & ring.mask);
            written[stage] = ring.storage + ((ring.written + from) & ring.mask);
        }
    }

    template <typename T>
    T load(std::size_t stage, std::size_t frame) const noexcept {
        return velmo::effects::load<T>(delayed[stage] + (frame - first));
    }
    template <typename T>
    void store(std::size_t stage, std::size_t frame, T value) const noexcept {
        velmo::effects::store(written[stage] + (frame - first), value);
    }
};

// The rings where a group of lanes may wrap round a ring's end (and for single frames): each access masks
// its positions, lane by lane where the group wraps.
struct WrappingRings {
    const RunRings& rings;

    template <typename T>
    T load(std::size_t stage, std::size_t frame) const noexcept {
        const RingRun& ring = rings[stage];
        const std::size_t at = (ring.delayed + frame) & ring.mask;
        if constexpr (std::is_same_v<T, float>) {
            return ring.storage[at];
        } else {
            if (at + kLanesOf<T> <= ring.mask + 1) {
                return velmo::effects::load<T>(ring.storage + at);
            }
            T value;
            for (std::size_t lane = 0; lane < kLanesOf<T>; ++lane) {
                value[lane] = ring.storage[(at + lane) & ring.mask];
            }
            return value;
        }
    }
    template <typename T>
    void store(std::size_t stage, std::size_t frame, T value) const noexcept {
        const RingRun& ring = rings[stage];
        const std::size_t at = (ring.written + frame) & ring.mask;
        if constexpr (std::is_same_v<T, float>) {
            ring.storage[at] = value;
        } else {
            if (at + kLanesOf<T> <= ring.mask + 1) {
                velmo::effects::store(ring.storage + at, value);
                return;
            }
            for (std::size_t lane = 0; lane < kLanesOf<T>; ++lane) {
                ring.storage[(at + lane) & ring.mask] = value[lane];
            }
        }
    }
};

// Calls step.template operator()<T>(i, access) for i in [0, count): T = Lanes for i = 0, n, 2n, … while n
// frames remain, then T = float for the rest. Where no ring wraps within a stretch of groups, access is the
// stretch's StraightRings, so the rings are checked once per stretch, not per vector; elsewhere it is
// WrappingRings. The step touches only the rings of `stages`, so only their wraps end a stretch.
template <typename Lanes, typename Step>
void in_lanes(const RunRings& rings, bool writes, StageSpan stages, std::size_t count, Step step) noexcept {
    constexpr std::size_t n = kLanesOf<Lanes>;
    const WrappingRings wrapping{rings};
    std::size_t i = 0;
    while (i + n <= count) {
        const std::size_t straight_end = std::min(count, i + straight_frames(rings, i, writes, stages));
        if (i + n <= straight_end) {
            const StraightRings straight(rings, i);
            for (; i + n <= straight_end; i += n) {
                step.template operator()<Lanes>(i, straight);
            }
        }
        if (i + n <= count) {
            step.template operator()<Lanes>(i, wrapping);
            i += n;
        }
    }
    for (; i < count; ++i) {
        step.template operator()<float>(i, wrapping);
    }
}

// A run's dry input (non-finite samples count as silence) and the filter's drive for each frame.
template <typename Lanes>
void open_lanes(const RunRings& shared_rings, const RunSettings& shared_settings, const float* samples,
                std::size_t count, float* dry, float* drive) noexcept {
    // Copied into locals: the stores go through memcpy, which may alias anything, so fields read through
    // the references would be read again after every store.
    const RunRings rings = shared_rings;
    const RunSettings settings = shared_settings;
    in_lanes<Lanes>(rings, false, kAllStages, count, [&]<typename T>(std::size_t j, const auto& access) {
        const T x = finite_or(load<T>(samples + j), T{});
        std::array<T, kStages> delayed;
#pragma GCC unroll 6
        // Unrolled (above), so the six reads stay side by side, each with its own ring.
        for (std::size_t stage = 0; stage < kStages; ++stage) {
            delayed[stage] = access.template load<T>(stage, j);
        }
        store(dry + j, x);
        store(drive + j, filter_drive(settings.gains, x * settings.input_gain, delayed_part(delayed)));
    });
}

// The stages over a run, from the feedback entering each frame: the lines' new samples written in place, the
// loop's outputs in `wet` and the blended outputs in `samples`. False when an output is not finite: the
// outputs from there on are then not to be kept.
template <typename Lanes>
bool stage_lanes(const RunRings& shared_rings, const RunSettings& shared_settings, const float* dry,
                 const float* feedback, std::size_t count, float* wet, float* samples) noexcept {
    // Copied into locals: the stores go through memcpy, which may alias anything, so fields read through
    // the references would be read again after every store.
    const RunRings rings = shared_rings;
    const RunSettings settings = shared_settings;
    // Half the stages at a time over the whole run: the frames are independent there, so the processor
    // overlaps them.
    const auto half_the_stages = []<typename T>(T s, std::size_t j, std::size_t first, const auto& access) {
#pragma GCC unroll 3
        // Unrolled (above), so each stage's gain is a constant and its ring's fields are read once per
        // frame group without a loop around them.
        for (std::size_t stage = first; stage < first + kStages / 2; ++stage) {
            T line_sample = access.template load<T>(stage, j);
            s = all_pass_stage(s, stage, line_sample);
            access.store(stage, j, line_sample);
        }
        return s;
    };
    constexpr StageSpan kFirstHalf{0, kStages / 2};
    constexpr StageSpan kSecondHalf{kStages / 2, kStages};
    in_lanes<Lanes>(rings, true, kFirstHalf, count, [&]<typename T>(std::size_t j, const auto& access) {
        const T s = load<T>(dry + j) * settings.input_gain + load<T>(feedback + j);
        store(wet + j, half_the_stages(s, j, kFirstHalf.first, access));
    });
    // The vectors' verdicts are gathered lane by lane and asked once, after the run.
    auto finite_lanes = finite(Lanes{});
    bool finite_rest = true;
    in_lanes<Lanes>(rings, true, kSecondHalf, count, [&]<typename T>(std::size_t j, const auto& access) {
        const T y = half_the_stages(load<T>(wet + j), j, kSecondHalf.first, access);
        store(wet + j, y);
        store(samples + j, dsp::dry_wet_mix(load<T>(dry + j), y, settings.mix));
        if constexpr (std::is_same_v<T, float>) {
            finite_rest = finite(y) && finite_rest;
        } else {
            finite_lanes &= finite(y);
        }
    });
    return all_lanes(finite_lanes) && finite_rest;
}

}  // namespace

}  // namespace velmo::effects
