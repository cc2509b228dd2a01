#pragma once

#include <cstdint>

#include "movement/element_ops.hpp"
#include "movement/parallel_chunks.hpp"

// The strided kernels that the strided and the interleaved operations share: the serial gather,
// scatter and transposing loops, and the sizes at which the strided dispatchers go parallel.
// Strides are signed and count elements; source and destination never overlap.
namespace ryn_fft::buffering::detail {

template <typename T>
constexpr std::uint64_t gather_parallel_from = elements_in<T>(std::uint64_t{128} << 10);
template <typename T>
constexpr std::uint64_t gather_chunk = elements_in<T>(std::uint64_t{16} << 10);
template <typename T>
constexpr std::uint64_t scatter_parallel_from = elements_in<T>(std::uint64_t{64} << 10);
template <typename T>
constexpr std::uint64_t scatter_chunk = elements_in<T>(std::uint64_t{4} << 10);

// Transposes split over source rows behave like gathers, over destination rows like scatters.
template <typename T>
constexpr std::uint64_t source_rows_parallel_from = gather_parallel_from<T>;
template <typename T>
constexpr std::uint64_t source_rows_chunk = gather_chunk<T>;
template <typename T>
constexpr std::uint64_t dest_rows_parallel_from = scatter_parallel_from<T>;
template <typename T>
constexpr std::uint64_t dest_rows_chunk = scatter_chunk<T>;

inline std::int64_t offset(std::uint64_t index, std::int64_t stride) {
    return static_cast<std::int64_t>(index) * stride;
}

template <typename T, element_op<T> op>
inline void gather(T* dst, const T* src, std::int64_t srcStride, std::uint64_t count) {
    T* __restrict d = dst;
    const T* __restrict s = src;
    for (std::uint64_t i = 0; i < count; ++i) op(d[i], s[offset(i, srcStride)]);
}

template <typename T, element_op<T> op>
inline void scatter(T* dst, std::int64_t dstStride, const T* src, std::uint64_t count) {
    T* __restrict d = dst;
    const T* __restrict s = src;
    for (std::uint64_t i = 0; i < count; ++i) op(d[offset(i, dstStride)], s[i]);
}

// Moves `width` neighbouring outer indices of one inner index; width is a constant after
// inlining, so the loop unrolls.
template <typename T, element_op<T> op, std::uint64_t width>
inline void transpose_strip(T* dst, std::int64_t dI, std::int64_t dO, const T* src, std::int64_t sI, std::int64_t sO,
                            std::uint64_t o, std::uint64_t inner) {
    T* __restrict d = dst + offset(o, dO);
    const T* __restrict s = src + offset(o, sO);
    for (std::uint64_t i = 0; i < inner; ++i) {
        T* di = d + offset(i, dI);
        const T* si = s + offset(i, sI);
        for (std::uint64_t w = 0; w < width; ++w) op(di[offset(w, dO)], si[offset(w, sO)]);
    }
}

// For every outer index o in [o0, o1) and inner index i < inner:
//   dst[i*dI + o*dO] = op(src[o*sO + i*sI]).
// The outer loop is unrolled and jammed into the inner one, so that each inner step moves
// neighbouring values of the unit-stride side together; the outer and inner loops keep their
// order. Strips of four suit short inner loops; from about sixteen inner steps the strided side
// spans enough cache lines that strips of eight, using each line twice as much, win; widest = 1
// leaves the plain loop. Callers pass literal unit strides so that they fold in.
template <typename T, element_op<T> op>
inline void transpose_block(T* dst, std::int64_t dI, std::int64_t dO, const T* src, std::int64_t sI, std::int64_t sO,
                            std::uint64_t o0, std::uint64_t o1, std::uint64_t inner, std::uint64_t widest = 8) {
    std::uint64_t o = o0;
    if (inner > 8 && widest >= 8) {
        for (; o + 8 <= o1; o += 8) transpose_strip<T, op, 8>(dst, dI, dO, src, sI, sO, o, inner);
    }
    if (widest >= 4) {
        for (; o + 4 <= o1; o += 4) transpose_strip<T, op, 4>(dst, dI, dO, src, sI, sO, o, inner);
    }
    for (; o < o1; ++o) transpose_strip<T, op, 1>(dst, dI, dO, src, sI, sO, o, inner);
}

}  // namespace ryn_fft::buffering::detail
