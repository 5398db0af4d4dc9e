#pragma once

// Memory that a generation, a swap or a render needs for a moment goes back to the system afterwards.
//
// Their work buffers (a decoded clip, its fitted copy, a composed render, an upload) are megabytes each and
// live for one request. glibc raises its threshold for mapping an allocation on its own pages each time such
// a mapped buffer is freed, so from the second request on they come from the heap, where freed pages stay
// with the process: resident memory then grew by tens of megabytes every few generations while the live heap
// stayed flat. A fixed threshold keeps every large buffer on pages of its own, unmapped when freed, and a
// trim after a swap hands back what smaller temporaries left free in the heaps of every thread.
//
// Thread: any control thread; never the render thread (the trim takes the allocator's locks).

namespace velmo::platform {

// Once, at the start of a process, before its first large buffer.
void keepLargeBuffersReturnable();

// Returns the free pages of every thread's heap to the system: a walk of the heaps that costs far less than
// decoding the clip whose buffers were just freed (a clip loaded or swapped in); not for a path that runs
// often.
void returnFreedMemory();

}  // namespace velmo::platform
