#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

#include "movement/element_ops.hpp"
#include "movement/parallel_chunks.hpp"

// Copies between arrays whose values are contiguous. Counts are in elements; source and
// destination never overlap.
namespace ryn_fft::buffering::contiguous {

namespace detail {

// Copies of 1 MiB and more are split into chunks of 256 KiB.
template <typename T>
constexpr std::uint64_t parallel_from = buffering::detail::elements_in<T>(std::uint64_t{1} << 20);
template <typename T>
constexpr std::uint64_t chunk = buffering::detail::elements_in<T>(std::uint64_t{256} << 10);

} // namespace detail

// dst[i] = src[i] for i < count.
template <typename T>
inline void serial_copy(T* dst, const T* src, std::uint64_t count)
{
    T* __restrict d = dst;
    const T* __restrict s = src;
    for (std::uint64_t i = 0; i < count; ++i)
        d[i] = s[i];
}

// dst[i] = conj(src[-i]) for i < count: the source is read backwards from src.
template <typename T>
inline void serial_conjugate_copy(T* dst, const T* src, std::uint64_t count)
{
    T* __restrict d = dst;
    const T* __restrict s = src;
    for (std::uint64_t i = 0; i < count; ++i)
        conjugate<T>(d[i], s[-static_cast<std::int64_t>(i)]);
}

template <typename T>
void tbb_copy(T* dst, const T* src, std::uint64_t count);

template <typename T>
void tbb_conjugate_copy(T* dst, const T* src, std::uint64_t count);

template <typename T>
inline void copy(T* dst, const T* src, std::uint64_t count)
{
    if (count >= detail::parallel_from<T>)
        tbb_copy(dst, src, count);
    else
        serial_copy(dst, src, count);
}

// dst[i] = src[i] for i < count, written around the caches: for a destination that is far larger
// than the caches and not read again soon, this saves the read of every line before it is written.
// The stores are weakly ordered; the writer calls stream_fence before the data is handed to
// another thread.
template <typename T>
inline void stream_copy(T* dst, const T* src, std::uint64_t count)
{
    static_assert(16 % sizeof(T) == 0, "a 16-byte store must hold whole values");
#if defined(__SSE2__)
    std::uint64_t i = 0;
    for (; i < count && reinterpret_cast<std::uintptr_t>(dst + i) % 16 != 0; ++i)
        dst[i] = src[i];
    const std::uint64_t blocks = (count - i) * sizeof(T) / 16;
    auto* d = reinterpret_cast<__m128i*>(dst + i);
    const auto* s = reinterpret_cast<const unsigned char*>(src + i);
    for (std::uint64_t b = 0; b < blocks; ++b)
        _mm_stream_si128(d + b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * b)));
    i += blocks * 16 / sizeof(T);
    for (; i < count; ++i)
        dst[i] = src[i];
#else
    serial_copy(dst, src, count);
#endif
}

inline void stream_fence()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

template <typename T>
inline void conjugate_copy(T* dst, const T* src, std::uint64_t count)
{
    if (count >= detail::parallel_from<T>)
        tbb_conjugate_copy(dst, src, count);
    else
        serial_conjugate_copy(dst, src, count);
}

// Column c (rows values from src + c*ldSrc) goes to dst + c*ldDst; with zeroFill the rest of
// every destination column, rows to ldDst - 1, is set to zero. Requires rows <= ldDst.
template <typename T>
void submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows,
               std::uint64_t cols, bool zeroFill);

// Column c of the destination receives conj(src[c*ldSrc - r]) for r < rows.
template <typename T>
void conjugate_submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc,
                         std::uint64_t rows, std::uint64_t cols);

} // namespace ryn_fft::buffering::contiguous
