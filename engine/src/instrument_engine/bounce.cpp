/*
 * Renders an engine offline into a vector of floats and, for a WAV, converts that finished vector
 * to integers chunk by chunk. Both entry points follow the same path: the length becomes a sample
 * count, the count is checked against a limit, and only then does the render loop reset and run
 * the engine. A refused length therefore leaves the engine as it was, while a file error comes
 * after the engine has been run and stopped.
 */
#include "instrument_engine/bounce.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "dsp/numeric.h"
#include "engine/wav_writer.h"

namespace velmo::instrument_engine {
namespace {

constexpr double kBeatsPerBar = 4.0;
constexpr double kFullScale16 = 32767.0;
constexpr double kFullScale24 = 8388607.0;
// RIFF header and fmt and data chunk headers of a plain PCM WAV file: what the 32-bit RIFF size must also
// hold.
constexpr std::uint64_t kWavHeaderBytes = 44;
// Samples converted per write: 8,192 bytes of 16-bit samples, the file's write buffer.
constexpr std::size_t kChunkSamples = 4096;

// isfinite rejects NaN and both infinities; the comparison rejects zero, which would divide by
// zero in the seconds per beat, and negative tempos.
bool tempo_usable(float bpm) {
    return std::isfinite(bpm) && bpm > 0.0f;
}

// An exact sample count never reads the tempo, so it can be rendered even while the engine holds
// an unusable one.
bool needs_tempo(const BounceLength& length) {
    return !std::holds_alternative<Samples>(length);
}

// Why a length cannot be rendered into a result holding at most `limit` samples; none when it can.
std::optional<std::string> length_refusal(const instrument_engine::Engine& engine, const BounceLength& length,
                                          std::uint64_t limit) {
    // The tempo comes first because the count below is derived from it: a NaN tempo would yield 0
    // samples and pass the limit as an empty bounce.
    if (needs_tempo(length) && !tempo_usable(engine.bpm())) {
        return std::string("Invalid bounce length: the tempo must be finite and positive");
    }
    const std::uint64_t samples = length_in_samples(engine, length);
    // A count equal to the limit is accepted.
    if (samples > limit) {
        return "Invalid bounce length: " + std::to_string(samples) + " samples exceed the limit of " +
               std::to_string(limit);
    }
    return std::nullopt;
}

// Expects a count that length_refusal has accepted, since the whole result is reserved up front.
// Sample 0 is taken at time 0 and each later one a sample period after the last. A count of 0
// still resets and stops the engine.
std::vector<float> render(instrument_engine::Engine& engine, std::uint64_t samples) {
    engine.prepare_for_bounce();
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(samples));
    const double step = 1.0 / static_cast<double>(engine.sample_rate());
    double time = 0.0;
    for (std::uint64_t i = 0; i < samples; ++i) {
        out.push_back(engine.tick(time));
        time += step;
    }
    engine.stop_all_sequencers();
    return out;
}

// Scales, rounds, then clamps in 64 bits so that an overshoot is limited instead of wrapping. At
// 16 bits 0.5 gives 16383.5 and so 16384; 2.0 gives 65534 and is held at 32767; -2.0 is held at
// -32768, the one extra step the negative side has.
std::int32_t to_pcm(float sample, double full_scale) noexcept {
    const double scaled = std::round(static_cast<double>(sample) * full_scale);
    const auto value = dsp::saturating_cast<std::int64_t>(scaled);
    const auto low = -static_cast<std::int64_t>(full_scale) - 1;
    const auto high = static_cast<std::int64_t>(full_scale);
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

}  // namespace

std::uint64_t length_in_samples(const instrument_engine::Engine& engine, const BounceLength& length) {
    // Returned as it stands: a trip through double could round counts above 2^53.
    if (const auto* exact = std::get_if<Samples>(&length)) {
        return exact->count;
    }
    const double rate = engine.sample_rate();
    // At 120 BPM a beat lasts 0.5 s, so at 48 kHz one bar is 48000 × 2 = 96000 samples and 1.5
    // beats are 36000.
    const double seconds_per_beat = 60.0 / static_cast<double>(engine.bpm());
    double samples = 0.0;
    if (const auto* bars = std::get_if<Bars>(&length)) {
        samples = static_cast<double>(bars->count) * rate * (seconds_per_beat * kBeatsPerBar);
    } else {
        samples = rate * seconds_per_beat * std::get<Beats>(length).beats;
    }
    // Saturating matters to the limit check: a huge length stays huge and is refused, where a
    // wrapped one could look short.
    return dsp::saturating_cast<std::uint64_t>(std::round(samples));
}

BounceBuffer bounce_to_buffer(instrument_engine::Engine& engine, const BounceLength& length) {
    BounceBuffer result;
    if (auto refusal = length_refusal(engine, length, kMaxSamples)) {
        result.error = std::move(*refusal);
        return result;
    }
    result.samples = render(engine, length_in_samples(engine, length));
    return result;
}

instrument_engine::Outcome bounce_to_wav(instrument_engine::Engine& engine, const BounceLength& length,
                                         std::string_view path, std::uint16_t bits_per_sample) {
    if (bits_per_sample != 16 && bits_per_sample != 24) {
        return instrument_engine::Outcome::failure(
            "Unsupported bit depth: " + std::to_string(bits_per_sample) + ". Use 16 or 24.");
    }
    // The RIFF sizes are 32-bit: the data must fit beside the header.
    const std::uint64_t bytes_per_sample = bits_per_sample / 8;
    // At 16 bits this gives 2147483625 samples and at 24 bits 1431655750, both below kMaxSamples,
    // so the file size is what limits a WAV.
    const std::uint64_t wav_limit =
        std::min(kMaxSamples, (std::uint64_t{std::numeric_limits<std::uint32_t>::max()} - kWavHeaderBytes) /
                                  bytes_per_sample);
    if (auto refusal = length_refusal(engine, length, wav_limit)) {
        return instrument_engine::Outcome::failure(std::move(*refusal));
    }
    const std::vector<float> samples = render(engine, length_in_samples(engine, length));

    engine::WavWriter file;
    const auto rate = dsp::saturating_cast<std::uint32_t>(engine.sample_rate());
    // A returned value is the cause of a failure; none means the file is open. The same holds for
    // write and finish.
    if (auto cause = file.create(
            std::string(path), 1, rate,
            bits_per_sample == 16 ? engine::WavSampleFormat::pcm16 : engine::WavSampleFormat::pcm24)) {
        return instrument_engine::Outcome::failure("Failed to create WAV: " + *cause);
    }
    std::array<short, kChunkSamples> shorts{};
    std::array<int, kChunkSamples> ints{};
    // The last chunk may be short: 10000 samples go out as 4096, 4096 and 1808. With no samples
    // the loop is skipped and the file is still created and finished.
    for (std::size_t start = 0; start < samples.size(); start += kChunkSamples) {
        const std::size_t count = std::min(kChunkSamples, samples.size() - start);
        std::optional<std::string> cause;
        if (bits_per_sample == 16) {
            for (std::size_t i = 0; i < count; ++i) {
                shorts[i] = static_cast<short>(to_pcm16(samples[start + i]));
            }
            cause = file.write(shorts.data(), count);
        } else {
            // 24-bit values travel in the top 24 bits of an int.
            for (std::size_t i = 0; i < count; ++i) {
                // The shift is done unsigned so that negative samples keep their bit pattern: -1
                // becomes 0xFFFFFF00, which is -256 as an int.
                ints[i] = static_cast<int>(static_cast<std::uint32_t>(to_pcm24(samples[start + i])) << 8);
            }
            cause = file.write(ints.data(), count);
        }
        if (cause) {
            return instrument_engine::Outcome::failure("Failed to write sample: " + *cause);
        }
    }
    if (auto cause = file.finish()) {
        return instrument_engine::Outcome::failure("Failed to finalize WAV: " + *cause);
    }
    return instrument_engine::Outcome::success();
}

std::int32_t to_pcm16(float sample) noexcept {
    return to_pcm(sample, kFullScale16);
}

std::int32_t to_pcm24(float sample) noexcept {
    return to_pcm(sample, kFullScale24);
}

}  // namespace velmo::instrument_engine
