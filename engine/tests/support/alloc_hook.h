#pragma once

// Counts heap allocations and releases made through operator new/delete on the current thread while a scope
// is open. Tests wrap a steady-state render or processing loop in one to prove that the loop neither
// allocates nor frees.

#include <cstddef>

namespace velmo::test {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations and releases seen on this thread since the scope opened.
    std::size_t allocations() const;
    std::size_t releases() const;

private:
    std::size_t allocations_at_start_;
    std::size_t releases_at_start_;
    bool outer_was_active_;
};

}  // namespace velmo::test
