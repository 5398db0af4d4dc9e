#pragma once

// The light "spring" reverb: per side, six Schroeder all-pass stages closed into a loop by a damped,
// decay-scaled feedback, with a dry/wet mix. Left and right use different stage lengths, so a mono input
// gives a decorrelated stereo tail; the sides never exchange signal.

#include <array>
#include <cstddef>

#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "effects/delay_line.h"
#include "effects/setting_word.h"

namespace velmo::effects {

inline constexpr std::size_t kStages = 6;
// Stage lengths in samples at the 44,100 Hz reference rate: mutually prime-ish so the echoes never line up.
inline constexpr std::array<float, kStages> kLeftLengths = {131.0f, 251.0f, 389.0f, 521.0f, 617.0f, 787.0f};
inline constexpr std::array<float, kStages> kRightLengths = {127.0f, 263.0f, 397.0f, 541.0f, 631.0f, 797.0f};
// All-pass gains, stage 1 first: high early for dense diffusion, lower later to keep the tail smooth.
inline constexpr std::array<float, kStages> kStageGains = {0.7f, 0.68f, 0.65f, 0.62f, 0.6f, 0.58f};

// One side: six all-pass lines, three smoothers and the feedback loop's two states.
class SpringChannel {
public:
    // Line length per stage: max(reference × sample_rate / 44,100, 1), truncated.
    std::size_t stage_length(std::size_t stage) const noexcept { return lengths_[stage]; }
    const DelayLine& stage_line(std::size_t stage) const noexcept { return lines_[stage]; }
    float feedback() const noexcept { return feedback_; }
    float lowpass() const noexcept { return lowpass_; }
    float smoothed_decay() const noexcept { return decay_smoothed_.current(); }
    // True while the side rests with its mix at 0: its tail was emptied on the way in and its output is
    // its dry input.
    bool resting() const noexcept { return resting_; }

private:
    friend class SpringReverbEffect;
    friend SpringChannel build_spring_lines(float sample_rate, float decay, float mix, float damping,
                                            const std::array<float, kStages>& lengths);

    SpringChannel(float sample_rate, float decay, float mix, float damping,
                  const std::array<float, kStages>& lengths);

    std::array<DelayLine, kStages> lines_;
    std::array<std::size_t, kStages> lengths_;
    std::size_t shortest_;
    dsp::SmoothedParam decay_smoothed_;
    dsp::SmoothedParam mix_smoothed_;
    dsp::SmoothedParam damping_smoothed_;
    // What of the input enters the lines: 1, except that it glides up from 0 after a rest, so the tail
    // builds up from a smooth onset instead of a cut into the middle of the signal.
    dsp::SmoothedParam input_gain_;
    float feedback_ = 0.0f;
    float lowpass_ = 0.0f;
    // The smoothed decay the loop gain was last computed for (NaN: not yet computed).
    float loop_decay_;
    float loop_gain_ = 0.0f;
    // Set while the mix rests at 0: the tail was emptied once on the way in and the lines stand still.
    bool resting_ = false;
};

// Allocates one side's six lines in table order and sets up its smoothers. Thread: control (allocates).
SpringChannel build_spring_lines(float sample_rate, float decay, float mix, float damping,
                                 const std::array<float, kStages>& lengths);

class SpringReverbEffect final : public dsp::Effect {
public:
    // Settings clamped to 0…1; both sides' lines are allocated here. Thread: control (allocates).
    SpringReverbEffect(float sample_rate, float decay, float mix, float damping);

    // Settings 0…1 (clamped; a NaN leaves the setting as it was), followed by 15 ms smoothers.
    // Thread: any control thread, while the render thread processes.
    float get_decay() const noexcept { return decay_.load(); }
    void set_decay(float decay) noexcept;
    float get_mix() const noexcept { return mix_.load(); }
    void set_mix(float mix) noexcept;
    float get_damping() const noexcept { return damping_.load(); }
    void set_damping(float damping) noexcept;

    // Empties the tail at once: lines, positions and loop states to 0; settings and smoothers stay.
    // Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // One sample through the left side only. Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // Left through the left side, right through the right side. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;
    // The block in place. Switched off, a side passes its block dry in one go; while nothing glides the
    // settings are read once and the smoothers are not touched per sample.
    // Thread: render. Real-time safe.
    void process_block(float* left, float* right, std::size_t frames) noexcept override;
    // process_block of four reverbs' blocks of the same length (samples: each one's left, then right), each
    // giving exactly what its own process_block gives: the sides that run steady run their damping filters'
    // recurrences, the only frame-to-frame chains, in one loop, which the processor overlaps.
    // Thread: render. Real-time safe.
    static void process_block_quad(const std::array<SpringReverbEffect*, 4>& reverbs,
                                   const std::array<float*, 8>& samples, std::size_t frames) noexcept;

    const SpringChannel& left() const noexcept { return left_; }
    const SpringChannel& right() const noexcept { return right_; }

private:
    float process_channel(SpringChannel& channel, float x) noexcept;
    // The block's start for one side: the resting and the gliding cases finish the block here (false); a
    // settled side gets its loop gain and is left to the steady runs (true).
    bool prepare_block(SpringChannel& channel, float* samples, std::size_t frames) noexcept;
    // The rest of the block after prepare_block of both sides said which of them run steady.
    void run_prepared(bool left_steady, bool right_steady, float* left, float* right,
                      std::size_t frames) noexcept;
    // A settled block of one side, or of several sides together, of one reverb or several (owners[k] holds
    // sides[k]): their loops are independent, so the processor overlaps them. The lines are read and
    // written a run at a time: a run never exceeds the shortest line, so its reads never see its own
    // writes. Only the damping filter's state is carried from frame to frame; everything else is computed
    // over the whole run before or after it. The arithmetic is loop_step's. Where a side's loop
    // overflows, it finishes the block on its own and the others go on alone.
    struct Run;
    template <std::size_t N>
    static void steady_group(const std::array<SpringReverbEffect*, N>& owners,
                             const std::array<SpringChannel*, N>& sides, const std::array<float*, N>& samples,
                             std::size_t frames) noexcept;
    // Reads the run's dry input and delayed samples, and what both bring to the damping filter.
    void open_run(SpringChannel& channel, Run& run, const float* samples, std::size_t count) const noexcept;
    // The all-passes over the run from the filter states: the outputs, the lines' new samples and the loop
    // states. Where the loop overflowed it is emptied and the side finishes its `frames` sample by sample
    // (false).
    bool close_run(SpringChannel& channel, Run& run, float* samples, std::size_t count,
                   std::size_t frames) noexcept;
    // True (after emptying the tail once on the way in) while the side is switched off by a mix resting
    // at 0: its output is then exactly its dry input.
    bool rests(SpringChannel& channel, float mix_setting) noexcept;
    // The loop and the dry/wet blend for one finite input at the side's glided values.
    float loop_step(SpringChannel& channel, float x, float input_gain, float decay, float mix,
                    float damping) noexcept;
    static void clear_channel(SpringChannel& channel) noexcept;

    SpringChannel left_;
    SpringChannel right_;
    SettingWord<float> decay_;
    SettingWord<float> mix_;
    SettingWord<float> damping_;
    // Whether the runs go eight frames at a time (the processor has AVX2) or four.
    bool wide_lanes_;
};

}  // namespace velmo::effects
