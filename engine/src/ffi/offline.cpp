// The offline entry points: whole bars of the complete engine to a mono buffer or a 16-bit mono WAV file, and
// one loop channel (after a warm-up) to a 32-bit float stereo WAV file, which is how stems are made (the
// files are engine/offline_wav's). Frame counts and paths are checked before anything is rendered, and no
// failure escapes: a refusal is false or NULL.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/offline_render.h"
#include "engine/offline_wav.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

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
        return bounce_bars_to_wav(*handle, *frames, path);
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
    return guarded(false,
                   [&] { return render_loop_channel_to_wav(*handle, channel, frames, warmup_frames, path); });
}

}  // extern "C"
