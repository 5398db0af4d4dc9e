#pragma once

// What every C entry point shares: no exception may cross the C boundary, so each body runs under a catch-all
// that turns a failure into the entry point's neutral default.

#include <type_traits>
#include <utility>

namespace velmo::ffi {

// The body's result, or `fallback` when the body throws.
template <typename Result, typename Body>
Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

// The body, with anything it throws dropped.
template <typename Body>
void guarded_void(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace velmo::ffi
