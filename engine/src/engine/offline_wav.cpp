/*
 * Saves an offline render as a WAV file and reports success as a bool. The bars are rendered into
 * memory whole and then converted, while the loop channel is written from the sink as its chunks
 * arrive. On both paths the writer's calls yield a value on failure, and a guard removes the
 * created file unless keep() is reached, which happens only after finish() has succeeded.
 */
#include "engine/offline_wav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "dsp/numeric.h"
#include "engine/offline_render.h"
#include "engine/wav_writer.h"

namespace velmo::engine {
namespace {

// The engine's rate as a WAV header holds it (whole hertz).
std::uint32_t wav_rate(float sample_rate) noexcept {
    return dsp::saturating_cast<std::uint32_t>(sample_rate);
}

// Removes the file this render wrote unless the render succeeded; only a regular file.
class RemovedUnlessKept {
public:
    // Holds the pointer, not a copy of the text, so the path must outlive the guard.
    explicit RemovedUnlessKept(const char* path) : path_(path) {}
    ~RemovedUnlessKept() {
        std::error_code unknown;
        if (!kept_ && std::filesystem::is_regular_file(path_, unknown)) {
            std::remove(path_);
        }
    }
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    void keep() noexcept { kept_ = true; }

private:
    const char* path_;
    bool kept_ = false;
};

// The 16-bit value of a sample: × 32,767, rounded half away from zero, limited to the 16-bit range.
short pcm16(float sample) {
    // 0.5 gives 16383.5 and so 16384; 1.5 gives 49150.5 and is limited to 32767.
    return dsp::saturating_cast<short>(std::round(sample * 32767.0f));
}

}  // namespace

bool bounce_bars_to_wav(EngineHandle& engine, std::uint64_t frames, const char* path) {
    WavWriter file;
    if (file.create(path, 1, wav_rate(engine.sample_rate), WavSampleFormat::pcm16)) {
        return false;
    }
    // Set up only once the file exists, so it also covers an exception from the allocation or the
    // render below.
    RemovedUnlessKept written(path);
    std::vector<float> samples(static_cast<std::size_t>(frames));
    render_bars_mono(engine, frames, samples.data());
    constexpr std::size_t kChunk = 4096;
    std::array<short, kChunk> converted{};
    // 10,000 samples go out as 4096, 4096 and 1808.
    for (std::size_t start = 0; start < samples.size(); start += kChunk) {
        const std::size_t count = std::min(kChunk, samples.size() - start);
        for (std::size_t i = 0; i < count; ++i) {
            converted[i] = pcm16(samples[start + i]);
        }
        if (file.write(converted.data(), count)) {
            return false;
        }
    }
    if (file.finish()) {
        return false;
    }
    written.keep();
    return true;
}

bool render_loop_channel_to_wav(EngineHandle& engine, std::uint32_t channel, std::uint32_t frames,
                                std::uint32_t warmup_frames, const char* path) {
    // Empty until the file is created, so a render that fails earlier removes nothing that was
    // already at the path.
    std::optional<RemovedUnlessKept> written;
    WavWriter file;
    const auto write = [&](std::span<const float> interleaved) {
        if (!written) {
            if (file.create(path, 2, wav_rate(engine.sample_rate), WavSampleFormat::float32)) {
                return false;
            }
            written.emplace(path);
        }
        return !file.write(interleaved.data(), interleaved.size()).has_value();
    };
    // The order matters: a render that never called the sink has no file to finish.
    if (!render_loop_channel(engine, channel, frames, warmup_frames, write) || !written || file.finish()) {
        return false;
    }
    written->keep();
    return true;
}

}  // namespace velmo::engine
