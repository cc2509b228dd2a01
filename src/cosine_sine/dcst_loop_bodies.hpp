#pragma once

#include <algorithm>
#include <cstdint>

#include "gateway/batch_shape.hpp"
#include "movement/contiguous.hpp"
#include "movement/element_ops.hpp"
#include "movement/host_layout.hpp"
#include "movement/interleaved.hpp"
#include "movement/strided.hpp"
#include "movement/typed_pair.hpp"
#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

// The loop bodies of korvanDCST1D: a range of vectors of the host's arrays is moved into rows of n
// values of a work buffer (truncated or zero-padded from m), transformed by an r2r plan from buffer to
// buffer, and moved back. Interleaved complex data goes through the same real plans twice, real parts
// first. The kind lives in the plans only, so the bodies are the same code for every kind.
namespace ryn_fft {

namespace detail {

// Zeros values k to n-1 of each of rows buffer rows of n values.
template <typename T>
inline void zeroRowTails(T* dst, uint64_t k, uint64_t n, uint64_t rows) {
    if (k >= n) return;
    for (uint64_t r = 0; r < rows; ++r) std::fill(dst + r * n + k, dst + r * n + n, T{});
}

}  // namespace detail

// dst[i*dstStride] = src[i*srcStride] for i < count: the strided gather or scatter when one side is
// contiguous (parallel above their sizes), else a plain loop.
template <typename T>
inline void stridedCopy(T* dst, int64_t dstStride, const T* src, int64_t srcStride, uint64_t count) {
    if (dstStride == 1)
        buffering::strided::copy<T, &buffering::noop<T>>(dst, src, srcStride, count);
    else if (srcStride == 1)
        buffering::strided::copy<T, &buffering::noop<T>>(dst, dstStride, src, count);
    else
        buffering::strided::serial_strided_copy(dst, dstStride, src, srcStride, count);
}

// count neighbouring vectors of a strided slab (elements stride apart, one component of each when
// w = 2) into count buffer rows of n values.
template <typename T>
inline void gatherToBuffer(const T* src, uint64_t stride, uint64_t m, uint64_t count, uint64_t n, T* dst,
                           uint64_t w) {
    const uint64_t k = std::min(m, n);
    const int64_t s = static_cast<int64_t>(stride);
    if (count == 1)
        stridedCopy(dst, 1, src, static_cast<int64_t>(w) * s, k);
    else if (w == 1)
        buffering::strided::transpose<T, &buffering::noop<T>>(dst, static_cast<int64_t>(n), src, s, k, count);
    else
        buffering::interleaved::transpose(dst, static_cast<int64_t>(n), src, s, k, count, true);
    detail::zeroRowTails(dst, k, n, count);
}

// count buffer rows of n values back into count neighbouring vectors of a strided slab.
template <typename T>
inline void scatterFromBuffer(const T* src, uint64_t stride, uint64_t n, uint64_t count, T* dst, uint64_t w) {
    const int64_t s = static_cast<int64_t>(stride);
    if (count == 1)
        stridedCopy(dst, static_cast<int64_t>(w) * s, src, 1, n);
    else if (w == 1)
        buffering::strided::transpose<T, &buffering::noop<T>>(dst, s, src, static_cast<int64_t>(n), count, n);
    else
        buffering::interleaved::transpose(dst, s, src, static_cast<int64_t>(n), count, n, false);
}

// rows host rows of m elements (one component of each when w = 2) into rows buffer rows of n values.
template <typename T>
inline void copyRowsToBuffer(const T* src, uint64_t m, uint64_t rows, uint64_t n, T* dst, uint64_t w) {
    const uint64_t k = std::min(m, n);
    if (w == 1) {
        if (m == n) {
            buffering::contiguous::copy(dst, src, m * rows);
        } else if (rows == 1) {
            buffering::contiguous::copy(dst, src, k);
            detail::zeroRowTails(dst, k, n, 1);
        } else {
            buffering::contiguous::submatrix(dst, n, src, m, k, rows, true);
        }
        return;
    }
    if (rows == 1) {
        buffering::strided::copy<T, &buffering::noop<T>>(dst, src, 2, k);
        detail::zeroRowTails(dst, k, n, 1);
    } else if (m == n) {
        buffering::strided::copy<T, &buffering::noop<T>>(dst, src, 2, m * rows);
    } else {
        buffering::interleaved::submatrix(dst, n, src, m, k, rows);
    }
}

// rows buffer rows of n values into adjacent host rows of n elements (one component when w = 2).
template <typename T>
inline void copyRowsFromBuffer(const T* src, uint64_t n, uint64_t rows, T* dst, uint64_t w) {
    if (w == 1) {
        if (src != dst) buffering::contiguous::copy(dst, src, n * rows);
    } else {
        buffering::strided::copy<T, &buffering::noop<T>>(dst, 2, src, n * rows);
    }
}

// The host's arrays of a DCT/DST call: real values, or interleaved complex values whose two parts
// go through the same real plans one after the other, real parts first.
template <typename T>
struct DcstArrays : BatchArrays<T, T> {
    bool complex;
};

namespace detail {

// Both loop bodies, the contiguous one when strideOne. Complex data runs twice per group, once per
// part, through the same plan.
template <typename T, bool strideOne>
struct DcstBody {
    using plan = typename fftwPlanType<T>::type;

    void operator()(const DcstArrays<T>& arrays, const BatchShape& shape, const BatchPlans<plan>& plans,
                    TypedPair<T, T> buffers, VectorRange range) const {
        const fftwApi& api = fftwApi::getInstance();
        const uint64_t w = arrays.complex ? 2 : 1;
        const uint64_t n = shape.n;
        const uint64_t m = shape.m;
        const uint64_t batch = shape.chunk;
        if constexpr (strideOne) {
            const auto rows = [&](plan p, uint64_t first, uint64_t count) {
                for (uint64_t part = 0; part < w; ++part) {
                    copyRowsToBuffer(inputAt(arrays.in, w * first * m + part, m), m, count, n, buffers.in, w);
                    api.execute(p, buffers.in, buffers.out);
                    copyRowsFromBuffer(buffers.out, n, count, arrays.out + w * first * n + part, w);
                }
            };
            uint64_t begin = range.begin;
            for (; begin + batch <= range.end; begin += batch) rows(plans.chunk, begin, batch);
            for (; begin < range.end; ++begin) rows(plans.single, begin, 1);
        } else {
            const uint64_t stride = shape.stride;
            const auto group = [&](uint64_t slab, uint64_t column, uint64_t count) {
                const plan p = count == batch ? plans.chunk : plans.single;
                for (uint64_t part = 0; part < w; ++part) {
                    gatherToBuffer(inputAt(arrays.in, w * (slab * stride * m + column) + part, m), stride, m, count,
                                   n, buffers.in, w);
                    api.execute(p, buffers.in, buffers.out);
                    scatterFromBuffer(buffers.out, stride, n, count,
                                      arrays.out + w * (slab * stride * n + column) + part, w);
                }
            };
            forEachSlabRun(range.begin, range.end, stride, batch, group);
        }
    }
};

}  // namespace detail

// Vectors along a strided dimension (stride >= 2): groups of chunk neighbouring columns of a slab
// are gathered by one transposing copy, transformed by one execution of the chunk plan and scattered
// back.
template <typename T, int kind>
struct DCSTLoopBody : detail::DcstBody<T, false> {};

// Contiguous vectors (stride 1): chunks of rows through the chunk plan, the rest through the single
// plan.
template <typename T, int kind>
struct DCSTLoopBody_StrideOne : detail::DcstBody<T, true> {};

}  // namespace ryn_fft
