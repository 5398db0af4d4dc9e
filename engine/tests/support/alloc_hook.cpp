/*
 * Replaces the global operator new and delete of the program it is linked into, so their heap
 * traffic goes through three helpers that wrap malloc, aligned_alloc and free. The helpers bump
 * per-thread counters while that thread's flag is set. An AllocationScope sets the flag and reads
 * the counters as differences from its start, so it sees only its own thread's traffic.
 */
#include "support/alloc_hook.h"

#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals of trivial type: reading them never allocates, so the hook cannot recurse.
thread_local bool counting = false;
thread_local std::size_t allocation_count = 0;
thread_local std::size_t release_count = 0;

void note_allocation() {
    if (counting) {
        ++allocation_count;
    }
}

// Deleting null frees nothing, so it is not counted.
void note_release(void* pointer) {
    if (counting && pointer != nullptr) {
        ++release_count;
    }
}

void* allocate(std::size_t size) {
    note_allocation();
    // malloc(0) may return null, which would look like exhaustion here, while operator new must
    // return a non-null pointer even for size zero.
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    note_allocation();
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at alignment 64 give
    // (100 + 63) / 64 * 64 = 128.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    void* pointer = std::aligned_alloc(align, rounded);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void release(void* pointer) {
    note_release(pointer);
    // free accepts memory from both malloc and aligned_alloc, so the aligned and plain deletes can
    // share this path.
    std::free(pointer);
}

}  // namespace

namespace velmo::test {

// The counters are never reset; each scope keeps its starting values, so nested scopes don't
// disturb each other. The old flag must be saved before the body sets it.
AllocationScope::AllocationScope()
    : allocations_at_start_(allocation_count),
      releases_at_start_(release_count),
      outer_was_active_(counting) {
    counting = true;
}

AllocationScope::~AllocationScope() {
    // Closing an inner scope leaves counting on for the outer one.
    counting = outer_was_active_;
}

std::size_t AllocationScope::allocations() const {
    return allocation_count - allocations_at_start_;
}

std::size_t AllocationScope::releases() const {
    return release_count - releases_at_start_;
}

}  // namespace velmo::test

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}

void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    release(pointer);
}
