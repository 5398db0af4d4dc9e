#pragma once

// Feed-forward compressor with a soft knee and a separate detector input (side-chain key). A tube-style
// arctangent stage, oversampled, colours the signal only while the compressor is reducing gain; a DC blocker
// and a dry/wet mix follow. Each stereo side has its own detector; the sides are not linked.

#include <cstdint>

#include "dsp/interfaces.h"
#include "dsp/oversampler.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "effects/setting_word.h"

namespace velmo::effects {

inline constexpr float kMinThresholdDb = -60.0f;
inline constexpr float kMaxThresholdDb = 0.0f;
inline constexpr float kMinRatio = 1.0f;
inline constexpr float kMaxRatio = 20.0f;
inline constexpr float kMinAttackMs = 0.1f;
inline constexpr float kMaxAttackMs = 100.0f;
inline constexpr float kMinReleaseMs = 5.0f;
inline constexpr float kMaxReleaseMs = 1000.0f;

// Gain reduction in dB for a detector level `over_db` above the threshold, with a 6 dB soft knee centred on
// the threshold: none below −3 dB, a quadratic blend inside the knee, (1 − 1/ratio) × over above +3 dB.
float gain_reduction_db(float over_db, float ratio) noexcept;

// One side's detector, gain, tube oversampler, DC blocker and smoothers.
class CompressorChannel {
public:
    CompressorChannel(float sample_rate, float threshold, float ratio, float attack, float release,
                      float mix);

    // The smoothed gain the side applies now (1 = no reduction).
    float gain() const noexcept { return gain_; }
    // The detector's linear level.
    float envelope() const noexcept { return envelope_; }

private:
    friend class TubeCompressor;

    dsp::Oversampler oversampler_;
    dsp::SmoothedParam threshold_;
    dsp::SmoothedParam ratio_;
    dsp::SmoothedParam attack_;
    dsp::SmoothedParam release_;
    dsp::SmoothedParam mix_;
    float envelope_ = 0.0f;
    float gain_ = 1.0f;
    float dc_input_ = 0.0f;
    float dc_output_ = 0.0f;
    float sample_rate_;
    // The times the detector coefficients were last computed for (NaN: not yet computed).
    float attack_time_;
    float release_time_;
    float attack_coefficient_ = 0.0f;
    float release_coefficient_ = 0.0f;
};

class TubeCompressor final : public dsp::Effect {
public:
    // Settings are clamped to their ranges; both sides start at rest with fourfold oversampling.
    // Thread: control (builds the oversamplers).
    TubeCompressor(float sample_rate, float threshold, float ratio, float attack, float release, float mix);

    // Settings. Setters clamp and store the value the 30 ms smoothers then follow; a NaN leaves the setting
    // as it was. Thread: any control thread, while the render thread processes.
    float get_threshold() const noexcept { return threshold_.load(); }
    void set_threshold(float db) noexcept;  // −60…0 dB
    float get_ratio() const noexcept { return ratio_.load(); }
    void set_ratio(float ratio) noexcept;  // 1…20
    float get_attack() const noexcept { return attack_.load(); }
    void set_attack(float ms) noexcept;  // 0.1…100 ms
    float get_release() const noexcept { return release_.load(); }
    void set_release(float ms) noexcept;  // 5…1,000 ms
    float get_mix() const noexcept { return mix_.load(); }
    void set_mix(float mix) noexcept;  // 0…1
    // 0 none, 2 twofold, anything else fourfold (reported as 4). Stored unchanged.
    std::uint8_t oversampling_mode() const noexcept;
    void set_oversampling_mode(std::uint8_t mode) noexcept { oversampling_mode_.store(mode); }

    // Back to rest: detectors, gains, DC blockers and oversampler memories cleared; settings and smoothers
    // stay. Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // The left side keyed by itself. Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // Each side keyed by itself. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;
    // x through the left side, detected from key. Thread: render. Real-time safe.
    float process_with_sidechain(float x, float key) noexcept;
    // Each side through its own channel, detected from its own key. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo_with_sidechain(float left, float right, float left_key,
                                                   float right_key) noexcept;

    const CompressorChannel& left() const noexcept { return left_; }
    const CompressorChannel& right() const noexcept { return right_; }

private:
    float process_channel(CompressorChannel& channel, float x, float key) noexcept;

    CompressorChannel left_;
    CompressorChannel right_;
    SettingWord<float> threshold_;
    SettingWord<float> ratio_;
    SettingWord<float> attack_;
    SettingWord<float> release_;
    SettingWord<float> mix_;
    SettingWord<std::uint8_t> oversampling_mode_;
};

}  // namespace velmo::effects
