#pragma once

// Keeps new material at the level of what it replaces, moment by moment: wherever its envelope would rise
// more than a little above the reference's, it is turned down there (an envelope follower's gain, quick to
// fall and slower to recover), so a transform or a section edit holds no burst the reference does not have.

#include <vector>

#include "ClipMaking.h"

namespace velmo::local_studio::music {

// Per frame of `made`, the gain (at most 1) that keeps its envelope within `headroomDb` of `reference`'s;
// both are interleaved stereo of the same length. Looking `aheadSeconds` ahead turns a sharp attack down
// before its level has built up; looking none lets the new sound speak exactly where the reference does.
std::vector<float> followingGain(const StereoAudio& made, const StereoAudio& reference, double headroomDb,
                                 double aheadSeconds);

// Per frame, how far `made` is playing: 1 within 60 dB of its loudest moment, falling to 0 in its silences
// (its level over the follower's 50 ms).
std::vector<float> soundingShare(const StereoAudio& made);

// Multiplies every frame of `audio` by its gain.
void applyGain(StereoAudio& audio, const std::vector<float>& gain);

}  // namespace velmo::local_studio::music
