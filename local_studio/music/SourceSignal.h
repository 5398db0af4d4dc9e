#pragma once

// Audio a client hands in, checked and brought into the shape the studio works on (stereo at its own rate),
// and the small filters the transforms and the stem split shape it with.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ClipMaking.h"

namespace velmo::local_studio::music {

// None when the audio can be worked on; otherwise the sentence the caller shows. Refused: no samples, a
// channel count other than 1 or 2, samples that do not fill whole frames, a rate outside 8–192 kHz, more
// than three minutes.
std::optional<std::string> sourceProblem(const SourceAudio& source);
// Stereo at the source's rate; a mono source on both sides, samples that are not finite as 0.
StereoAudio stereoOf(const SourceAudio& source);
// `audio` stretched or squeezed to `frames` frames at `sampleRate` (linear interpolation): its events keep
// their places relative to its length.
StereoAudio fittedTo(const StereoAudio& audio, std::size_t frames, double sampleRate);

// A one-pole low-pass, run over one channel of interleaved stereo at a time.
std::vector<float> lowPassed(const std::vector<float>& interleaved, double cutoffHz, double sampleRate);
float peakOf(const std::vector<float>& samples);

}  // namespace velmo::local_studio::music
