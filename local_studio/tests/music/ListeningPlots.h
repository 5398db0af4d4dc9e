#pragma once

// Pictures of a clip for a person to look at when a sound test fails: a spectrogram (time across, frequency
// up on a log scale from 30 Hz to 20 kHz, level as colour) and an envelope (the 10 ms level in dB across the
// clip, the beats marked), written as PNG files beside the failed audio in "test-output/".

#include <string>
#include <vector>

namespace velmo::local_studio::music::measure {

// Writes NAME-spectrogram.png and NAME-envelope.png; `beatSeconds` places the beat marks (none when 0).
void writeListeningPlots(const std::string& name, const std::vector<float>& mono, double sampleRate,
                         double beatSeconds);

}  // namespace velmo::local_studio::music::measure
