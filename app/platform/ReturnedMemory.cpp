// The allocator's settings and trim that give freed work buffers back.

#include "platform/ReturnedMemory.h"

#include <malloc.h>

namespace velmo::platform {

namespace {

// glibc's own starting threshold: a row of a waveform picture or a decoder packet stays in the heap, a
// second of audio does not.
constexpr int kMappedAllocationBytes = 128 * 1024;

}  // namespace

void keepLargeBuffersReturnable() {
    mallopt(M_MMAP_THRESHOLD, kMappedAllocationBytes);
}

void returnFreedMemory() {
    malloc_trim(0);
}

}  // namespace velmo::platform
