#pragma once

// Offline render of an instrument engine: a length in bars, beats or samples rendered to mono samples in
// memory, or written to a mono 16- or 24-bit integer WAV file at the engine's rate.
//
// Threads: runs on the caller's thread and uses the engine exclusively while it renders.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "instrument_engine/instrument_engine.h"

namespace velmo::instrument_engine {

// Whole bars of four beats at the engine's tempo.
struct Bars {
    std::uint64_t count = 0;
};
// Beats (fractions allowed) at the engine's tempo.
struct Beats {
    double beats = 0.0;
};
struct Samples {
    std::uint64_t count = 0;
};
using BounceLength = std::variant<Bars, Beats, Samples>;

// The most samples one bounce renders: 2^31, 8 GiB of samples in memory.
inline constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 31;

// The length in samples at the engine's rate and tempo, computed in double precision and rounded half away
// from zero; negative and NaN lengths give 0, lengths beyond the unsigned range the largest count.
std::uint64_t length_in_samples(const instrument_engine::Engine& engine, const BounceLength& length);

// The samples of a bounce, or the reason it rendered nothing.
struct BounceBuffer {
    std::vector<float> samples;
    std::string error;  // empty on success

    bool ok() const noexcept { return error.empty(); }
};

// Prepares the engine (sequencers and transport at beat 0 and running, LFO phases 0), renders n mono samples
// from time 0 and stops every sequencer and the clip grid's transport afterwards. Refuses, before touching
// the engine, a length in bars or beats at a tempo that is not finite and positive and a length of more than
// 2^31 samples. Thread: caller's (allocates).
BounceBuffer bounce_to_buffer(instrument_engine::Engine& engine, const BounceLength& length);

// Renders as bounce_to_buffer and writes a mono WAV file of `bits_per_sample` (16 or 24) integer samples at
// the engine's rate (file mode 0666 before the process mask; an existing file is truncated). On failure the
// outcome's text is one of "Unsupported bit depth: <bits>. Use 16 or 24." (checked before anything renders),
// "Invalid bounce length: …" (also before rendering), "Failed to create WAV: <cause>", "Failed to write
// sample: <cause>" (the file is left as written so far) or "Failed to finalize WAV: <cause>".
instrument_engine::Outcome bounce_to_wav(instrument_engine::Engine& engine, const BounceLength& length,
                                         std::string_view path, std::uint16_t bits_per_sample);

// The integer a sample is written as: round(sample × full scale) half away from zero, clamped to the signed
// range of 16 or 24 bits; NaN gives 0.
std::int32_t to_pcm16(float sample) noexcept;
std::int32_t to_pcm24(float sample) noexcept;

}  // namespace velmo::instrument_engine
