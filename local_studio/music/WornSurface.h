#pragma once

// The surface a worn record or tape plays from, for prompts that ask for vinyl, crackle, dust, lo-fi or tape:
// a bed of hiss with the crackle of dust in the groove and now and then a louder pop, so the quiet between
// the hits is never digital silence. Each side has its own crackle, as a stereo groove's two walls do.

#include <cstdint>

#include "ClipMaking.h"

namespace velmo::local_studio::music {

// `frames` of the surface at `sampleRate`, its crackle placed by `seed`; its pops peak at about 0.1 and its
// hiss lies about 45 dB under 1.
StereoAudio wornSurface(std::size_t frames, double sampleRate, std::uint64_t seed);

}  // namespace velmo::local_studio::music
