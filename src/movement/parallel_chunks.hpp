#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "movement/isolated_context.hpp"

namespace ryn_fft::buffering::detail {

// Number of elements of T in a block of the given size in bytes. Every threshold and chunk
// of data movement is a fixed number of bytes, the same memory traffic for every type.
template <typename T>
constexpr std::uint64_t elements_in(std::uint64_t bytes) {
    return bytes / sizeof(T);
}

// Runs body(begin, end) over [0, total) in chunks of `step` indices (only the last one may
// be shorter). Under a context of its own, so every chunk runs whatever the host cancels; the
// calling thread works until all are done. `step` must be at least 1.
template <typename Body>
inline void parallel_chunks(std::uint64_t total, std::uint64_t step, const Body& body) {
    if (total == 0) return;
    run_isolated([&](tbb::task_group_context& context) {
        tbb::parallel_for(
            std::uint64_t{0}, total, step, [&](std::uint64_t k) { body(k, std::min(total, k + step)); },
            tbb::auto_partitioner(), context);
    });
}

// Runs column(c) for c < cols, divided among threads in chunks of whole columns when the
// block of ld * cols elements is above `serial_limit` elements; a chunk holds about
// `chunk_elements` elements of the wider layout, and at least one column.
template <typename Column>
inline void for_each_column(std::uint64_t cols, std::uint64_t ld, std::uint64_t serial_limit,
                            std::uint64_t chunk_elements, const Column& column) {
    if (ld * cols > serial_limit) {
        parallel_chunks(cols, std::max<std::uint64_t>(1, chunk_elements / ld),
                        [&](std::uint64_t begin, std::uint64_t end) {
                            for (std::uint64_t c = begin; c < end; ++c) column(c);
                        });
        return;
    }
    for (std::uint64_t c = 0; c < cols; ++c) column(c);
}

}  // namespace ryn_fft::buffering::detail
