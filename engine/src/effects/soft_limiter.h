#pragma once

// Memoryless tanh limiter with a threshold: threshold × tanh(x / threshold). Small signals pass almost
// unchanged; large ones approach ±threshold smoothly.

#include <atomic>

#include "dsp/interfaces.h"
#include "dsp/stereo_frame.h"

namespace velmo::effects {

inline constexpr float kMinThreshold = 0.001f;
inline constexpr float kMaxThreshold = 1.0f;

class SoftLimiter final : public dsp::Effect {
public:
    // Threshold clamped to 0.001…1; a non-finite one gives 1 (plain tanh).
    explicit SoftLimiter(float threshold = kMaxThreshold) noexcept;
    SoftLimiter(const SoftLimiter& other) noexcept;
    SoftLimiter& operator=(const SoftLimiter& other) noexcept;

    // Ignored when not finite; otherwise clamped to 0.001…1. The threshold and its inverse change together,
    // so no sample ever sees one without the other. Thread: any control thread, while the render thread
    // processes.
    void set_threshold(float threshold) noexcept;
    float threshold() const noexcept { return settings_.load(std::memory_order_relaxed).threshold; }
    float inverse_threshold() const noexcept {
        return settings_.load(std::memory_order_relaxed).inverse_threshold;
    }

    // A non-finite input counts as silence. Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // The same law on each side. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;

private:
    struct Settings {
        float threshold;
        float inverse_threshold;
    };
    static_assert(std::atomic<Settings>::is_always_lock_free);

    static Settings settings_for(float threshold) noexcept;

    std::atomic<Settings> settings_;
};

}  // namespace velmo::effects
