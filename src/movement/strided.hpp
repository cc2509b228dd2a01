#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "movement/element_ops.hpp"
#include "movement/parallel_chunks.hpp"
#include "movement/strided_kernels.hpp"

// Copies between a strided array and a contiguous one, and transposing copies between a
// row-wise and a column-wise layout. Counts are in elements; strides and leading dimensions
// are signed (a negative stride walks backwards); source and destination never overlap.
namespace ryn_fft::buffering::strided {

namespace detail {

using buffering::detail::dest_rows_chunk;
using buffering::detail::dest_rows_parallel_from;
using buffering::detail::elements_in;
using buffering::detail::gather;
using buffering::detail::gather_chunk;
using buffering::detail::gather_parallel_from;
using buffering::detail::offset;
using buffering::detail::scatter;
using buffering::detail::scatter_chunk;
using buffering::detail::scatter_parallel_from;
using buffering::detail::source_rows_chunk;
using buffering::detail::source_rows_parallel_from;
using buffering::detail::transpose_block;

// Sixteen-byte vectors of whole elements: four floats, two doubles or complex<float>s, or one
// complex<double> (which gains nothing from the tiles below and keeps the strips).
typedef std::uint32_t lanes4 __attribute__((vector_size(16)));
typedef std::uint64_t lanes2 __attribute__((vector_size(16)));
template <typename T>
using vector_of = std::conditional_t<sizeof(T) == 4, lanes4, lanes2>;
template <typename T>
constexpr std::uint64_t lanes_of = 16 / sizeof(T);

// Ops are told apart by the identity of their template arguments: comparing function addresses
// is not a constant expression in every build (sanitizers).
template <auto op>
struct op_tag {};
template <typename T, element_op<T> op, element_op<T> other>
constexpr bool is_op = std::is_same_v<op_tag<op>, op_tag<other>>;

template <typename T, element_op<T> op>
constexpr bool conjugates() {
    if constexpr (real_type<T>::is_complex)
        return is_op<T, op, &conjugate<T>>;
    else
        return false;
}

// The element ops applied to a whole vector: conjugate flips the sign bits that it flips in a zero
// value, which are those of the imaginary parts.
template <typename T, element_op<T> op>
constexpr bool has_vector_op = lanes_of<T> > 1 && (is_op<T, op, &noop<T>> || conjugates<T, op>());

template <typename T, element_op<T> op>
inline vector_of<T> apply(vector_of<T> v) {
    if constexpr (conjugates<T, op>()) {
        T flipped;
        conjugate(flipped, T{});
        std::uint64_t mask;
        std::memcpy(&mask, &flipped, sizeof mask);
        return v ^ mask;
    } else {
        return v;
    }
}

template <typename T>
inline vector_of<T> load(const T* p) {
    vector_of<T> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void store(T* p, vector_of<T> v) {
    std::memcpy(static_cast<void*>(p), &v, sizeof v);
}

// Lanes of two vectors picked by constant indices (0 .. 2N-1 across a then b). Clang and GCC from 12
// share __builtin_shufflevector; older GCC has only __builtin_shuffle with an index vector.
#if defined(__clang__) || __GNUC__ >= 12
#define RYN_FFT_SHUFFLE(V, a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define RYN_FFT_SHUFFLE(V, a, b, ...) __builtin_shuffle(a, b, V{__VA_ARGS__})
#endif

// Transposes K x K lanes held in K vectors.
template <std::uint64_t K, typename V>
inline void transpose_lanes(V (&v)[K]) {
    if constexpr (K == 2) {
        const V lo = RYN_FFT_SHUFFLE(V, v[0], v[1], 0, 2);
        const V hi = RYN_FFT_SHUFFLE(V, v[0], v[1], 1, 3);
        v[0] = lo;
        v[1] = hi;
    } else {
        static_assert(K == 4, "two or four lanes");
        const V t0 = RYN_FFT_SHUFFLE(V, v[0], v[1], 0, 4, 1, 5);
        const V t1 = RYN_FFT_SHUFFLE(V, v[0], v[1], 2, 6, 3, 7);
        const V t2 = RYN_FFT_SHUFFLE(V, v[2], v[3], 0, 4, 1, 5);
        const V t3 = RYN_FFT_SHUFFLE(V, v[2], v[3], 2, 6, 3, 7);
        v[0] = RYN_FFT_SHUFFLE(V, t0, t2, 0, 1, 4, 5);
        v[1] = RYN_FFT_SHUFFLE(V, t0, t2, 2, 3, 6, 7);
        v[2] = RYN_FFT_SHUFFLE(V, t1, t3, 0, 1, 4, 5);
        v[3] = RYN_FFT_SHUFFLE(V, t1, t3, 2, 3, 6, 7);
    }
}

#undef RYN_FFT_SHUFFLE

// For outer indices [o0, o1) and inner indices i < inner, as transpose_block, when one of the outer
// and inner directions is unit-stride in the source and the other in the destination. Strips of
// 2K outer indices are cut into K x K tiles: K vector loads along the source's unit stride, a
// register transpose, K vector stores along the destination's. Leftover inner indices of a strip
// are moved one by one, leftover outer indices by transpose_block.
template <typename T, element_op<T> op, bool sourceRows>
inline void transpose_tiles(T* dst, std::int64_t ld, const T* src, std::int64_t ldOther, std::uint64_t o0,
                            std::uint64_t o1, std::uint64_t inner) {
    constexpr std::uint64_t K = lanes_of<T>;
    // Source rows: dst[i*ld + o] = src[o*ldOther + i]; destination rows: dst[o*ld + i] =
    // src[i*ldOther + o].
    const std::int64_t dI = sourceRows ? ld : 1, dO = sourceRows ? 1 : ld;
    const std::int64_t sI = sourceRows ? 1 : ldOther, sO = sourceRows ? ldOther : 1;
    std::uint64_t o = o0;
    for (; o + 2 * K <= o1; o += 2 * K) {
        T* __restrict d = dst + offset(o, dO);
        const T* __restrict s = src + offset(o, sO);
        std::uint64_t i = 0;
        for (; i + K <= inner; i += K) {
            for (std::uint64_t h = 0; h < 2 * K; h += K) {
                vector_of<T> v[K];
                for (std::uint64_t k = 0; k < K; ++k)
                    v[k] = apply<T, op>(sourceRows ? load(s + offset(h + k, sO) + offset(i, sI))
                                                   : load(s + offset(h, sO) + offset(i + k, sI)));
                transpose_lanes<K>(v);
                for (std::uint64_t k = 0; k < K; ++k) {
                    if (sourceRows)
                        store(d + offset(i + k, dI) + offset(h, dO), v[k]);
                    else
                        store(d + offset(h + k, dO) + offset(i, dI), v[k]);
                }
            }
        }
        for (; i < inner; ++i)
            for (std::uint64_t w = 0; w < 2 * K; ++w)
                op(d[offset(i, dI) + offset(w, dO)], s[offset(i, sI) + offset(w, sO)]);
    }
    transpose_block<T, op>(dst, dI, dO, src, sI, sO, o, o1, inner);
}

// From this destination stride on, short destination rows (up to short_dest_row values) are
// written one at a time: interleaving the rows of a strip then costs more in evicted and aliased
// lines than the tiles or strips save. Longer rows fill whole lines per strip and keep them.
template <typename T>
constexpr std::int64_t wide_dest_stride = static_cast<std::int64_t>(elements_in<T>(2 << 10));
constexpr std::uint64_t short_dest_row = 8;

// Source rows [r0, r1) of the transposing copy, each over all cols (source read contiguously).
template <typename T, element_op<T> op>
inline void transpose_source_rows(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t r0,
                                  std::uint64_t r1, std::uint64_t cols) {
    if constexpr (has_vector_op<T, op>)
        transpose_tiles<T, op, true>(dst, ldDst, src, ldSrc, r0, r1, cols);
    else
        transpose_block<T, op>(dst, ldDst, 1, src, 1, ldSrc, r0, r1, cols);
}

// Destination rows [c0, c1) of the transposing copy, each over all rows (destination written
// contiguously).
template <typename T, element_op<T> op>
inline void transpose_dest_rows(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t c0,
                                std::uint64_t c1, std::uint64_t rows) {
    if (rows <= short_dest_row && (ldDst >= wide_dest_stride<T> || ldDst <= -wide_dest_stride<T>))
        transpose_block<T, op>(dst, 1, ldDst, src, ldSrc, 1, c0, c1, rows, 1);
    else if constexpr (has_vector_op<T, op>)
        transpose_tiles<T, op, false>(dst, ldDst, src, ldSrc, c0, c1, rows);
    else
        transpose_block<T, op>(dst, 1, ldDst, src, ldSrc, 1, c0, c1, rows);
}

}  // namespace detail

// Gather: dst[i] = op(src[i*srcStride]) for i < count.
template <typename T, void (*op)(T&, const T&) = &noop<T>>
inline void serial_copy(T* dst, const T* src, std::int64_t srcStride, std::uint64_t count) {
    detail::gather<T, op>(dst, src, srcStride, count);
}

// Scatter: dst[i*dstStride] = op(src[i]) for i < count.
template <typename T, void (*op)(T&, const T&) = &noop<T>>
inline void serial_copy(T* dst, std::int64_t dstStride, const T* src, std::uint64_t count) {
    detail::scatter<T, op>(dst, dstStride, src, count);
}

// The gather and the scatter, conjugating.
template <typename T, typename... Layout>
inline void serial_conjugate_copy(T* dst, Layout... layout) {
    serial_copy<T, &conjugate<T>>(dst, layout...);
}

// dst[i*dstStride] = src[i*srcStride] for i < count.
template <typename T>
inline void serial_strided_copy(T* dst, std::int64_t dstStride, const T* src, std::int64_t srcStride,
                                std::uint64_t count) {
    T* __restrict d = dst;
    const T* __restrict s = src;
    for (std::uint64_t i = 0; i < count; ++i) d[detail::offset(i, dstStride)] = s[detail::offset(i, srcStride)];
}

template <typename T, element_op<T> op>
void tbb_copy(T* dst, const T* src, std::int64_t srcStride, std::uint64_t count);

template <typename T, element_op<T> op>
void tbb_copy(T* dst, std::int64_t dstStride, const T* src, std::uint64_t count);

// dst[c*ldDst + r] = op(src[r*ldSrc + c]) for r < rows, c < cols; requires |ldDst| >= rows.
template <typename T, element_op<T> op>
void tbb_transpose(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t rows,
                   std::uint64_t cols);

template <typename T, element_op<T> op>
inline void copy(T* dst, const T* src, std::int64_t srcStride, std::uint64_t count) {
    if (count >= detail::gather_parallel_from<T>)
        tbb_copy<T, op>(dst, src, srcStride, count);
    else
        detail::gather<T, op>(dst, src, srcStride, count);
}

template <typename T, element_op<T> op>
inline void copy(T* dst, std::int64_t dstStride, const T* src, std::uint64_t count) {
    if (count >= detail::scatter_parallel_from<T>)
        tbb_copy<T, op>(dst, dstStride, src, count);
    else
        detail::scatter<T, op>(dst, dstStride, src, count);
}

// dst[i*dstStride] = src[i*srcStride] for i < count: the gather when the destination is
// contiguous, else the scatter when the source is, each parallel above its size; otherwise the
// serial loop.
template <typename T>
inline void strided_copy(T* dst, std::int64_t dstStride, const T* src, std::int64_t srcStride, std::uint64_t count) {
    if (dstStride == 1)
        copy<T, &noop<T>>(dst, src, srcStride, count);
    else if (srcStride == 1)
        copy<T, &noop<T>>(dst, dstStride, src, count);
    else
        serial_strided_copy(dst, dstStride, src, srcStride, count);
}

// The larger extent is the outer loop; only that extent decides serial or parallel.
template <typename T, element_op<T> op>
inline void transpose(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t rows,
                      std::uint64_t cols) {
    if (cols < rows) {
        if (rows >= detail::source_rows_parallel_from<T>)
            tbb_transpose<T, op>(dst, ldDst, src, ldSrc, rows, cols);
        else
            detail::transpose_source_rows<T, op>(dst, ldDst, src, ldSrc, 0, rows, cols);
    } else {
        if (cols >= detail::dest_rows_parallel_from<T>)
            tbb_transpose<T, op>(dst, ldDst, src, ldSrc, rows, cols);
        else
            detail::transpose_dest_rows<T, op>(dst, ldDst, src, ldSrc, 0, cols, rows);
    }
}

}  // namespace ryn_fft::buffering::strided
