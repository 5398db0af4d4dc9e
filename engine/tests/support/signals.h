#pragma once

// Test signals and measurements shared by every test area: tests check what a block does to a real signal
// (frequency, level, timing) instead of restating its code.

#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velmo::test {

constexpr double kPi = std::numbers::pi;

// Signals.
std::vector<float> sine(double frequency, double sample_rate, std::size_t frames, double amplitude = 1.0,
                        double phase = 0.0);
std::vector<float> impulse(std::size_t frames, std::size_t position = 0, float amplitude = 1.0f);
std::vector<float> step(std::size_t frames, std::size_t position = 0, float level = 1.0f);
// Uniform white noise in -amplitude…amplitude; the same seed always gives the same samples.
std::vector<float> white_noise(std::size_t frames, std::uint32_t seed = 1, float amplitude = 1.0f);

// Level.
double rms(const float* samples, std::size_t count);
double rms(const std::vector<float>& samples);
double peak(const float* samples, std::size_t count);
double peak(const std::vector<float>& samples);
double to_db(double linear);
double from_db(double db);

// Spectrum: the amplitude of one frequency component (a unit sine measures 1.0), by the Goertzel algorithm.
double goertzel_amplitude(const float* samples, std::size_t count, double frequency, double sample_rate);
double goertzel_amplitude(const std::vector<float>& samples, double frequency, double sample_rate);
// Pitch of a periodic signal from its rising zero crossings, interpolated between samples.
double zero_crossing_frequency(const float* samples, std::size_t count, double sample_rate);
double zero_crossing_frequency(const std::vector<float>& samples, double sample_rate);

// Timing: the first index whose magnitude exceeds the threshold, or -1.
long first_index_above(const float* samples, std::size_t count, double threshold);
long first_index_above(const std::vector<float>& samples, double threshold);
// Seconds until a decaying signal's short-term RMS (window in samples) falls below drop_db under its maximum.
double decay_time(const std::vector<float>& samples, double sample_rate, double drop_db,
                  std::size_t window = 256);

// Every sample finite.
bool all_finite(const float* samples, std::size_t count);
bool all_finite(const std::vector<float>& samples);

// Uneven block sizes from a fixed seed, summing to total: for checking that results do not depend on block
// size.
std::vector<std::size_t> uneven_blocks(std::size_t total, std::uint32_t seed = 7,
                                       std::size_t max_block = 700);

}  // namespace velmo::test
