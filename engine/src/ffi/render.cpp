// The block entry point: renders one block under the failure guard. A failure anywhere in the block is
// caught here, stored as the engine's error message, reported once through the error callback, and from then
// on the engine renders only silence.

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "engine/block_render.h"
#include "engine/denormals.h"
#include "engine/engine_handle.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

constexpr std::string_view kPanicPrefix = "velmo: render panic: ";
constexpr const char* kUnknownCause = "velmo: render panic (unknown cause)";
constexpr const char* kNullByte = "velmo: render panic (message contained null byte)";
// Reads of the callback binding that may overlap a control thread's write before the callback is skipped.
constexpr int kCallbackReadAttempts = 1024;

// Builds and stores the message; allocation failing here leaves the message empty (reported as the unknown
// cause) rather than letting anything escape.
void store_message(EngineHandle& engine, const std::string* text) noexcept {
    try {
        if (text == nullptr) {
            engine.error_message = kUnknownCause;
        } else if (text->find('\0') != std::string::npos) {
            engine.error_message = kNullByte;
        } else {
            std::string message;
            message.reserve(kPanicPrefix.size() + text->size());
            message.append(kPanicPrefix).append(*text);
            engine.error_message = std::move(message);
        }
    } catch (...) {
        engine.error_message.clear();
    }
}

void report_failure(EngineHandle& engine, float* out, std::uint64_t samples,
                    const std::string* text) noexcept {
    store_message(engine, text);
    engine.has_error.store(true, std::memory_order_release);
    std::fill(out, out + samples, 0.0f);
    const std::optional<ErrorCallbackBinding> binding = engine.error_callback.try_load(kCallbackReadAttempts);
    if (binding && binding->callback != nullptr) {
        const char* message = engine.error_message.empty() ? kUnknownCause : engine.error_message.c_str();
        guarded_void([&] { binding->callback(binding->context, message); });
    }
}

}  // namespace
}  // namespace velmo::ffi

extern "C" void velmo_engine_render(EngineHandle* handle, float* out, uint32_t frames) {
    using namespace velmo::ffi;
    if (handle == nullptr || out == nullptr) {
        return;
    }
    const std::uint64_t samples = std::uint64_t{frames} * 2;
    if (handle->has_error.load(std::memory_order_acquire)) {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    const DenormalsFlushed flushed;
    try {
        process_block(*handle, out, samples);
    } catch (const RenderFailure& failure) {
        report_failure(*handle, out, samples, &failure.text());
    } catch (const std::exception& failure) {
        // A composed or fixed text: what() cannot carry a NUL byte.
        std::string text;
        try {
            text = failure.what();
        } catch (...) {
            report_failure(*handle, out, samples, nullptr);
            return;
        }
        report_failure(*handle, out, samples, &text);
    } catch (...) {
        report_failure(*handle, out, samples, nullptr);
    }
}
