/*
 * Divides a column-major array by per-index factors, treating it as blocks of stride * n elements
 * that can be scaled independently. Both divisors are computed once, then each block is handled by
 * one of two loops: contiguous vectors when stride is 1, whole rows of stride elements otherwise.
 * Parallel work writes disjoint ranges, and each value is read only to produce the value at its
 * own position, which is what lets out equal in.
 */
#include "multidim_dct/orthonormal_scaling.hpp"

#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "gateway/parallel_batches.hpp"
#include "movement/element_ops.hpp"

namespace ryn_fft {

namespace {

// dst may be src (scaling in place).
template <typename R>
inline void divideValues(R* dst, const R* src, uint64_t count, R divisor) {
    for (uint64_t j = 0; j < count; ++j) dst[j] = src[j] / divisor;
}

// Rows of one block per unit of parallel work: about 16 KiB, at least one row.
template <typename T>
uint64_t rowsPerChunk(uint64_t stride) {
    constexpr uint64_t chunkBytes = uint64_t{1} << 14;
    // For doubles, stride 64 gives 512-byte rows and 32 rows per chunk; stride 4096 gives a
    // quotient of 0, raised to 1 so that the loop still advances.
    return std::max<uint64_t>(1, chunkBytes / (stride * sizeof(T)));
}

}  // namespace

template <typename T>
void apply_scaling(T* out, const T* in, uint64_t stride, uint64_t total, uint64_t n, int dir) {
    using R = real_type_t<T>;
    // Both parts of a complex value are divided alike, so the array is scaled as values of R.
    constexpr uint64_t w = sizeof(T) / sizeof(R);
    R* const dst = reinterpret_cast<R*>(out);
    const R* const src = reinterpret_cast<const R*>(in);
    const R first = std::sqrt(static_cast<R>(dir == -1 ? 4 * n : n));
    const R other = std::sqrt(static_cast<R>(2 * n));
    const uint64_t outer = total / (stride * n);

    // A lone block runs directly on the calling thread, leaving any splitting to the row loop
    // inside it.
    const auto forEachBlock = [outer](const auto& block) {
        if (outer <= 1)
            block(uint64_t{0});
        else
            parallelForIsolated(uint64_t{0}, outer, uint64_t{1}, block, tbb::auto_partitioner());
    };

    if (stride == 1) {
        forEachBlock([=](uint64_t b) {
            const uint64_t at = w * b * n;
            divideValues(dst + at, src + at, w, first);
            // With n = 1 the count is 0, so only the first divisor applies.
            divideValues(dst + at + w, src + at + w, w * (n - 1), other);
        });
        return;
    }
    const uint64_t rows = rowsPerChunk<T>(stride);
    forEachBlock([=](uint64_t b) {
        parallelForIsolated(
            uint64_t{0}, n, rows,
            [=](uint64_t r0) {
                // The last chunk may be short: n = 100 with 32 rows ends with 96 to 100.
                const uint64_t r1 = std::min(r0 + rows, n);
                for (uint64_t r = r0; r < r1; ++r) {
                    // Counted in R: complex data with stride 3, n = 4, b = 1, r = 2 starts at 2 *
                    // (12 + 6) = 36.
                    const uint64_t at = w * (b * stride * n + r * stride);
                    divideValues(dst + at, src + at, w * stride, r == 0 ? first : other);
                }
            },
            tbb::auto_partitioner());
    });
}

template void apply_scaling<float>(float*, const float*, uint64_t, uint64_t, uint64_t, int);
template void apply_scaling<double>(double*, const double*, uint64_t, uint64_t, uint64_t, int);
template void apply_scaling<std::complex<float>>(std::complex<float>*, const std::complex<float>*, uint64_t, uint64_t,
                                                 uint64_t, int);
template void apply_scaling<std::complex<double>>(std::complex<double>*, const std::complex<double>*, uint64_t,
                                                  uint64_t, uint64_t, int);

}  // namespace ryn_fft
