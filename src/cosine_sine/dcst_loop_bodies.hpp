#pragma once

#include <cstdint>
#include <type_traits>

#include "gateway/batch_shape.hpp"
#include "movement/buffer_rows.hpp"
#include "movement/host_layout.hpp"
#include "movement/strided.hpp"
#include "movement/typed_pair.hpp"
#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

// The loop bodies of korvanDCST1D: a range of vectors of the host's arrays is moved into rows of n
// values of a work buffer (truncated or zero-padded from m), transformed by an r2r plan from buffer to
// buffer, and moved back. Interleaved complex data goes through the same real plans twice, real parts
// first. The kind lives in the plans only, so the bodies are the same code for every kind.
namespace ryn_fft {

// The steps below move real data (w = 1) or one component of interleaved complex data (w = 2); for
// w = 2 the host pointer addresses the real or the imaginary part of the first element.

// dst[i*dstStride] = src[i*srcStride] for i < count.
template <typename T>
inline void stridedCopy(T* dst, int64_t dstStride, const T* src, int64_t srcStride, uint64_t count) {
    buffering::strided::strided_copy(dst, dstStride, src, srcStride, count);
}

namespace detail {

// Calls step with the component width w (1 or 2) as a std::integral_constant.
template <typename Step>
inline void withWidth(uint64_t w, const Step& step) {
    if (w == 1)
        step(std::integral_constant<uint64_t, 1>{});
    else
        step(std::integral_constant<uint64_t, 2>{});
}

}  // namespace detail

// count neighbouring vectors of a strided slab into count buffer rows of n values.
template <typename T>
inline void gatherToBuffer(const T* src, uint64_t stride, uint64_t m, uint64_t count, uint64_t n, T* dst, uint64_t w) {
    detail::withWidth(w, [&](auto W) { buffering::rows::gather_strided<W()>(dst, n, src, stride, m, count); });
}

// count buffer rows of n values back into count neighbouring vectors of a strided slab.
template <typename T>
inline void scatterFromBuffer(const T* src, uint64_t stride, uint64_t n, uint64_t count, T* dst, uint64_t w) {
    detail::withWidth(w, [&](auto W) { buffering::rows::scatter_strided<W()>(dst, stride, src, n, count); });
}

// rows host rows of m elements into rows buffer rows of n values.
template <typename T>
inline void copyRowsToBuffer(const T* src, uint64_t m, uint64_t rows, uint64_t n, T* dst, uint64_t w) {
    detail::withWidth(w, [&](auto W) { buffering::rows::gather_rows<W()>(dst, n, src, m, rows); });
}

// rows buffer rows of n values into adjacent host rows of n elements.
template <typename T>
inline void copyRowsFromBuffer(const T* src, uint64_t n, uint64_t rows, T* dst, uint64_t w) {
    detail::withWidth(w, [&](auto W) { buffering::rows::scatter_rows<W()>(dst, src, n, rows); });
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
                    gatherToBuffer(inputAt(arrays.in, w * (slab * stride * m + column) + part, m), stride, m, count, n,
                                   buffers.in, w);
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
