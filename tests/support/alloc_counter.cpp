/*
 * Replaces the global operator new and delete so that allocations are counted on a thread while an
 * AllocationScope is open there. The operators lead to one allocate and one free helper, which
 * must agree on which blocks come from the aligned allocator. Counter and flag are thread-local,
 * so threads neither disturb each other nor need a lock. The counter is never reset; a scope
 * remembers where it stood and reports the difference.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace testsupport {
namespace {
thread_local std::size_t allocations = 0;
thread_local bool armed = false;

void* countedAlloc(std::size_t size, std::size_t align) {
    // Counts the request before it is tried, so a failed allocation counts too.
    if (armed) ++allocations;
    // malloc(0) may return null, which the throwing operators would take for exhausted memory.
    if (size == 0) size = 1;
    void* p = nullptr;
    // The unaligned operators pass 0 and so take the malloc branch, as do alignments malloc
    // already guarantees.
    if (align > alignof(std::max_align_t)) {
#ifdef _WIN32
        p = _aligned_malloc(size, align);
#else
        // On failure posix_memalign need not leave p null, so it is cleared here.
        if (posix_memalign(&p, align, size) != 0) p = nullptr;
#endif
    } else {
        p = std::malloc(size);
    }
    return p;
}

void countedFree(void* p, std::size_t align) {
#ifdef _WIN32
    // Must be the same test as in countedAlloc: on Windows, memory from _aligned_malloc may not go
    // to free. Elsewhere free takes both kinds.
    if (align > alignof(std::max_align_t)) {
        _aligned_free(p);
        return;
    }
#endif
    (void)align;
    std::free(p);
}
} // namespace

// Remembers the earlier flag so that closing an inner scope leaves an outer one counting. Scopes
// must end in reverse order on the thread that opened them.
AllocationScope::AllocationScope() : start(allocations), previouslyArmed(armed) { armed = true; }
AllocationScope::~AllocationScope() { armed = previouslyArmed; }
std::size_t AllocationScope::count() const { return allocations - start; }
std::size_t threadAllocationCount() { return allocations; }

} // namespace testsupport

using testsupport::countedAlloc;
using testsupport::countedFree;

void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n, 0)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array is counted once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = countedAlloc(n, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { countedFree(p, 0); }
void operator delete[](void* p) noexcept { countedFree(p, 0); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    countedFree(p, static_cast<std::size_t>(a));
}
