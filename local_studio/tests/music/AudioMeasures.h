#pragma once

// What a listener checks in a clip, measured: where its notes start, which pitches sound, how sharp its
// attacks are, how alike two clips are, whether its loop joins cleanly.

#include <cstddef>
#include <set>
#include <vector>

#include "ClipMaking.h"

namespace velmo::local_studio::music::measure {

std::vector<float> monoOf(const StereoAudio& audio);

// Onsets: frames where the level jumps at least 8 dB above the 6 ms before, refined to the first sample
// of the attack.
std::vector<std::size_t> onsetsOf(const std::vector<float>& mono, double sampleRate);
// The largest jump of the 3 ms level over the 12 ms before it, in dB (how sharp the sharpest attack is).
double sharpestRiseDb(const std::vector<float>& mono, double sampleRate);
// The jumps at each onset, in dB, the same way.
std::vector<double> onsetRisesDb(const std::vector<float>& mono, double sampleRate);

// Through a two-pole low-pass (two one-pole stages) at `cutoff`.
std::vector<float> lowPassed(const std::vector<float>& mono, double cutoff, double sampleRate);
// The fundamental of samples [from, from + count) between minHz and maxHz by autocorrelation, or 0 when the
// window holds no clear pitch.
double fundamentalOf(const std::vector<float>& mono, std::size_t from, std::size_t count, double sampleRate,
                     double minHz, double maxHz);
// The fundamental of every sixteenth (`step` frames) that holds a clear pitch, read after its first `settle`
// frames.
std::vector<double> stepPitches(const std::vector<float>& mono, double sampleRate, std::size_t step,
                                std::size_t settle, double minHz, double maxHz);
// The nearest MIDI note of a frequency and how far (in semitones) the frequency lies from it.
int midiNoteOf(double frequency, double* offset = nullptr);
// The pitch classes whose strongest note (MIDI 36–96) in the window reaches `share` of the strongest one.
std::set<int> soundingPitchClasses(const std::vector<float>& mono, std::size_t from, std::size_t count,
                                   double sampleRate, double share);

// Σab / √(Σa² Σb²) over the interleaved samples.
double correlation(const StereoAudio& a, const StereoAudio& b);
// The step from the loop's last frame to its first against the largest step within 64 frames of the seam
// on either side: a click makes it far larger than 1.
double seamStepRatio(const std::vector<float>& mono);

}  // namespace velmo::local_studio::music::measure
