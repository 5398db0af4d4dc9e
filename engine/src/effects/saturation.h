#pragma once

// Warm, asymmetric arctangent saturation with oversampling, a DC blocker and a dry/wet mix. The warmth
// setting pushes the positive and negative half-waves apart, which adds even harmonics; the asymmetry's DC
// is removed afterwards. Settings glide over 30 ms.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dsp/interfaces.h"
#include "dsp/lanes.h"
#include "dsp/numeric.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "dsp/stereo_oversampler.h"
#include "effects/saturation_curve.h"
#include "effects/setting_word.h"
#include "effects/stereo_channel.h"

namespace velmo::effects {

// The shaping curve for a drive and warmth (each 0…1, already smoothed): with v = (1 + 7 × drive) × u and
// k = 0.4 × warmth, t = (2/π) × atan(v + k × |v|) and the result is t + 0.15 × k × t × |t|. Its magnitude
// stays below about 1 + 0.06 × warmth.
float shape(float u, float drive, float warmth) noexcept;

// The first-order DC blocker after the curve: y = x − x₋₁ + 0.995 y₋₁, its fed-back output flushed to zero
// once it is numerical dust so silence never decays into denormals. On one side (float), or on several
// sides' blockers lane by lane with the same operations.
template <class T>
struct BasicDcBlocker {
    T input{};
    T output{};

    T process(T x) noexcept {
        const T blocked = x - input + 0.995f * output;
        input = x;
        output = flushed(blocked);
        return blocked;
    }

    // dsp::flush_dust, lane by lane for lanes.
    static T flushed(T value) noexcept {
        if constexpr (std::is_same_v<T, float>) {
            return dsp::flush_dust(value);
        } else {
            return dsp::lanes_abs(value) < dsp::kFlushLevel ? T{} : value;
        }
    }
};
using DcBlocker = BasicDcBlocker<float>;

// One channel's glides, DC blocker and oversampling mode. The effect holds a left and a right one; both run
// through the effect's stereo oversampler.
class SaturationChannel {
public:
    SaturationChannel(float sample_rate, float drive, float warmth, float mix);

    // The mode this channel's oversampling runs at: 0, 2 or 4.
    std::uint8_t oversampling_mode() const noexcept { return mode_; }
    float dc_input() const noexcept { return dc_.input; }
    float dc_output() const noexcept { return dc_.output; }
    const dsp::SmoothedParam& mix_smoothed() const noexcept { return mix_smoothed_; }

private:
    friend class TubeSaturation;

    dsp::SmoothedParam drive_smoothed_;
    dsp::SmoothedParam warmth_smoothed_;
    dsp::SmoothedParam mix_smoothed_;
    DcBlocker dc_;
    std::uint8_t mode_ = 4;
};

class TubeSaturation final : public dsp::Effect {
public:
    // Settings clamped to 0…1; both channels start settled there, with fourfold oversampling.
    // Thread: control (builds the oversamplers).
    TubeSaturation(float sample_rate, float drive, float warmth, float mix);

    // Settings, followed by 30 ms smoothers. Setters clamp to 0…1; a NaN leaves the setting as it was.
    // Thread: any control thread, while the render thread processes.
    float get_drive() const noexcept { return drive_.load(); }
    void set_drive(float drive) noexcept;
    float get_warmth() const noexcept { return warmth_.load(); }
    void set_warmth(float warmth) noexcept;
    float get_mix() const noexcept { return mix_.load(); }
    void set_mix(float mix) noexcept;
    // 0 none, 2 twofold, anything else fourfold (reported as 4). Stored unchanged; each channel switches on
    // its next sample and restarts its oversampler from silence.
    std::uint8_t get_oversampling_mode() const noexcept;
    void set_oversampling_mode(std::uint8_t mode) noexcept { oversampling_mode_.store(mode); }

    // Both channels' DC blockers and oversampler filters emptied; settings and smoothers stay.
    // Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // The left channel's step. Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // The left channel on left, the right channel on right. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;
    // One step of one channel with the shared settings. Thread: render. Real-time safe.
    float process_channel(Channel channel, float input) noexcept;
    // The block in place. While nothing glides the settings and the curve are set up once for the block,
    // the oversampler runs block-wise, and a block whose mixes rest below audibility passes dry without
    // touching the oversampler. The output equals process_stereo()'s frame by frame, bit for bit.
    // Thread: render. Real-time safe.
    void process_block(float* left, float* right, std::size_t frames) noexcept override;
    // process_block of two saturations' blocks of the same length, each giving exactly what its own
    // process_block gives: where both run steady and wet at fourfold oversampling on a processor with AVX2,
    // their oversamplers run side by side in eight lanes, which costs about what one alone costs.
    // Thread: render. Real-time safe.
    static void process_block_pair(TubeSaturation& a, float* a_left, float* a_right, TubeSaturation& b,
                                   float* b_left, float* b_right, std::size_t frames) noexcept;

