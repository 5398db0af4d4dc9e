#pragma once

// The global effects: the mix runs through the enabled effects in the order the control side set, then the
// soft clipper. Their ids and parameters are those of the effect catalogue.
//
// Threads: run_global_effects on the render thread (or an offline render's caller), real-time safe;
// visit_global_kernel on any thread, for what the kernel's own thread contract allows.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/block_settings.h"
#include "engine/engine_handle.h"

namespace velmo::engine {

// Calls visit with the engine's kernel for a global effect id and returns true; false for the soft clipper
// (two words of the engine, no kernel) and for ids that name no effect. The master bus holds one mono
// instance of each shaper and runs both sides through it.
template <class Visit>
bool visit_global_kernel(EngineHandle& engine, std::uint32_t id, Visit&& visit) {
    switch (id) {
        case effects::kLowpassId:
            visit(engine.lowpass);
            return true;
        case effects::kDelayId:
            visit(engine.delay);
            return true;
        case effects::kTubeSaturationId:
            visit(engine.saturation);
            return true;
        case effects::kTubeCompressorId:
            visit(engine.compressor);
            return true;
        case effects::kTiltFilterId:
            visit(engine.tilt);
            return true;
        case effects::kSpringReverbId:
            visit(engine.spring_reverb);
            return true;
        case effects::kWaveshaperId:
            visit(engine.waveshaper);
            return true;
        case effects::kFeedbackWaveshaperId:
            visit(engine.feedback_waveshaper);
            return true;
        case effects::kPlateReverbId:
            visit(engine.plate_reverb);
            return true;
        default:
            return false;
    }
}

// A block of frames through the rack in place, each effect taking the whole block before the next (the same
// samples as frame by frame, with settings that stay put during the block); `sidechain_keys` holds the
// side-chain channel's output in each frame, the compressor's key (null when it is +0 throughout).
void run_global_effects(EngineHandle& engine, const BlockSettings& settings, const float* sidechain_keys,
                        float* left, float* right, std::size_t frames);

}  // namespace velmo::engine
