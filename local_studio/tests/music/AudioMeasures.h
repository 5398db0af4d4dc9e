#pragma once

// What a listener checks in a clip, measured: where its notes start, which pitches sound, how sharp its
// attacks are, how alike two clips are, whether its loop joins cleanly.

#include <cstddef>
#include <set>
#include <string>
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

// The spectral centroid in Hz: the power-weighted mean frequency of 4096-frame Hann windows, over the
// windows within 30 dB of the loudest.
double spectralCentroid(const std::vector<float>& mono, double sampleRate);
// How sharply the notes strike: the steepest rise of the 10 ms level over 10 ms, in dB, counted from
// no lower than 50 dB below the loudest moment (a pad swells by a few dB, a drum jumps by tens).
double attackRiseDb(const std::vector<float>& mono, double sampleRate);
// The share of the energy that lies below `cutoff` (the two-pole low-pass above).
double energyShareBelow(const std::vector<float>& mono, double cutoff, double sampleRate);

// The power of each bin 0…window/2 of a Hann-windowed transform of samples [from, from + window) (zero past
// the end); `window` is a power of two.
std::vector<double> powerSpectrum(const std::vector<float>& mono, std::size_t from, std::size_t window);
// The power of samples [from, from + window) between loHz and hiHz, on the scale of the signal's mean square
// (a unit sine inside the band measures 0.5).
double bandPower(const std::vector<float>& mono, std::size_t from, std::size_t window, double loHz,
                 double hiHz, double sampleRate);
// The share of the whole signal's energy between loHz and hiHz, over 4096-frame windows.
double bandShare(const std::vector<float>& mono, double loHz, double hiHz, double sampleRate);
// The level in dB of samples [from, from + count) (−120 for silence).
double levelDb(const std::vector<float>& mono, std::size_t from, std::size_t count);

// Σab / √(Σa² Σb²) over the interleaved samples.
double correlation(const StereoAudio& a, const StereoAudio& b);
// The correlation of the left channel with the right: 1 for a mono clip, lower the wider it is.
double channelCorrelation(const StereoAudio& audio);
// The energy of the side (L − R) against the mid (L + R) below `cutoff`: 0 for a centred low end.
double sideShareBelow(const StereoAudio& audio, double cutoff);
// The share of 8192-frame windows in which at least three pitch classes sound strongly (soundingPitchClasses
// at 0.3).
double thickChordShare(const StereoAudio& audio);

// Writes `text` to the test's output folder ("test-output/", beside the debug WAV files) for a person
// to read.
void writeTestOutput(const std::string& name, const std::string& text);

// The step from the loop's last frame to its first against the largest step within 64 frames of the seam
// on either side: a click makes it far larger than 1.
double seamStepRatio(const std::vector<float>& mono);

}  // namespace velmo::local_studio::music::measure
