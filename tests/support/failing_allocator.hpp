#pragma once

// An executable that links failing_allocator.cpp defines malloc and its kin over glibc's own
// allocator, and can refuse one allocation: the k-th of those made while a test counts. Under
// AddressSanitizer, which replaces malloc itself, nothing is defined, nothing is ever refused and
// the tests skip.

#include <cstdint>

#include "child_process.hpp"

namespace ryn_test {

constexpr const char* kNoInterposerUnderAddressSanitizer =
    "AddressSanitizer replaces malloc and its kin with its own allocator, so the test's allocator that "
    "refuses chosen allocations cannot be put in front of them";

// Starts a new count: the k-th allocation counted from now on returns null, once (k = 0: none).
void refuseAllocation(uint64_t k);
// Allocations counted since refuseAllocation.
uint64_t allocationsCounted();

// Allocations on every thread count while one of these lives: set around each library call.
class CountedAllocations {
public:
    CountedAllocations();
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;
};

// The host's own allocations inside a counted call, such as a test cache's bookkeeping: not
// counted on this thread while one of these lives. What the host's cache throws passes the library
// unchanged, so refusing them would test the host, not the library.
class HostAllocations {
public:
    HostAllocations();
    ~HostAllocations();
    HostAllocations(const HostAllocations&) = delete;
    HostAllocations& operator=(const HostAllocations&) = delete;
};

}  // namespace ryn_test
