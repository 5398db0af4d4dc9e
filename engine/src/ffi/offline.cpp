// The offline entry points: whole bars of the complete engine to a mono buffer or a 16-bit mono WAV file, and
// one loop channel (after a warm-up) to a 32-bit float stereo WAV file, which is how stems are made. Frame
// counts are computed and checked before anything is rendered, and no failure escapes: a refusal is false or
// NULL.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/numeric.h"
#include "engine/offline_render.h"
#include "engine/wav_writer.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

// A WAV file's sizes are 32-bit: room for the header and its chunks besides the samples.
constexpr std::uint64_t kWavHeaderAllowance = 1024;
constexpr std::uint64_t kWavMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - kWavHeaderAllowance;

// Any non-empty path that is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8_path(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(path);
    while (*bytes != 0) {
        const unsigned char lead = *bytes;
        int continuation = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++bytes;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        ++bytes;
        for (int i = 0; i < continuation; ++i, ++bytes) {
            if ((*bytes & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (*bytes & 0x3F);
        }
        const std::uint32_t smallest = continuation == 1 ? 0x80 : (continuation == 2 ? 0x800 : 0x10000);
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// The engine's rate as a WAV header holds it (whole hertz).
std::uint32_t wav_rate(float sample_rate) noexcept {
    return dsp::saturating_cast<std::uint32_t>(sample_rate);
}

// Removes the file this call wrote unless the call succeeded, so a failed render leaves no partial file. Only
// a regular file: a path that names a device (a caller may write to /dev/full or a pipe) is never unlinked.
class RemovedUnlessKept {
public:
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
    return dsp::saturating_cast<short>(std::round(sample * 32767.0f));
}

}  // namespace

}  // namespace velmo::ffi

extern "C" {

float* velmo_engine_bounce_to_buffer(EngineHandle* handle, uint32_t bars, uint32_t* out_count) {
    using namespace velmo::ffi;
    using namespace velmo::engine;
    if (handle == nullptr || out_count == nullptr) {
        return nullptr;
    }
    return guarded<float*>(nullptr, [&]() -> float* {
        const std::optional<std::uint64_t> frames = bar_frames(*handle, bars);
        if (!frames || *frames > kMaxOfflineFrames) {
            return nullptr;
        }
        // Zero frames still give a buffer of their own (one sample, never read), so every success is a
        // pointer for velmo_engine_free_buffer and the C face keeps no shared sentinel.
        std::unique_ptr<float[]> samples(new float[std::max<std::uint64_t>(*frames, 1)]);
        render_bars_mono(*handle, *frames, samples.get());
        *out_count = static_cast<std::uint32_t>(*frames);
        return samples.release();
    });
}

// Whatever the count: a zero-frame bounce owns its one-sample buffer too.
void velmo_engine_free_buffer(float* buffer, uint32_t /*count*/) {
    delete[] buffer;
}

bool velmo_engine_bounce_to_wav(EngineHandle* handle, uint32_t bars, const char* path) {
    using namespace velmo::ffi;
    using namespace velmo::engine;
    if (handle == nullptr || !valid_utf8_path(path)) {
        return false;
    }
    return guarded(false, [&] {
        const std::optional<std::uint64_t> frames = bar_frames(*handle, bars);
        if (!frames || *frames > kMaxOfflineFrames || *frames * 2 > kWavMaxDataBytes) {
            return false;
        }
        // The file first: a path that cannot be written is refused before any rendering.
        WavWriter file;
        if (file.create(path, 1, wav_rate(handle->sample_rate), WavSampleFormat::pcm16)) {
            return false;
        }
        RemovedUnlessKept written(path);
        std::vector<float> samples(static_cast<std::size_t>(*frames));
        render_bars_mono(*handle, *frames, samples.data());
        constexpr std::size_t kChunk = 4096;
        std::array<short, kChunk> converted{};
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
    });
}

bool velmo_engine_loop_render_to_wav(EngineHandle* handle, uint32_t channel, uint32_t frames,
                                     uint32_t warmup_frames, const char* path) {
    using namespace velmo::ffi;
    using namespace velmo::engine;
    if (handle == nullptr || frames == 0 || !valid_utf8_path(path)) {
        return false;
    }
    const std::uint64_t samples = std::uint64_t{frames} * 2;
    if (std::uint64_t{frames} + warmup_frames > kMaxOfflineFrames ||
        samples * sizeof(float) > kWavMaxDataBytes) {
        return false;
    }
    return guarded(false, [&] {
        // The file is created with the first kept chunk, so a channel without a loop leaves the path alone,
        // and written chunk by chunk while the next ones render; a render or write that fails after that
        // takes the shortened file away again.
        std::optional<RemovedUnlessKept> written;
        WavWriter file;
        const auto write = [&](std::span<const float> interleaved) {
            if (!written) {
                if (file.create(path, 2, wav_rate(handle->sample_rate), WavSampleFormat::float32)) {
                    return false;
                }
                written.emplace(path);
            }
            return !file.write(interleaved.data(), interleaved.size()).has_value();
        };
        if (!render_loop_channel(*handle, channel, frames, warmup_frames, write) || !written ||
            file.finish()) {
            return false;
        }
        written->keep();
        return true;
    });
}

}  // extern "C"
