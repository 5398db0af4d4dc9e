#pragma once

// The small interfaces the engine's parts share: every sound source is an Instrument, LFOs reach a source's
// parameters through its Modulatable view, and every effect kernel is an Effect. Hosts own each instrument
// and effect exclusively, as one heap object held through the interface.
//
// They sit at the bottom of the engine, below the effect kernels and the instruments that implement them and
// the hosts above that hold them. Header-only: nothing here needs an object file of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dsp/stereo_frame.h"

namespace velmo::dsp {

// The range of one modulatable parameter.
struct ParameterRange {
    float min = 0.0f;
    float max = 0.0f;
};

// The outcome of apply_modulation: success, or a failure described by a fixed text and the parameter's name.
// Neither outcome allocates, because the engine applies modulation every sample on the render thread and
// discards failures there; the text is only assembled by error() when someone wants to report it. A failure
// holds a view of the caller's name, so read it before that name goes away.
class ModulationResult {
public:
    static ModulationResult success() noexcept { return ModulationResult({}, {}, true); }
    // "Unknown parameter: " followed by the name.
    static ModulationResult unknown_parameter(std::string_view name) noexcept {
        return ModulationResult("Unknown parameter: ", name, false);
    }
    // A failure whose text is prefix followed by subject; prefix must be a static text.
    static ModulationResult failure(std::string_view prefix, std::string_view subject) noexcept {
        return ModulationResult(prefix, subject, false);
    }

    bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    // The failure's text; empty on success. Allocates: call it off the render thread.
    std::string error() const {
        std::string text;
        if (!ok_) {
            text.reserve(prefix_.size() + subject_.size());
            text.append(prefix_).append(subject_);
        }
        return text;
    }

private:
    ModulationResult(std::string_view prefix, std::string_view subject, bool ok) noexcept
        : prefix_(prefix), subject_(subject), ok_(ok) {}

    std::string_view prefix_;
    std::string_view subject_;
    bool ok_;
};

// The view through which an LFO reaches an instrument's parameters by name. Borrowed from the instrument for
// one call and never stored.
class Modulatable {
public:
    virtual ~Modulatable() = default;

    // The named parameter's range; none for a name the instrument does not know.
    virtual std::optional<ParameterRange> parameter_range(std::string_view name) const = 0;
    // Moves the named parameter's smoothing target to the position the bipolar value −1…1 stands for (the
    // value is clamped to −1…1 and mapped to (v + 1) / 2 of the range). An unknown name fails with
    // unknown_parameter and changes nothing. Thread: render. Real-time safe.
    virtual ModulationResult apply_modulation(std::string_view name, float value) = 0;
    // Every name apply_modulation accepts, in the instrument's order; the texts are static.
    virtual std::span<const std::string_view> modulatable_parameters() const = 0;

protected:
    Modulatable() = default;
    Modulatable(const Modulatable&) = default;
    Modulatable& operator=(const Modulatable&) = default;
};

// A sound source a host triggers and pulls mono samples from. Times are the host's running time in seconds,
// advanced by 1 / sample rate per sample.
class Instrument {
public:
    virtual ~Instrument() = default;

    // Starts a note or hit at that time with velocity 0…1. Thread: render.
    virtual void trigger_with_velocity(double time, float velocity) = 0;
    // The next mono output sample; the host calls it once per sample with the running time. Thread: render.
    virtual float tick(double time) = 0;
    // Whether the instrument still sounds. Sources without a voice count of their own always answer true, so
    // a host never skips them.
    virtual bool is_active() const { return true; }
    // A sequencer step carries a note: the following triggers play at its pitch. Ignored by sources without
    // a pitch of their own.
    virtual void set_note(std::uint8_t note) { static_cast<void>(note); }
    // Puts back the value tuning() reported before notes overrode it. Ignored by sources without tuning.
    virtual void restore_tuning(float value) { static_cast<void>(value); }
    // The source's own pitch setting that a note overrides; none when it has none.
    virtual std::optional<float> tuning() const { return std::nullopt; }
    // The view through which LFOs reach the source's parameters, or nullptr when it has none.
    virtual Modulatable* modulatable() { return nullptr; }
    // A trigger at full velocity.
    virtual void trigger(double time) { trigger_with_velocity(time, 1.0f); }

protected:
    Instrument() = default;
    Instrument(const Instrument&) = default;
    Instrument& operator=(const Instrument&) = default;
};

// An audio effect kernel: one mono sample in and out, one stereo pair in and out, or a block of pairs in
// place. Thread: render. Real-time safe.
class Effect {
public:
    virtual ~Effect() = default;

    virtual float process(float input) = 0;
    virtual StereoFrame process_stereo(float left, float right) = 0;
    // The frames through process_stereo, one by one, written back in place. Kernels that override it give
    // the same samples as the frame-by-frame run for settings that stay put during the block (settings
    // written by another thread meanwhile apply from the next block), at a lower cost.
    virtual void process_block(float* left, float* right, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            const StereoFrame y = process_stereo(left[i], right[i]);
            left[i] = y.left;
            right[i] = y.right;
        }
    }

protected:
    Effect() = default;
    Effect(const Effect&) = default;
    Effect& operator=(const Effect&) = default;
};

}  // namespace velmo::dsp
