#pragma once

// A way for tests to make a block fail on purpose, so that the render guard is exercised with real
// failures. It is not part of the C interface: the symbols stay hidden in the shared library, and a block
// pays one relaxed atomic load per frame for it.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/engine_handle.h"

namespace velmo::engine {

enum class RenderFaultKind {
    with_text,           // a failure carrying `text` (any bytes)
    standard_exception,  // a standard library exception whose what() is `text`
    without_text,        // a failure that carries no text at all
};

// Arms one failure for `engine`: the next block it renders raises it just before frame `frame` (after the
// frames before it were written; a frame beyond the block raises at the block's end). One engine at a time.
// Thread: the test's, before rendering.
void arm_render_fault(const EngineHandle& engine, RenderFaultKind kind, std::string text,
                      std::uint32_t frame);
void disarm_render_fault() noexcept;

namespace detail {
extern std::atomic<const EngineHandle*> armed_engine;
// Throws the armed failure when `frame` has reached the armed frame (or `block_end` is set).
void raise_if_due(std::uint32_t frame, bool block_end);
}  // namespace detail

inline void check_render_fault(const EngineHandle& engine, std::uint32_t frame, bool block_end = false) {
    if (detail::armed_engine.load(std::memory_order_relaxed) == &engine) [[unlikely]] {
        detail::raise_if_due(frame, block_end);
    }
}

}  // namespace velmo::engine
