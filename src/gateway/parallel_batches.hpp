#pragma once

#include <algorithm>
#include <cstdint>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_group.h>

#include "movement/isolated_context.hpp"

namespace ryn_fft {

// Grain of a batch split: 8 chunks, or 2 vectors for a small contiguous batch so that it still
// spreads over the workers.
inline uint64_t batchGrain(uint64_t stride, uint64_t howmany, uint64_t chunk) {
    if (stride == 1 && howmany < 8 * chunk) return 2;
    return 8 * chunk;
}

// parallel_for under a task group context of its own (buffering::run_isolated): isolated from any
// enclosing oneTBB work of the host, with the caller's floating-point settings.
template <typename Range, typename Body, typename Partitioner>
void parallelForIsolated(const Range& range, const Body& body, const Partitioner& partitioner) {
    buffering::run_isolated(
        [&](tbb::task_group_context& context) { tbb::parallel_for(range, body, partitioner, context); });
}

// The index-with-step form, under a context of its own.
template <typename Index, typename Body, typename Partitioner>
void parallelForIsolated(Index first, Index last, Index step, const Body& body, const Partitioner& partitioner) {
    buffering::run_isolated(
        [&](tbb::task_group_context& context) { tbb::parallel_for(first, last, step, body, partitioner, context); });
}

// Runs body over the vectors [0, howmany) of a batch in sub-ranges of at most batchGrain vectors,
// divided by the simple partitioner under a context of its own. When the grain is a number of whole
// chunks and no group of the loop bodies can straddle a chunk boundary (contiguous vectors, or slabs
// of whole chunks), the sub-ranges start and end on chunk boundaries: halving a range of vectors
// would otherwise leave a few vectors of almost every sub-range to the single-vector plan.
template <typename Body>
void parallelForBatch(uint64_t howmany, uint64_t stride, uint64_t chunk, const Body& body) {
    const uint64_t grain = batchGrain(stride, howmany, chunk);
    const bool wholeChunks = grain % chunk == 0 && (stride == 1 || stride % chunk == 0);
    const uint64_t unit = wholeChunks ? chunk : 1;
    const uint64_t units = howmany / unit + (howmany % unit != 0 ? 1 : 0);
    parallelForIsolated(
        tbb::blocked_range<uint64_t>(0, units, grain / unit),
        [&](const tbb::blocked_range<uint64_t>& r) {
            body(tbb::blocked_range<uint64_t>(r.begin() * unit, std::min(r.end() * unit, howmany)));
        },
        tbb::simple_partitioner());
}

}  // namespace ryn_fft