    const SaturationChannel& left() const noexcept { return left_; }
    const SaturationChannel& right() const noexcept { return right_; }

private:
    // The two halves of the steady block path that an offline render runs on two threads
    // (effects/saturation_halves.h).
    friend class SaturationFront;
    friend class SaturationBack;

    // The smoothed settings of one channel for this sample.
    struct Glides {
        float drive;
        float warmth;
        float mix;
    };

    // How a block goes: frame by frame (gliding, or one side dry), passed dry, or steady and wet through
    // the oversampler block-wise at the mode.
    struct BlockRoute {
        enum class Kind { frames, dry, steady };
        Kind kind;
        std::uint8_t mode;
    };
    static constexpr std::size_t kChunk = dsp::StereoOversampler::kMaxBlockFrames;
    // One chunk's shaped samples of each side, then its output before it is committed.
    struct WetChunk {
        std::array<float, kChunk> left;
        std::array<float, kChunk> right;
    };

    float step(dsp::Side side, float input) noexcept;
    // Follows the mode and the settings for a block and says how it goes.
    BlockRoute route_block() noexcept;
    // Whether route_block would send the next block the steady way at fourfold oversampling while
    // changing nothing (every channel at that mode, every smoother settled on its setting).
    bool steady_fourfold() const noexcept;
    void process_routed(BlockRoute route, float* left, float* right, std::size_t frames) noexcept;
    void process_frames(float* left, float* right, std::size_t frames) noexcept;
    // The curve at the settled drives and warmths.
    PairCurve curve() const noexcept;
    // At most kChunk frames of the steady, both-sides-wet block path.
    void process_steady_chunk(std::uint8_t mode, float* left, float* right, std::size_t frames) noexcept;
    // The DC blockers and the mix over a chunk's shaped samples; the chunk is committed, or, when its
    // output is not finite, replayed frame by frame from the oversampler as it was before (false).
    bool finish_steady_chunk(const dsp::StereoOversampler& before, float* left, float* right, WetChunk& wet,
                             std::size_t frames) noexcept;
    // finish_steady_chunk of two saturations' chunks at once, from their shaped frames side by side (a's
    // left and right, then b's, in the lanes of each).
    static void finish_steady_pair(TubeSaturation& a, const dsp::StereoOversampler& before_a, float* a_left,
                                   float* a_right, TubeSaturation& b, const dsp::StereoOversampler& before_b,
                                   float* b_left, float* b_right, std::array<dsp::Lanes, kChunk>& shaped,
                                   std::size_t frames) noexcept;
    // After the DC blockers and the mix ran on copies of the blockers: when the chunk's wet path stayed
    // finite, the copies are kept and true says the caller commits its output; otherwise the chunk is
    // replayed frame by frame from the oversampler as it was before, into left and right.
    bool keep_steady_chunk(const dsp::StereoOversampler& before, float* left, float* right,
                           const DcBlocker& left_dc, const DcBlocker& right_dc, std::size_t frames) noexcept;
    SaturationChannel& channel(dsp::Side side) noexcept;
    // Follows a mode change: a channel whose mode changes restarts its oversampling from silence.
    void follow_mode(dsp::Side side, std::uint8_t mode) noexcept;
    Glides tick_glides(SaturationChannel& channel) noexcept;
    // Aims the channel's smoothers at the settings; true when none of them glides.
    bool follow_settings(SaturationChannel& channel) noexcept;
    // DC blocker and dry/wet mix of one channel's oversampled curve output.
    float finish(dsp::Side side, float dry, float shaped, float mix) noexcept;
    void clear_channel(dsp::Side side) noexcept;

    SaturationChannel left_;
    SaturationChannel right_;
    dsp::StereoOversampler oversampler_;
    SettingWord<float> drive_;
    SettingWord<float> warmth_;
    SettingWord<float> mix_;
    SettingWord<std::uint8_t> oversampling_mode_;
};

}  // namespace velmo::effects
