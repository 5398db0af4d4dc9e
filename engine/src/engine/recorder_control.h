#pragma once

// The control side of the performance recorder. The recorder runs inside the block (it follows the transport
// frame by frame and records what is played there), so arming, the record mode and clearing are posted for
// the block to take at its start; each arming or clearing carries the next edit number and leaves its view in
// the control side's record until the block has applied it (see engine/recorder_hand_over.h).
//
// Threads: control threads, under the engine's control-side lock (taken here). Nothing changes when the
// mailbox is full.

#include "engine/engine_handle.h"

namespace velmo::engine {

// Arming or disarming ends a pass in progress; asking for what is already so changes nothing.
void set_recorder_armed(EngineHandle& engine, bool armed);
// One pass (true) or overdub.
void set_recorder_one_pass(EngineHandle& engine, bool one_pass);
// Drops the clip's events; readers see none from now on.
void clear_recorder_clip(EngineHandle& engine);

}  // namespace velmo::engine
