#pragma once

#include <algorithm>
#include <cstdint>

#include "movement/contiguous.hpp"
#include "movement/element_ops.hpp"
#include "movement/interleaved.hpp"
#include "movement/strided.hpp"

// The moves between a host array and the rows of a work buffer that every loop body makes: a group
// of host vectors becomes buffer rows of a fixed length, truncated or zero-padded, and buffer rows go
// back to the host's layout.
//
// The component width W says what one buffer value is. With W = 1 it is a whole host element. With
// W = 2 the host holds interleaved complex values of T and the buffer receives one component of them:
// the host pointer addresses that component of the first value, the other component is never touched,
// and host distances (stride, rowLen of the host rows) still count complex values.
namespace ryn_fft::buffering::rows {

namespace detail {

// Zeros values len to rowLen - 1 of each of count buffer rows of rowLen values.
template <typename T>
inline void zero_tails(T* dst, std::uint64_t len, std::uint64_t rowLen, std::uint64_t count) {
    if (len >= rowLen) return;
    for (std::uint64_t r = 0; r < count; ++r) std::fill(dst + r * rowLen + len, dst + (r + 1) * rowLen, T{});
}

template <std::uint64_t W>
constexpr void check_width() {
    static_assert(W == 1 || W == 2, "a buffer value is a whole element or one of two components");
}

}  // namespace detail

// count neighbouring host vectors whose values lie stride apart (m values each) become count buffer
// rows of rowLen values at dst.
template <std::uint64_t W, typename T>
inline void gather_strided(T* dst, std::uint64_t rowLen, const T* src, std::uint64_t stride, std::uint64_t m,
                           std::uint64_t count) {
    detail::check_width<W>();
    const std::uint64_t len = std::min(m, rowLen);
    const auto s = static_cast<std::int64_t>(stride);
    const auto ld = static_cast<std::int64_t>(rowLen);
    if (count == 1)
        strided::strided_copy(dst, 1, src, static_cast<std::int64_t>(W) * s, len);
    else if constexpr (W == 1)
        strided::transpose<T, &noop<T>>(dst, ld, src, s, len, count);
    else
        interleaved::transpose(dst, ld, src, s, len, count, true);
    detail::zero_tails(dst, len, rowLen, count);
}

// count buffer rows of n values at src become count neighbouring host vectors whose values lie
// stride apart.
template <std::uint64_t W, typename T>
inline void scatter_strided(T* dst, std::uint64_t stride, const T* src, std::uint64_t n, std::uint64_t count) {
    detail::check_width<W>();
    const auto s = static_cast<std::int64_t>(stride);
    const auto ld = static_cast<std::int64_t>(n);
    if (count == 1)
        strided::strided_copy(dst, static_cast<std::int64_t>(W) * s, src, 1, n);
    else if constexpr (W == 1)
        strided::transpose<T, &noop<T>>(dst, s, src, ld, count, n);
    else
        interleaved::transpose(dst, s, src, ld, count, n, false);
}

// count host rows of m values, m apart, become count buffer rows of rowLen values at dst.
template <std::uint64_t W, typename T>
inline void gather_rows(T* dst, std::uint64_t rowLen, const T* src, std::uint64_t m, std::uint64_t count) {
    detail::check_width<W>();
    if (m == rowLen) {
        if constexpr (W == 1)
            contiguous::copy(dst, src, m * count);
        else
            strided::copy<T, &noop<T>>(dst, src, 2, m * count);
        return;
    }
    const std::uint64_t len = std::min(m, rowLen);
    if (count == 1) {
        if constexpr (W == 1)
            contiguous::copy(dst, src, len);
        else
            strided::copy<T, &noop<T>>(dst, src, 2, len);
        detail::zero_tails(dst, len, rowLen, 1);
    } else if constexpr (W == 1) {
        contiguous::submatrix(dst, rowLen, src, m, len, count, true);
    } else {
        interleaved::submatrix(dst, rowLen, src, m, len, count);
    }
}

// count buffer rows of n values at src become count adjacent host rows; nothing to do when a plan
// wrote straight into the host's rows. With stream (W = 1 only), the rows are written around the
// caches.
template <std::uint64_t W, typename T>
inline void scatter_rows(T* dst, const T* src, std::uint64_t n, std::uint64_t count, bool stream = false) {
    detail::check_width<W>();
    if constexpr (W == 1) {
        if (src == dst) return;
        if (stream)
            contiguous::stream_copy(dst, src, n * count);
        else
            contiguous::copy(dst, src, n * count);
    } else {
        strided::copy<T, &noop<T>>(dst, 2, src, n * count);
    }
}

}  // namespace ryn_fft::buffering::rows
