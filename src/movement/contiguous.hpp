#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <limits>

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

}  // namespace detail

// dst[i] = src[i] for i < count.
template <typename T>
inline void serial_copy(T* dst, const T* src, std::uint64_t count) {
    T* __restrict d = dst;
    const T* __restrict s = src;
    for (std::uint64_t i = 0; i < count; ++i) d[i] = s[i];
}

// dst[i] = conj(src[-i]) for i < count: the source is read backwards from src.
template <typename T>
inline void serial_reversed_conjugate_copy(T* dst, const T* src, std::uint64_t count) {
    T* __restrict d = dst;
    const T* __restrict s = src;
    for (std::uint64_t i = 0; i < count; ++i) conjugate<T>(d[i], s[-static_cast<std::int64_t>(i)]);
}

// The reversed conjugate copy under the serial name of this family, whose conjugating operations all
// read backwards; strided::serial_conjugate_copy, by contrast, reads forwards.
template <typename T>
inline void serial_conjugate_copy(T* dst, const T* src, std::uint64_t count) {
    serial_reversed_conjugate_copy(dst, src, count);
}

template <typename T>
void tbb_copy(T* dst, const T* src, std::uint64_t count);

template <typename T>
void tbb_conjugate_copy(T* dst, const T* src, std::uint64_t count);

namespace detail {

// Serial below the size where splitting pays, parallel from it on.
template <typename T, void (*parallel)(T*, const T*, std::uint64_t), void (*serial)(T*, const T*, std::uint64_t)>
inline void by_size(T* dst, const T* src, std::uint64_t count) {
    if (count >= parallel_from<T>)
        parallel(dst, src, count);
    else
        serial(dst, src, count);
}

}  // namespace detail

template <typename T>
inline void copy(T* dst, const T* src, std::uint64_t count) {
    detail::by_size<T, &tbb_copy<T>, &serial_copy<T>>(dst, src, count);
}

template <typename T>
inline void conjugate_copy(T* dst, const T* src, std::uint64_t count) {
    detail::by_size<T, &tbb_conjugate_copy<T>, &serial_reversed_conjugate_copy<T>>(dst, src, count);
}

namespace detail {

// The values of a streamed copy, one at a time and, where SSE2 is there, 16 bytes at a time,
// assembled in registers (building them in memory first would stall every load on the stores).
template <typename T>
struct forward_values {
    static void one(T& dst, const T* src, std::uint64_t i) { dst = src[i]; }
#if defined(__SSE2__)
    static __m128i block(const T* src, std::uint64_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    }
#endif
};

// Value i is the conjugate of src[-i].
template <typename T>
struct conjugated_reversed_values {
    static void one(T& dst, const T* src, std::uint64_t i) { conjugate<T>(dst, src[-static_cast<std::int64_t>(i)]); }
#if defined(__SSE2__)
    static __m128i block(const T* src, std::uint64_t i) {
        const auto back = static_cast<std::int64_t>(i);
        if constexpr (sizeof(T) == 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src - back));
            return _mm_xor_si128(v, _mm_set_epi64x(std::numeric_limits<std::int64_t>::min(), 0));
        } else {
            static_assert(sizeof(T) == 8, "complex values of 8 or 16 bytes");
            // The two values arrive in memory order, src[-i-1] first; swapping the halves puts them
            // in destination order.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src - back - 1));
            const int sign = std::numeric_limits<std::int32_t>::min();
            return _mm_xor_si128(_mm_shuffle_epi32(v, 0x4E), _mm_set_epi32(sign, 0, sign, 0));
        }
    }
#endif
};

// dst[i] = Values::one(src, i) for i < count; the aligned 16-byte blocks of the destination are
// stored around the caches.
template <typename T, typename Values>
inline void stream_values(T* dst, const T* src, std::uint64_t count) {
    static_assert(16 % sizeof(T) == 0, "a 16-byte store must hold whole values");
    std::uint64_t i = 0;
#if defined(__SSE2__)
    constexpr std::uint64_t per = 16 / sizeof(T);
    for (; i < count && reinterpret_cast<std::uintptr_t>(dst + i) % 16 != 0; ++i) Values::one(dst[i], src, i);
    for (; i + per <= count; i += per) _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), Values::block(src, i));
#endif
    for (; i < count; ++i) Values::one(dst[i], src, i);
}

}  // namespace detail

// The streamed forms of copy and conjugate_copy write around the caches: for a destination that
// is far larger than the caches and not read again soon, this saves the read of every line before
// it is written. The stores are weakly ordered; the writer calls stream_fence before the data is
// handed to another thread.
template <typename T>
inline void stream_copy(T* dst, const T* src, std::uint64_t count) {
    detail::stream_values<T, detail::forward_values<T>>(dst, src, count);
}

// dst[i] = conj(src[-i]) for i < count, streamed.
template <typename T>
inline void stream_conjugate_copy(T* dst, const T* src, std::uint64_t count) {
    detail::stream_values<T, detail::conjugated_reversed_values<T>>(dst, src, count);
}

inline void stream_fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Column c (rows values from src + c*ldSrc) goes to dst + c*ldDst; with zeroFill the rest of
// every destination column, rows to ldDst - 1, is set to zero. Requires rows <= ldDst.
template <typename T>
void submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows, std::uint64_t cols,
               bool zeroFill);

// Column c of the destination receives conj(src[c*ldSrc - r]) for r < rows.
template <typename T>
void conjugate_submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows,
                         std::uint64_t cols);

}  // namespace ryn_fft::buffering::contiguous
