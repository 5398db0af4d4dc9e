#include "effects/saturation.h"

#include <cmath>

namespace velmo::effects::saturation {

namespace {

// 30 ms: drive and warmth sweeps stay free of zipper noise.
constexpr float kSmoothingMs = 30.0f;
// Below this the wet share is inaudible and the input passes untouched.
constexpr float kMinAudibleMix = 0.0001f;
constexpr float kTwoOverPi = 0.636619772367581343f;
// Fed-back state this small is numerical dust; flushing it keeps silence from decaying into denormals.
constexpr float kFlushBelow = 1e-15f;

float unit_or(float value, float fallback) noexcept {
    return std::isnan(value) ? fallback : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

std::uint8_t effective_mode(std::uint8_t mode) noexcept {
    return (mode == 0 || mode == 2) ? mode : static_cast<std::uint8_t>(4);
}

}  // namespace

float shape(float u, float drive, float warmth) noexcept {
    const float gain = 1.0f + 7.0f * drive;
    const float k = 0.4f * warmth;
    const float v = gain * u;
    const float t = kTwoOverPi * std::atan(v + k * std::fabs(v));
    return t + 0.15f * k * t * std::fabs(t);
}

SaturationChannel::SaturationChannel(float sample_rate, float drive, float warmth, float mix)
    : oversampler_(4),
      drive_smoothed_(drive, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      warmth_smoothed_(warmth, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      mix_smoothed_(mix, 0.0f, 1.0f, sample_rate, kSmoothingMs) {}

TubeSaturation::TubeSaturation(float sample_rate, float drive, float warmth, float mix)
    : left_(sample_rate, unit_or(drive, 0.0f), unit_or(warmth, 0.0f), unit_or(mix, 0.0f)),
      right_(sample_rate, unit_or(drive, 0.0f), unit_or(warmth, 0.0f), unit_or(mix, 0.0f)),
      drive_(unit_or(drive, 0.0f)),
      warmth_(unit_or(warmth, 0.0f)),
      mix_(unit_or(mix, 0.0f)),
      oversampling_mode_(4) {}

void TubeSaturation::set_drive(float drive) noexcept {
    store_clamped(drive_, drive, 0.0f, 1.0f);
}
void TubeSaturation::set_warmth(float warmth) noexcept {
    store_clamped(warmth_, warmth, 0.0f, 1.0f);
}
void TubeSaturation::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

std::uint8_t TubeSaturation::get_oversampling_mode() const noexcept {
    return effective_mode(oversampling_mode_.load());
}

void TubeSaturation::reset() noexcept {
    for (SaturationChannel* channel : {&left_, &right_}) {
        channel->oversampler_.clear();
        channel->dc_input_ = 0.0f;
        channel->dc_output_ = 0.0f;
    }
}

float TubeSaturation::process(float input) noexcept {
    return step(left_, input);
}

dsp::StereoFrame TubeSaturation::process_stereo(float left, float right) noexcept {
    const float out_left = step(left_, left);
    const float out_right = step(right_, right);
    return {out_left, out_right};
}

float TubeSaturation::process_channel(Channel channel, float input) noexcept {
    return step(channel == Channel::left ? left_ : right_, input);
}

float TubeSaturation::step(SaturationChannel& c, float x) noexcept {
    const auto clear = [&c] {
        c.oversampler_.clear();
        c.dc_input_ = 0.0f;
        c.dc_output_ = 0.0f;
    };
    if (!std::isfinite(x)) {
        clear();
        return 0.0f;
    }
    const std::uint8_t mode = effective_mode(oversampling_mode_.load());
    if (c.oversampler_.mode != mode) {
        // The other chain's stale filter memory must not leak into the first samples after the switch.
        c.oversampler_.mode = mode;
        c.oversampler_.clear();
    }

    c.drive_smoothed_.set_target(drive_.load());
    c.warmth_smoothed_.set_target(warmth_.load());
    c.mix_smoothed_.set_target(mix_.load());
    const float drive = c.drive_smoothed_.tick();
    const float warmth = c.warmth_smoothed_.tick();
    const float mix = c.mix_smoothed_.tick();
    if (mix < kMinAudibleMix) {
        return x;
    }

    const float y = c.oversampler_.process(x, [drive, warmth](float u) { return shape(u, drive, warmth); });

    const float blocked = y - c.dc_input_ + 0.995f * c.dc_output_;
    c.dc_input_ = y;
    c.dc_output_ = std::fabs(blocked) < kFlushBelow ? 0.0f : blocked;

    const float out = x * (1.0f - mix) + blocked * mix;
    if (!std::isfinite(out)) {
        clear();
        return 0.0f;
    }
    return out;
}

}  // namespace velmo::effects::saturation
