#pragma once

// The performance recorder's playback inside a block: recorded chords replayed on the chord synthesizer and
// recorded sampler hits on their racks, following channel 0's clock.
//
// Thread: render (or an offline render's caller).

#include "engine/engine_handle.h"

namespace velmo::engine {

// One frame of the recorder's playback. Throws RenderFailure for a chord it cannot voice.
void run_recorder(EngineHandle& engine);

}  // namespace velmo::engine
