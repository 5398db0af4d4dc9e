#pragma once

// The large reverb: Dattorro's plate reverberator (1997) — pre-delay, a bandwidth low-pass, four input
// diffusers and a figure-eight tank of two cross-coupled halves, read by fourteen output taps. Every delay
// figure, given for 29,761 Hz, is scaled to the running sample rate. Added to the published design: a size
// control scaling the tank and taps ×0.25…×2, sine modulation of the two tank input all-passes, decay and
// damping limited to 0.95, up to 200 ms pre-delay, a stereo width control and a dry/wet mix. The input is
// mono (a stereo input is averaged); the output is stereo.

#include <cstddef>

#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "effects/delay_line.h"
#include "effects/setting_word.h"

namespace velmo::effects {

// The rate Dattorro's delay figures are given for.
inline constexpr float kPlateReferenceRate = 29761.0f;

// One line of the network: a fixed length, fractional reads and the all-pass step built on them.
class PlateDelayLine {
public:
    // Holds max(n, 4) samples. Thread: control (allocates).
    explicit PlateDelayLine(std::size_t n);

    std::size_t length() const noexcept { return length_; }

    // One all-pass step with gain g and a fractional delay d (clamped to 1…length − 2), reading before
    // this sample's write. Thread: render. Real-time safe.
    float allpass(float x, float g, float d) noexcept {
        const float delayed = read(d);
        const float v = x - g * delayed;
        line_.push(v);
        return g * v + delayed;
    }
    // The value d samples back (clamped to 1…length − 2), before this sample's write.
    float read(float d) const noexcept {
        const float clamped = clamp(d, 1.0f);
        const auto n = static_cast<std::size_t>(clamped);
        return line_.back_between(n - 1, clamped - static_cast<float>(n));
    }
    void write(float x) noexcept { line_.push(x); }
    // The value d samples back (clamped to 0…length − 2) after this sample's write: 0 is that write.
    float tap(float d) const noexcept {
        const float clamped = clamp(d, 0.0f);
        const auto n = static_cast<std::size_t>(clamped);
        return line_.back_between(n, clamped - static_cast<float>(n));
    }
    void clear() noexcept { line_.clear(); }
    bool is_silent() const noexcept { return line_.is_silent(); }

private:
    float clamp(float d, float low) const noexcept {
        // fmax first: a NaN distance lands on the low bound, never outside the line.
        return std::fmin(std::fmax(d, low), static_cast<float>(length_ - 2));
    }

    DelayLine line_;
    std::size_t length_;
};

// Tank scale for a size setting: 0 → 0.25, 0.5 → 1, 1 → 2 (exponential on both halves).
float size_multiplier(float size) noexcept;

// What the network yields per sample: the wet pair and the smoothed mix the owner blends with.
struct PlateWet {
    float left;
    float right;
    float mix;
};

class PlateReverbEffect final : public dsp::Effect {
public:
    // Decay, mix and damping clamped to 0…1; pre-delay 0, width 1, size 0.5. All lines are allocated here.
    // Thread: control (allocates).
    PlateReverbEffect(float sample_rate, float decay, float mix, float damping);

    // Settings 0…1 (clamped; a NaN leaves the setting as it was), followed by 15 ms smoothers.
    // Thread: any control thread, while the render thread processes.
    float get_size() const noexcept { return size_.load(); }
    void set_size(float size) noexcept;
    float get_decay() const noexcept { return decay_.load(); }
    void set_decay(float decay) noexcept;
    float get_damping() const noexcept { return damping_.load(); }
    void set_damping(float damping) noexcept;
    float get_predelay() const noexcept { return predelay_.load(); }
    void set_predelay(float predelay) noexcept;  // × 200 ms
    float get_width() const noexcept { return width_.load(); }
    void set_width(float width) noexcept;
    float get_mix() const noexcept { return mix_.load(); }
    void set_mix(float mix) noexcept;

    // Silences the tail at once: every line, index and state (filters, cross-feedback, LFO phases) to 0;
    // settings and smoothers stay. Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // Mono in and out. Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // The pair's mean feeds the network; each side is mixed with its own dry input.
    // Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;
    // One mono sample through the network (a non-finite one counts as 0): the wet pair and the smoothed mix,
    // for owners that blend with their own dry signal. Thread: render. Real-time safe.
    PlateWet process_wet(float input) noexcept;

    // Line lengths in the order pre-delay, diffusers 1–4, tank A–H (tests check the scaling).
    static constexpr std::size_t kLineCount = 13;
    std::size_t line_length(std::size_t line) const noexcept;
    // True when every line holds only zeros.
    bool is_silent() const noexcept;

private:
    PlateDelayLine& line_at(std::size_t line) noexcept;
    const PlateDelayLine& line_at(std::size_t line) const noexcept;

    float sample_rate_;
    float t_;  // sample_rate / 29,761
    PlateDelayLine predelay_line_;
    PlateDelayLine diffuser1_;
    PlateDelayLine diffuser2_;
    PlateDelayLine diffuser3_;
    PlateDelayLine diffuser4_;
    PlateDelayLine a_;
    PlateDelayLine b_;
    PlateDelayLine c_;
    PlateDelayLine d_;
    PlateDelayLine e_;
    PlateDelayLine f_;
    PlateDelayLine g_;
    PlateDelayLine h_;
    float diffuser_delays_[4];
    float left_figures_[4];   // 672t, 4453t, 1800t, 3720t
    float right_figures_[4];  // 908t, 4217t, 2656t, 3163t
    float excursion_;         // 16t
    float left_lfo_increment_;
    float right_lfo_increment_;

    dsp::SmoothedParam decay_smoothed_;
    dsp::SmoothedParam mix_smoothed_;
    dsp::SmoothedParam damping_smoothed_;
    dsp::SmoothedParam predelay_smoothed_;
    dsp::SmoothedParam width_smoothed_;
    dsp::SmoothedParam size_smoothed_;
    // The smoothed size the tank scale was last computed for (NaN: not yet computed).
    float applied_size_;
    float size_mult_ = 1.0f;

    float bandwidth_state_ = 0.0f;
    float left_damping_state_ = 0.0f;
    float right_damping_state_ = 0.0f;
    float left_to_right_ = 0.0f;
    float right_to_left_ = 0.0f;
    float left_phase_ = 0.0f;
    float right_phase_ = 0.0f;

    SettingWord<float> decay_;
    SettingWord<float> mix_;
    SettingWord<float> damping_;
    SettingWord<float> predelay_;
    SettingWord<float> width_;
    SettingWord<float> size_;
};

}  // namespace velmo::effects
