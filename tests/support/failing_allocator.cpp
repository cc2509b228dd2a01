// malloc and its kin in front of glibc's allocator (its __libc_ entry points, which need no symbol
// look-up), counting while a test says so and refusing the chosen allocation with ENOMEM. FFTW
// allocates with memalign, operator new with malloc; oneTBB's scalable allocator maps its own memory
// and is not seen here. Lock-free and allocation-free, since any thread may come through here.

#include "failing_allocator.hpp"

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <atomic>

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> refuseAt{0};
thread_local bool hostCode = false;

}  // namespace

void ryn_test::refuseAllocation(uint64_t k) {
    counted = 0;
    refuseAt = k;
}
uint64_t ryn_test::allocationsCounted() { return counted; }

ryn_test::CountedAllocations::CountedAllocations() { counting = true; }
ryn_test::CountedAllocations::~CountedAllocations() { counting = false; }
ryn_test::HostAllocations::HostAllocations() { hostCode = true; }
ryn_test::HostAllocations::~HostAllocations() { hostCode = false; }

#ifndef RYN_TEST_ASAN

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

bool refuse() {
    if (!counting.load(std::memory_order_relaxed) || hostCode) return false;
    const uint64_t k = refuseAt.load(std::memory_order_relaxed);
    if (counted.fetch_add(1, std::memory_order_relaxed) + 1 != k) return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

// noexcept as glibc declares them.
#define RYN_TEST_ALLOCATOR extern "C" __attribute__((visibility("default")))

RYN_TEST_ALLOCATOR void* malloc(std::size_t size) noexcept { return refuse() ? nullptr : __libc_malloc(size); }
RYN_TEST_ALLOCATOR void* calloc(std::size_t count, std::size_t size) noexcept {
    return refuse() ? nullptr : __libc_calloc(count, size);
}
// realloc to 0 bytes frees, and is no allocation to refuse.
RYN_TEST_ALLOCATOR void* realloc(void* p, std::size_t size) noexcept {
    return (p == nullptr || size != 0) && refuse() ? nullptr : __libc_realloc(p, size);
}
RYN_TEST_ALLOCATOR void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}
RYN_TEST_ALLOCATOR void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}
RYN_TEST_ALLOCATOR int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (refuse()) return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
RYN_TEST_ALLOCATOR void* valloc(std::size_t size) noexcept { return refuse() ? nullptr : __libc_valloc(size); }
RYN_TEST_ALLOCATOR void* pvalloc(std::size_t size) noexcept { return refuse() ? nullptr : __libc_pvalloc(size); }

#endif
