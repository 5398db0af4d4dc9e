#include "engine/global_effect_rack.h"

#include <cmath>

#include "dsp/numeric.h"

namespace velmo::engine {

using dsp::StereoFrame;
namespace effect_id = effects::catalogue::effect_id;

void run_global_effects(EngineHandle& engine, const BlockSettings& settings,
                        const std::array<float, kChannelCount>& keys, float& left, float& right) {
    for (const std::uint32_t id : settings.order) {
        if (id >= kGlobalEffectCount || id == effect_id::kSoftClipper || !settings.enabled[id]) {
            continue;
        }
        StereoFrame pair{left, right};
        switch (id) {
            case effect_id::kLowpass:
                pair = engine.lowpass.process_stereo(left, right);
                break;
            case effect_id::kDelay:
                pair = engine.delay.process_stereo(left, right);
                break;
            case effect_id::kTubeSaturation:
                pair = engine.saturation.process_stereo(left, right);
                break;
            case effect_id::kTubeCompressor:
                if (settings.sidechain < kChannelCount) {
                    const float key = keys[settings.sidechain];
                    pair = engine.compressor.process_stereo_with_sidechain(left, right, key, key);
                } else {
                    pair = engine.compressor.process_stereo(left, right);
                }
                break;
            case effect_id::kTiltFilter:
                pair = engine.tilt.process_stereo(left, right);
                break;
            case effect_id::kSpringReverb:
                pair = engine.spring_reverb.process_stereo(left, right);
                break;
            case effect_id::kWaveshaper:
                pair.left = engine.waveshaper.process_sample(left);
                pair.right = engine.waveshaper.process_sample(right);
                break;
            case effect_id::kFeedbackWaveshaper:
                pair.left = engine.feedback_waveshaper.process_sample(left);
                pair.right = engine.feedback_waveshaper.process_sample(right);
                break;
            case effect_id::kPlateReverb: {
                const float dry_left = dsp::finite_or_zero(left);
                const float dry_right = dsp::finite_or_zero(right);
                const effects::plate_reverb::PlateWet wet =
                    engine.plate_reverb.process_wet((dry_left + dry_right) * 0.5f);
                const float wet_left = wet.left * wet.mix + dry_left * (1.0f - wet.mix);
                const float wet_right = wet.right * wet.mix + dry_right * (1.0f - wet.mix);
                pair.left = std::isfinite(wet_left) ? wet_left : dry_left;
                pair.right = std::isfinite(wet_right) ? wet_right : dry_right;
                break;
            }
            default:
                break;
        }
        left = pair.left;
        right = pair.right;
    }
    if (settings.enabled[effect_id::kSoftClipper]) {
        left = std::tanh(left * settings.soft_clip_drive) * settings.soft_clip_gain;
        right = std::tanh(right * settings.soft_clip_drive) * settings.soft_clip_gain;
    }
}

}  // namespace velmo::engine
