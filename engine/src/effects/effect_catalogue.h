#pragma once

// The one catalogue of the engine's effects: every effect id with its name, the kernel it stands for, that
// kernel's parameters by index (name, range, setter, getter) and the starting settings a slot builds it
// with. Track and loop effect slots, the master bus's global effects, the C interface and the tools all read
// it, so an id or a parameter index means the same thing everywhere.
//
// Ids and parameter indices are a stable external contract (the C interface and the mixer's command queue).
// Slots and the master bus share one numbering, 0 low-pass … 9 plate reverb, with one exception: id 5 is the
// master bus's soft clipper, which always runs last and has no kernel a slot could hold, so in a slot id 5
// names no effect and is refused. No effect has two ids.
//
// Threads: the tables are constant. set_param may run on any control thread while the render thread
// processes the kernel (every setting is one atomic word); get_param on any thread. make_slot_kernel
// allocates the kernel's lines: control side only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "dsp/numeric.h"
#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/feedback_waveshaper.h"
#include "effects/lowpass.h"
#include "effects/plate_reverb.h"
#include "effects/saturation.h"
#include "effects/soft_limiter.h"
#include "effects/spring_reverb.h"
#include "effects/tilt.h"
#include "effects/waveshaper.h"

namespace velmo::effects {

inline constexpr std::uint32_t kLowpassId = 0;
inline constexpr std::uint32_t kDelayId = 1;
inline constexpr std::uint32_t kTubeSaturationId = 2;
inline constexpr std::uint32_t kTubeCompressorId = 3;
inline constexpr std::uint32_t kTiltFilterId = 4;
// The master bus's soft clipper; names no slot effect.
inline constexpr std::uint32_t kSoftClipperId = 5;
inline constexpr std::uint32_t kSpringReverbId = 6;
inline constexpr std::uint32_t kWaveshaperId = 7;
inline constexpr std::uint32_t kFeedbackWaveshaperId = 8;
inline constexpr std::uint32_t kPlateReverbId = 9;

// Ids 0…9 are taken; 10 and above name nothing anywhere.
inline constexpr std::uint32_t kEffectIdCount = 10;

// Whether an id names an effect of the master bus (0…9).
constexpr bool names_global_effect(std::uint32_t id) noexcept {
    return id < kEffectIdCount;
}
// Whether an id names an effect a slot can hold (0…9 except the soft clipper's 5).
constexpr bool names_slot_effect(std::uint32_t id) noexcept {
    return names_global_effect(id) && id != kSoftClipperId;
}

// One setting of a kernel, reached by its index in the kernel's table. Setters clamp into the range and
// leave the setting alone for a value they cannot take (see each kernel); getters report the stored value.
template <class Kernel>
struct Parameter {
    std::string_view name;
    // What the value means and where it is clamped, for help texts.
    std::string_view range;
    void (*set)(Kernel&, float) noexcept;
    float (*get)(const Kernel&) noexcept;
};

// A parameter that is one plain setter and getter of the kernel.
template <class Kernel, void (Kernel::*Set)(float) noexcept, float (Kernel::*Get)() const noexcept>
constexpr Parameter<Kernel> setting(std::string_view name, std::string_view range) {
    return {name, range, [](Kernel& kernel, float value) noexcept { (kernel.*Set)(value); },
            [](const Kernel& kernel) noexcept { return (kernel.*Get)(); }};
}

// What the catalogue knows of a kernel: its id, its name and its parameter table. Specialised below for
// every kernel.
template <class Kernel>
struct Entry;

template <>
struct Entry<LowpassFilterEffect> {
    using Kernel = LowpassFilterEffect;
    static constexpr std::uint32_t id = kLowpassId;
    static constexpr std::string_view name = "low-pass";
    static constexpr std::array<Parameter<Kernel>, 2> parameters = {{
        setting<Kernel, &Kernel::set_cutoff_freq, &Kernel::get_cutoff_freq>("cutoff", "Hz, 20-20000"),
        setting<Kernel, &Kernel::set_resonance, &Kernel::get_resonance>("resonance", "0-0.95"),
    }};
};

template <>
struct Entry<DelayEffect> {
    using Kernel = DelayEffect;
    static constexpr std::uint32_t id = kDelayId;
    static constexpr std::string_view name = "delay";
    static constexpr std::array<Parameter<Kernel>, 5> parameters = {{
        {"timing", "0 bar, 1 half, 2 beat, 3 eighth, 4 sixteenth, 5-8 triplets",
         [](Kernel& k, float v) noexcept {
             // Truncated towards zero (negative and NaN give 0); an index past the table is ignored.
             const auto timing = dsp::saturating_cast<std::uint32_t>(v);
             if (timing < kTimingBeats.size()) {
                 k.set_timing(static_cast<std::uint8_t>(timing));
             }
         },
         [](const Kernel& k) noexcept { return static_cast<float>(k.get_timing()); }},
        setting<Kernel, &Kernel::set_feedback, &Kernel::get_feedback>("feedback", "0-0.95"),
        setting<Kernel, &Kernel::set_mix, &Kernel::get_mix>("mix", "0-1"),
        setting<Kernel, &Kernel::set_filter_cutoff, &Kernel::get_filter_cutoff>("filter cutoff",
                                                                                "Hz, 20-20000"),
        {"ping-pong", "on at 0.5 and above", [](Kernel& k, float v) noexcept { k.set_pingpong(v >= 0.5f); },
         [](const Kernel& k) noexcept { return k.get_pingpong() ? 1.0f : 0.0f; }},
    }};
};

template <>
struct Entry<TubeSaturation> {
    using Kernel = TubeSaturation;
    static constexpr std::uint32_t id = kTubeSaturationId;
    static constexpr std::string_view name = "tube saturation";
    static constexpr std::array<Parameter<Kernel>, 3> parameters = {{
        setting<Kernel, &Kernel::set_drive, &Kernel::get_drive>("drive", "0-1"),
        setting<Kernel, &Kernel::set_warmth, &Kernel::get_warmth>("warmth", "0-1"),
        setting<Kernel, &Kernel::set_mix, &Kernel::get_mix>("mix", "0-1"),
    }};
};

template <>
struct Entry<TubeCompressor> {
    using Kernel = TubeCompressor;
    static constexpr std::uint32_t id = kTubeCompressorId;
    static constexpr std::string_view name = "tube compressor";
    static constexpr std::array<Parameter<Kernel>, 5> parameters = {{
        setting<Kernel, &Kernel::set_threshold, &Kernel::get_threshold>("threshold", "dB, -60-0"),
        setting<Kernel, &Kernel::set_ratio, &Kernel::get_ratio>("ratio", "1-20"),
        setting<Kernel, &Kernel::set_attack, &Kernel::get_attack>("attack", "ms, 0.1-100"),
        setting<Kernel, &Kernel::set_release, &Kernel::get_release>("release", "ms, 5-1000"),
        setting<Kernel, &Kernel::set_mix, &Kernel::get_mix>("mix", "0-1"),
    }};
};

template <>
struct Entry<TiltFilterEffect> {
    using Kernel = TiltFilterEffect;
    static constexpr std::uint32_t id = kTiltFilterId;
    static constexpr std::string_view name = "tilt filter";
    static constexpr std::array<Parameter<Kernel>, 2> parameters = {{
        setting<Kernel, &Kernel::set_cutoff, &Kernel::get_cutoff>("cutoff", "0-1, 0.5 neutral"),
        setting<Kernel, &Kernel::set_resonance, &Kernel::get_resonance>("resonance", "0-1"),
    }};
};

template <>
struct Entry<SoftLimiter> {
    using Kernel = SoftLimiter;
    static constexpr std::uint32_t id = kSoftClipperId;
    static constexpr std::string_view name = "soft clipper";
    static constexpr std::array<Parameter<Kernel>, 1> parameters = {{
        setting<Kernel, &Kernel::set_threshold, &Kernel::threshold>("threshold",
                                                                    "0.001-1, ignored unless finite"),
    }};
};

template <>
struct Entry<SpringReverbEffect> {
    using Kernel = SpringReverbEffect;
    static constexpr std::uint32_t id = kSpringReverbId;
    static constexpr std::string_view name = "spring reverb";
    static constexpr std::array<Parameter<Kernel>, 3> parameters = {{
        setting<Kernel, &Kernel::set_decay, &Kernel::get_decay>("decay", "0-1"),
        setting<Kernel, &Kernel::set_mix, &Kernel::get_mix>("mix", "0-1"),
        setting<Kernel, &Kernel::set_damping, &Kernel::get_damping>("damping", "0-1"),
    }};
};

template <>
struct Entry<Waveshaper> {
    using Kernel = Waveshaper;
    static constexpr std::uint32_t id = kWaveshaperId;
    static constexpr std::string_view name = "waveshaper";
    static constexpr std::array<Parameter<Kernel>, 2> parameters = {{
        setting<Kernel, &Kernel::set_drive, &Kernel::get_drive>("drive", "1-10"),
        setting<Kernel, &Kernel::set_mix, &Kernel::get_mix>("mix", "0-1"),
    }};
};

template <>
struct Entry<FeedbackWaveshaper> {
    using Kernel = FeedbackWaveshaper;
    static constexpr std::uint32_t id = kFeedbackWaveshaperId;
    static constexpr std::string_view name = "feedback waveshaper";
    static constexpr std::array<Parameter<Kernel>, 4> parameters = {{
        setting<Kernel, &Kernel::set_drive, &Kernel::get_drive>("drive", "1-100"),
        setting<Kernel, &Kernel::set_feedback, &Kernel::get_feedback>("feedback", "0-0.98"),
        setting<Kernel, &Kernel::set_filter_cutoff, &Kernel::get_filter_cutoff>("filter cutoff",
                                                                                "Hz, 200-20000"),
        setting<Kernel, &Kernel::set_mix, &Kernel::get_mix>("mix", "0-1"),
    }};
};

template <>
struct Entry<PlateReverbEffect> {
    using Kernel = PlateReverbEffect;
    static constexpr std::uint32_t id = kPlateReverbId;
    static constexpr std::string_view name = "plate reverb";
    static constexpr std::array<Parameter<Kernel>, 6> parameters = {{
        setting<Kernel, &Kernel::set_decay, &Kernel::get_decay>("decay", "0-1"),
        setting<Kernel, &Kernel::set_mix, &Kernel::get_mix>("mix", "0-1"),
        setting<Kernel, &Kernel::set_damping, &Kernel::get_damping>("damping", "0-1"),
        setting<Kernel, &Kernel::set_predelay, &Kernel::get_predelay>("pre-delay", "0-1 of 200 ms"),
        setting<Kernel, &Kernel::set_width, &Kernel::get_width>("width", "0-1"),
        setting<Kernel, &Kernel::set_size, &Kernel::get_size>("size", "0-1"),
    }};
};

// Sets one parameter of a kernel by index; false (nothing changed) for an index the kernel does not have.
template <class Kernel>
bool set_param(Kernel& kernel, std::uint32_t index, float value) noexcept {
    const auto& table = Entry<Kernel>::parameters;
    if (index >= table.size()) {
        return false;
    }
    table[index].set(kernel, value);
    return true;
}

// The stored value of one parameter; none for an index the kernel does not have.
template <class Kernel>
std::optional<float> get_param(const Kernel& kernel, std::uint32_t index) noexcept {
    const auto& table = Entry<Kernel>::parameters;
    if (index >= table.size()) {
        return std::nullopt;
    }
    return table[index].get(kernel);
}

// Two independent mono kernels, one per side; a slot holds the shapers this way (ids 7 and 8), and every
// setting goes to both sides.
template <class Mono>
struct MonoPair {
    Mono left;
    Mono right;

