#pragma once

#include <cstdint>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

namespace ryn_fft {

// Grain of a batch split: 8 chunks, or 2 vectors for a small contiguous batch so that it still
// spreads over the workers.
inline uint64_t batchGrain(uint64_t stride, uint64_t howmany, uint64_t chunk) {
    if (stride == 1 && howmany < 8 * chunk) return 2;
    return 8 * chunk;
}

constexpr std::uintptr_t kIsolatedTraits =
    tbb::task_group_context::default_traits | tbb::task_group_context::fp_settings;

// parallel_for under a task group context of its own: isolated from any enclosing oneTBB work of the
// host (neither side's cancellation reaches the other), with the caller's floating-point settings.
template <typename Range, typename Body, typename Partitioner>
void parallelForIsolated(const Range& range, const Body& body, const Partitioner& partitioner) {
    tbb::task_group_context context(tbb::task_group_context::isolated, kIsolatedTraits);
    tbb::parallel_for(range, body, partitioner, context);
}

// The index-with-step form, under a context of its own.
template <typename Index, typename Body, typename Partitioner>
void parallelForIsolated(Index first, Index last, Index step, const Body& body, const Partitioner& partitioner) {
    tbb::task_group_context context(tbb::task_group_context::isolated, kIsolatedTraits);
    tbb::parallel_for(first, last, step, body, partitioner, context);
}

}  // namespace ryn_fft
