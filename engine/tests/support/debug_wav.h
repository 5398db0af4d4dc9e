#pragma once

// The audio of a failed measurement, kept for a person to listen to: written with the engine's own WAV
// writer beside the test binary (in "test-output/").
//
// Threads: the test's own.

#include <string>
#include <vector>

namespace velmo::test {

// Writes interleaved float samples to "test-output/NAME.wav". Returns the path written, or an empty string
// on failure.
std::string write_debug_wav(const std::string& name, const std::vector<float>& interleaved, int channels,
                            double sample_rate);

}  // namespace velmo::test
