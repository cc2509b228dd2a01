#pragma once

#include <cstdint>
#include <type_traits>

#include "movement/buffer_rows.hpp"
#include "movement/host_layout.hpp"
#include "movement/strided.hpp"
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
inline void gatherToBuffer(const T* src, uint64_t stride, uint64_t m, uint64_t count, uint64_t n, T* dst,
                           uint64_t w) {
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

namespace detail {

template <typename T>
struct StrideOneRows {
    using plan = typename fftwPlanType<T>::type;

    void operator()(const T* in, T* out, uint64_t /*stride*/, uint64_t n, uint64_t m, plan singlePlan,
                    plan chunkPlan, T* bufIn, T* bufOut, uint64_t begin, uint64_t end, uint64_t batch,
                    bool complex) const {
        const fftwApi& api = fftwApi::getInstance();
        const uint64_t w = complex ? 2 : 1;
        const auto rows = [&](plan p, uint64_t first, uint64_t count) {
            for (uint64_t part = 0; part < w; ++part) {
                copyRowsToBuffer(inputAt(in, w * first * m + part, m), m, count, n, bufIn, w);
                api.execute(p, bufIn, bufOut);
                copyRowsFromBuffer(bufOut, n, count, out + w * first * n + part, w);
            }
        };
        for (; begin + batch <= end; begin += batch) rows(chunkPlan, begin, batch);
        for (; begin < end; ++begin) rows(singlePlan, begin, 1);
    }
};

template <typename T>
struct StridedColumns {
    using plan = typename fftwPlanType<T>::type;

    void operator()(const T* in, T* out, uint64_t stride, uint64_t n, uint64_t m, plan singlePlan,
                    plan chunkPlan, T* bufIn, T* bufOut, uint64_t begin, uint64_t end, uint64_t batch,
                    bool complex) const {
        const fftwApi& api = fftwApi::getInstance();
        const uint64_t w = complex ? 2 : 1;
        forEachSlabRun(begin, end, stride, batch, [&](uint64_t slab, uint64_t column, uint64_t count) {
            const plan p = count == batch ? chunkPlan : singlePlan;
            for (uint64_t part = 0; part < w; ++part) {
                gatherToBuffer(inputAt(in, w * (slab * stride * m + column) + part, m), stride, m, count, n,
                               bufIn, w);
                api.execute(p, bufIn, bufOut);
                scatterFromBuffer(bufOut, stride, n, count, out + w * (slab * stride * n + column) + part, w);
            }
        });
    }
};

}  // namespace detail

// Vectors along a strided dimension (stride >= 2): groups of batch neighbouring columns of a slab
// are gathered by one transposing copy, transformed by one execution of chunkPlan and scattered back.
template <typename T, int kind>
struct DCSTLoopBody : detail::StridedColumns<T> {};

// Contiguous vectors (stride 1): chunks of batch rows through chunkPlan, the rest through singlePlan.
template <typename T, int kind>
struct DCSTLoopBody_StrideOne : detail::StrideOneRows<T> {};

}  // namespace ryn_fft
