#include "engine/render_fault.h"

#include <stdexcept>
#include <utility>

#include "engine/block_render.h"

namespace velmo::engine {
namespace {

// Written by the arming thread before armed_engine is published (release) and read after it is seen
// (acquire).
RenderFaultKind armed_kind = RenderFaultKind::with_text;
std::string armed_text;
std::uint32_t armed_frame = 0;

// Thrown for a failure that carries no text: not an std::exception, so the guard learns nothing from it.
struct Textless {};

}  // namespace

namespace detail {

std::atomic<const EngineHandle*> armed_engine{nullptr};

void raise_if_due(std::uint32_t frame, bool block_end) {
    if (armed_engine.load(std::memory_order_acquire) == nullptr || (!block_end && frame < armed_frame)) {
        return;
    }
    armed_engine.store(nullptr, std::memory_order_relaxed);
    if (armed_kind == RenderFaultKind::without_text) {
        throw Textless{};
    }
    if (armed_kind == RenderFaultKind::standard_exception) {
        throw std::runtime_error(armed_text);
    }
    throw RenderFailure(armed_text);
}

}  // namespace detail

void arm_render_fault(const EngineHandle& engine, RenderFaultKind kind, std::string text,
                      std::uint32_t frame) {
    armed_kind = kind;
    armed_text = std::move(text);
    armed_frame = frame;
    detail::armed_engine.store(&engine, std::memory_order_release);
}

void disarm_render_fault() noexcept {
    detail::armed_engine.store(nullptr, std::memory_order_release);
}

}  // namespace velmo::engine
