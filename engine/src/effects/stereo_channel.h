#pragma once

// Which side of a stereo pair a kernel processes, for kernels that run their two sides one at a time (the
// loop channels' block path). Threads: a value; no state.

namespace velmo::effects {

enum class Channel { left, right };

}  // namespace velmo::effects
