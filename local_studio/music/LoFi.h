#pragma once

// The lo-fi kit's tone: a part heard through a worn sampler and tape, its top rolled off, its samples
// coarsened to a few bits and its peaks softly squeezed.

#include "ClipMaking.h"

namespace velmo::local_studio::music {

void wearDown(StereoAudio& part);

}  // namespace velmo::local_studio::music