    void reset() noexcept {
        left.reset();
        right.reset();
    }
};
using WaveshaperPair = MonoPair<Waveshaper>;
using FeedbackWaveshaperPair = MonoPair<FeedbackWaveshaper>;

template <class Mono>
bool set_param(MonoPair<Mono>& pair, std::uint32_t index, float value) noexcept {
    const bool known = set_param(pair.left, index, value);
    set_param(pair.right, index, value);
    return known;
}

template <class Mono>
std::optional<float> get_param(const MonoPair<Mono>& pair, std::uint32_t index) noexcept {
    return get_param(pair.left, index);
}

// The kernels a slot can hold, in id order (the soft clipper's id 5 has none).
using SlotKernel =
    std::variant<LowpassFilterEffect, DelayEffect, TubeSaturation, TubeCompressor, TiltFilterEffect,
                 SpringReverbEffect, WaveshaperPair, FeedbackWaveshaperPair, PlateReverbEffect>;

// The kernel a slot holds for an id, with a slot's starting settings; none for an id that names no slot
// effect. bpm is the delay's tempo. The caller checks the sample rate (see effect_chain).
// Thread: control (allocates the kernel's lines).
std::optional<SlotKernel> make_slot_kernel(std::uint32_t id, float sample_rate, float bpm);

// An effect as a help text or a listing shows it: the parameters' names and ranges in index order.
struct ParameterText {
    std::string_view name;
    std::string_view range;
};
struct EffectDescription {
    std::uint32_t id;
    std::string_view name;
    bool slot_effect;
    std::span<const ParameterText> parameters;
};

// Every effect, in id order.
std::span<const EffectDescription> descriptions() noexcept;
// The effect of an id; nullptr for an id that names none.
const EffectDescription* describe(std::uint32_t id) noexcept;

}  // namespace velmo::effects
