#pragma once

// The air a prompt asks for with "shimmer", "air", "airy" or "glassy": a breath of noise above 4 kHz laid
// over a held part and following its level closely, so it swells and fades with the notes (and with each
// grain of a granular texture) instead of hissing on its own.

#include <cstdint>

#include "ClipMaking.h"

namespace velmo::local_studio::music {

void addAir(StereoAudio& part, std::uint64_t seed);

}  // namespace velmo::local_studio::music
