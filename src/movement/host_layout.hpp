#pragma once

#include <cstdint>

namespace ryn_fft {

// The host's layout along the transformed dimension: vector i is column i % stride of slab
// i / stride; its input value k lies at slab*stride*m + k*stride + column, its output value k at
// slab*stride*n + k*stride + column.

// Visits the vectors [begin, end) of a strided layout slab by slab: group(slab, column, count) for
// runs of batch neighbouring columns of one slab, then the columns left over in that slab one by one
// (count 1, fewer than batch). No run crosses the end of a slab.
template <typename Group>
inline void forEachSlabRun(uint64_t begin, uint64_t end, uint64_t stride, uint64_t batch, Group&& group) {
    if (begin >= end) return;
    const uint64_t s0 = begin / stride;
    const uint64_t sEnd = end / stride + (end % stride != 0 ? 1 : 0);
    const uint64_t cLast = end % stride == 0 ? stride : end % stride;
    for (uint64_t s = s0; s < sEnd; ++s) {
        uint64_t c = s == s0 ? begin % stride : 0;
        const uint64_t cEnd = s == sEnd - 1 ? cLast : stride;
        for (; c + batch <= cEnd; c += batch) group(s, c, batch);
        for (; c < cEnd; ++c) group(s, c, uint64_t{1});
    }
}

// The input values of a vector from an offset into the input array. Without input values (m = 0)
// nothing is read, and an empty input array is never offset.
template <typename T>
inline const T* inputAt(const T* in, uint64_t offset, uint64_t m) {
    return m == 0 ? in : in + offset;
}

}  // namespace ryn_fft
