/*
 * Runs the enabled master bus effects over one block, in place. Each effect finishes the whole
 * block before the next starts, so its output is the next one's input and the order shapes the
 * sound; the soft clipper follows after the loop. Effects with a block routine get the buffers
 * directly, the others go through a per-frame helper. Order, switches, side-chain choice and
 * clipper values come from the settings passed in, while the other effects' parameters and
 * memories live in the engine's effect objects.
 */
#include "engine/global_effect_rack.h"

#include <cmath>

#include "dsp/dry_wet.h"
#include "dsp/numeric.h"

namespace velmo::engine {

using dsp::StereoFrame;

namespace {

// A block frame by frame through a kernel without a block path of its own.
template <class Frame>
void frame_by_frame(float* left, float* right, std::size_t frames, Frame frame) {
    // Both inputs are read before either output is stored, so a kernel that combines the channels
    // sees the untouched pair even though the buffers are overwritten.
    for (std::size_t i = 0; i < frames; ++i) {
        const StereoFrame pair = frame(i, left[i], right[i]);
        left[i] = pair.left;
        right[i] = pair.right;
    }
}

}  // namespace

void run_global_effects(EngineHandle& engine, const BlockSettings& settings, const float* sidechain_keys,
                        float* left, float* right, std::size_t frames) {
    for (const std::uint32_t id : settings.order) {
        // The range test comes first because the id then indexes the switches. The clipper is
        // skipped even if an order names it, so it cannot run twice.
        if (id >= kGlobalEffectCount || id == effects::kSoftClipperId || !settings.enabled[id]) {
            continue;
        }
        switch (id) {
            case effects::kLowpassId:
                engine.lowpass.process_block(left, right, frames);
                break;
            case effects::kDelayId:
                engine.delay.process_block(left, right, frames);
                break;
            case effects::kTubeSaturationId:
                engine.saturation.process_block(left, right, frames);
                break;
            case effects::kTubeCompressorId:
                // The side-chain value is kept as given, so kNoSidechain and any other number from
                // 5 up take the unkeyed branch.
                if (is_instrument_channel(settings.sidechain)) {
                    frame_by_frame(left, right, frames, [&](std::size_t i, float l, float r) {
                        // One mono key drives both sides. A null key buffer counts as a silent
                        // key, not as a return to the unkeyed branch; a non-null one must hold at
                        // least `frames` values.
                        const float key = sidechain_keys != nullptr ? sidechain_keys[i] : 0.0f;
                        return engine.compressor.process_stereo_with_sidechain(l, r, key, key);
                    });
                } else {
                    frame_by_frame(left, right, frames, [&](std::size_t, float l, float r) {
                        return engine.compressor.process_stereo(l, r);
                    });
                }
                break;
            case effects::kTiltFilterId:
                frame_by_frame(left, right, frames, [&](std::size_t, float l, float r) {
                    return engine.tilt.process_stereo(l, r);
                });
                break;
            case effects::kSpringReverbId:
                engine.spring_reverb.process_block(left, right, frames);
                break;
            case effects::kWaveshaperId:
                frame_by_frame(left, right, frames, [&](std::size_t, float l, float r) {
                    const float out_left = engine.waveshaper.process_sample(l);
                    const float out_right = engine.waveshaper.process_sample(r);
                    return StereoFrame{out_left, out_right};
                });
                break;
            case effects::kFeedbackWaveshaperId:
                frame_by_frame(left, right, frames, [&](std::size_t, float l, float r) {
                    const float out_left = engine.feedback_waveshaper.process_sample(l);
                    const float out_right = engine.feedback_waveshaper.process_sample(r);
                    return StereoFrame{out_left, out_right};
                });
                break;
            case effects::kPlateReverbId:
                frame_by_frame(left, right, frames, [&](std::size_t, float l, float r) {
                    // Cleaned before use because the dry sample goes two ways, into the reverb's
                    // input and into the output mix; a NaN would otherwise reach both.
                    const float dry_left = dsp::finite_or_zero(l);
                    const float dry_right = dsp::finite_or_zero(r);
                    // The plate is fed the mean of the two sides, so 0.8 and 0.2 enter as 0.5. The
                    // stereo image of the dry signal survives only in the dry part, and both sides
                    // are blended with the mix value returned for this same frame.
                    const effects::PlateWet wet =
                        engine.plate_reverb.process_wet((dry_left + dry_right) * 0.5f);
                    return StereoFrame{dsp::dry_wet_mix(dry_left, wet.left, wet.mix),
                                       dsp::dry_wet_mix(dry_right, wet.right, wet.mix)};
                });
                break;
            default:
                break;
        }
    }
    // Outside the loop, so it shapes the result of whatever order ran. The drive is set to 1 /
    // threshold and the gain to the threshold, which leaves quiet samples nearly unchanged and
    // bounds loud ones: at threshold 0.5, an input of 0.05 gives tanh(0.1) * 0.5, about 0.0498,
    // and 2.0 gives tanh(4) * 0.5, about 0.4997.
    if (settings.enabled[effects::kSoftClipperId]) {
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = std::tanh(left[i] * settings.soft_clip_drive) * settings.soft_clip_gain;
            right[i] = std::tanh(right[i] * settings.soft_clip_drive) * settings.soft_clip_gain;
        }
    }
}

}  // namespace velmo::engine
