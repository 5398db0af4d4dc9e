#pragma once

// The rhythm of a reference loop: where its notes and hits start, how hard, and whether their energy lies
// low (a kick, a bass note), high (a hat) or between.

#include <vector>

#include "ClipMaking.h"
#include "Plan.h"

namespace velmo::local_studio::music {

// In frame order; none for audio without a clear attack (a drone, silence).
std::vector<Hit> hitsOf(const StereoAudio& reference);

}  // namespace velmo::local_studio::music
