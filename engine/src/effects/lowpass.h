#pragma once

// Resonant two-pole low-pass with soft saturation in its feedback path: two one-pole stages in cascade, the
// second stage's output fed back (through a tanh) into the first, and a tanh on the output so the effect
// never exceeds ±1. Resonance is weakened towards high cutoffs, where the same feedback would ring too hard.

#include <array>
#include <complex>
#include <cstddef>

#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "effects/setting_word.h"
#include "effects/stereo_channel.h"

namespace velmo::effects {

inline constexpr float kLowpassMinCutoffHz = 20.0f;
inline constexpr float kLowpassMaxCutoffHz = 20000.0f;
inline constexpr float kMaxResonance = 0.95f;

// The recurrence's coefficients for one settled cutoff and resonance, for one channel (float) or for left and
// right side by side in vector lanes.
template <typename T>
struct Coefficients {
    T g;  // one-pole step per stage
    T k;  // resonance strength: the feedback is min(k, 1) × tanh(k × stage 2)
    // g² × min(k, 1): the share of that tanh one sample takes off the second stage (it reaches the second
    // stage through the first, so the first loses it divided by g).
    T feedback;
    T inverse_g;
};

// One channel's stages and glides. The effect holds a left and a right one and runs them with its settings.
class LowpassChannel {
public:
    LowpassChannel(float sample_rate, float cutoff, float resonance);

    float stage1() const noexcept { return stage1_; }
    float stage2() const noexcept { return stage2_; }
    const dsp::SmoothedParam& cutoff_smoothed() const noexcept { return cutoff_smoothed_; }
    const dsp::SmoothedParam& resonance_smoothed() const noexcept { return resonance_smoothed_; }

private:
    friend class LowpassFilterEffect;

    float stage1_ = 0.0f;
    float stage2_ = 0.0f;
    // The coefficients of the last glided cutoff and resonance: while both are settled the exponential is
    // not computed again (the result is the same either way).
    float coefficient_cutoff_ = -1.0f;
    float coefficient_resonance_ = -1.0f;
    Coefficients<float> coefficients_{};
    dsp::SmoothedParam cutoff_smoothed_;
    dsp::SmoothedParam resonance_smoothed_;
};

class LowpassFilterEffect final : public dsp::Effect {
public:
    // Cutoff clamped to 20…20,000 Hz, resonance to 0…0.95; both channels start settled there with empty
    // stages. Thread: control.
    LowpassFilterEffect(float sample_rate, float cutoff, float resonance);

    // Settings; the channels glide to them over 30 ms. Setters clamp; a NaN leaves the setting as it was.
    // Thread: any control thread, while the render thread processes.
    float get_cutoff_freq() const noexcept { return cutoff_.load(); }
    void set_cutoff_freq(float cutoff) noexcept;
    float get_resonance() const noexcept { return resonance_.load(); }
    void set_resonance(float resonance) noexcept;

    // Both channels' stages back to 0; settings and glides stay. Thread: render (or while nothing processes).
    // Real-time safe.
    void reset() noexcept;

    // The left channel's step. Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // The left channel on left, then the right channel on right. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;
    // One step of one channel with the shared settings. Thread: render. Real-time safe.
    float process_channel(Channel channel, float input) noexcept;
    // The block in place: the settings are read once, and while neither glides the coefficients stay fixed
    // for the whole block. Thread: render. Real-time safe.
    void process_block(float* left, float* right, std::size_t frames) noexcept override;
    // process_block of two filters' blocks of the same length, each giving exactly what its own gives:
    // where both are settled alike, their four sides share one vector. Thread: render. Real-time safe.
    static void process_block_pair(LowpassFilterEffect& a, float* a_left, float* a_right,
                                   LowpassFilterEffect& b, float* b_left, float* b_right,
                                   std::size_t frames) noexcept;
    // process_block of four filters' blocks of the same length (samples: each one's left, then right),
    // each giving exactly what its own gives: where all four are settled alike, their eight sides run in
    // two vectors whose feedback loops the processor overlaps. Thread: render. Real-time safe.
    static void process_block_quad(const std::array<LowpassFilterEffect*, 4>& effects,
                                   const std::array<float*, 8>& samples, std::size_t frames) noexcept;

    // The filter's linear response at a frequency for signals small enough that both tanh stages act as
    // the identity, with the glides settled at the given cutoff and resonance (clamped as the setters do).
    // Tests compare measured responses with it.
    static std::complex<double> small_signal_response(float sample_rate, float cutoff, float resonance,
                                                      double frequency);

    float sample_rate() const noexcept { return sample_rate_; }
    const LowpassChannel& left() const noexcept { return left_; }
    const LowpassChannel& right() const noexcept { return right_; }

private:
    friend class LowpassFilterControl;

    float step(LowpassChannel& channel, float input) noexcept;
    // The block's start for one side: while a setting glides the block is filtered here sample by sample
    // (false); settled, the coefficients are brought up to date for the whole block (true).
    bool prepare_block(LowpassChannel& channel, float* samples, std::size_t frames) noexcept;
    // Recomputes the channel's coefficients when the glided cutoff or resonance moved.
    void update_coefficients(LowpassChannel& channel, float cutoff, float resonance) const noexcept;
    // The filter itself with the channel's current coefficients, one sample.
    static float filter(LowpassChannel& channel, float input) noexcept;
    // Which sides are settled after the block's start (a gliding side is filtered there already), and
    // whether both go through the lanes together.
    struct Prepared {
        bool left;
        bool right;
        bool both;
    };
    Prepared prepare_sides(float* left, float* right, std::size_t frames) noexcept;
    // The rest of process_block after prepare_sides.
    void finish_prepared(Prepared prepared, float* left, float* right, std::size_t frames) noexcept;
    // The rest of process_block_pair after both prepare_sides (this filter first).
    void finish_pair(Prepared prepared_a, float* a_left, float* a_right, LowpassFilterEffect& b,
                     Prepared prepared_b, float* b_left, float* b_right, std::size_t frames) noexcept;
    struct LaneGroup;
    template <std::size_t kGroups>
    static void run_groups(const std::array<LaneGroup, kGroups>& groups, std::size_t frames) noexcept;
    // One or two effects' sides over a block with their current coefficients, side by side in lanes (the
    // second effect may be null): samples holds the first's left and right, then the second's.
    static void filter_lanes(const std::array<LowpassFilterEffect*, 2>& effects,
                             const std::array<float*, 4>& samples, std::size_t frames) noexcept;

    LowpassChannel left_;
    LowpassChannel right_;
    float sample_rate_;
    SettingWord<float> cutoff_;
    SettingWord<float> resonance_;
};

// A handle through which another part of the program reads and writes a live effect's two settings. It owns
// nothing: the effect must outlive it. Thread: any control thread.
class LowpassFilterControl {
public:
    explicit LowpassFilterControl(LowpassFilterEffect& effect) noexcept : effect_(&effect) {}

    float get_cutoff_freq() const noexcept { return effect_->get_cutoff_freq(); }
    void set_cutoff_freq(float cutoff) noexcept { effect_->set_cutoff_freq(cutoff); }
    float get_resonance() const noexcept { return effect_->get_resonance(); }
    void set_resonance(float resonance) noexcept { effect_->set_resonance(resonance); }

private:
    LowpassFilterEffect* effect_;
};

}  // namespace velmo::effects
