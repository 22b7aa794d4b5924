// Counts heap allocations made by the calling thread while a scope is armed.
// Tests use it to prove that real-time paths never allocate.
#pragma once
#include <cstddef>

namespace testsupport {

// Allocations (operator new and malloc-family through operator new) made on
// this thread since the scope began.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    std::size_t count() const;

private:
    std::size_t start;
    bool previouslyArmed;
};

// Total allocations counted on this thread so far (only while armed).
std::size_t threadAllocationCount();

} // namespace testsupport
