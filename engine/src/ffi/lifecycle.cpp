// Lifecycle and failure reporting: creating and freeing an engine, and reading the error state that the
// render guard fills.

#include <cmath>
#include <new>

#include "engine/engine_handle.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace {

// What get_error_message hands out if the failure's own message could not be stored (no memory left).
constexpr const char* kUnstoredMessage = "velmo: render panic (unknown cause)";

}  // namespace

extern "C" {

EngineHandle* velmo_engine_new(float sample_rate) {
    // Below 20 / 0.45 Hz the tilt filter's range 20 Hz … 0.45 × rate is empty; a rate that is not a number
    // cannot drive anything; above 768 kHz the buffers sized by the rate would take gigabytes.
    if (!std::isfinite(sample_rate) || sample_rate < velmo::ffi::kMinSampleRate ||
        sample_rate > velmo::ffi::kMaxSampleRate) {
        return nullptr;
    }
    return velmo::ffi::guarded<EngineHandle*>(nullptr, [&] { return new EngineHandle(sample_rate); });
}

void velmo_engine_free(EngineHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    velmo::ffi::release_retired(*handle);
    delete handle;
}

const char* velmo_engine_get_error_message(const EngineHandle* handle) {
    if (handle == nullptr || !handle->has_error.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return handle->error_message.empty() ? kUnstoredMessage : handle->error_message.c_str();
}

bool velmo_engine_has_error(const EngineHandle* handle) {
    return handle != nullptr && handle->has_error.load(std::memory_order_acquire);
}

void velmo_engine_set_error_callback(EngineHandle* handle, void* context, VelmoErrorCallback callback) {
    if (handle == nullptr) {
        return;
    }
    handle->error_callback.store(callback != nullptr ? velmo::ffi::ErrorCallbackBinding{callback, context}
                                                     : velmo::ffi::ErrorCallbackBinding{});
}

}  // extern "C"
