#pragma once

// The render thread flushes denormal floats to zero while it renders, since decaying feedback tails would
// otherwise cost hundreds of cycles per sample.

#include <cstdint>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace velmo::engine {

// Flush-to-zero and denormals-are-zero for the current thread while in scope; the caller's mode comes back
// afterwards, so a host thread that relies on gradual underflow keeps it.
class DenormalsFlushed {
public:
    DenormalsFlushed() noexcept {
#if defined(__x86_64__) || defined(__SSE2__)
        previous_ = _mm_getcsr();
        _mm_setcsr(previous_ | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        std::uint64_t control = 0;
        asm volatile("mrs %0, fpcr" : "=r"(control));
        previous_ = control;
        asm volatile("msr fpcr, %0" : : "r"(control | kFlushToZero));
#endif
    }
    ~DenormalsFlushed() {
#if defined(__x86_64__) || defined(__SSE2__)
        _mm_setcsr(previous_);
#elif defined(__aarch64__)
        asm volatile("msr fpcr, %0" : : "r"(previous_));
#endif
    }
    DenormalsFlushed(const DenormalsFlushed&) = delete;
    DenormalsFlushed& operator=(const DenormalsFlushed&) = delete;

private:
#if defined(__x86_64__) || defined(__SSE2__)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned previous_ = 0;
#elif defined(__aarch64__)
    static constexpr std::uint64_t kFlushToZero = std::uint64_t{1} << 24;
    std::uint64_t previous_ = 0;
#endif
};

}  // namespace velmo::engine
