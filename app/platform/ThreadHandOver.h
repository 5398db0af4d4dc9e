#pragma once

// Marks for ThreadSanitizer a hand-over between threads that goes through Qt's own locks or queues, which it
// cannot see: Debian's Qt is not built with it. The sending side marks the hand-over after its last write,
// the receiving side takes it before its first read, as the lock inside Qt orders them; in other builds the
// marks are nothing.
//
// Thread: any; a token is any address both sides agree on.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace velmo::platform {

// What was written before handOver(token) is visible after takeOver(token) on another thread.
inline void handOver([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace velmo::platform
