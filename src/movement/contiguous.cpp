/*
 * Carries out contiguous copies on several threads, and copies of column blocks. The two tbb_
 * copies cut one run of values into chunks and hand each to a serial loop from the header. Both
 * block copies go through copy_columns, which divides large blocks among threads by whole columns
 * and moves each column with the serial or parallel routine it was given.
 */
#include "movement/contiguous.hpp"

#include <algorithm>
#include <complex>

namespace ryn_fft::buffering::contiguous {

namespace {

using buffering::detail::for_each_column;
using buffering::detail::parallel_chunks;

template <typename T>
using column_copy = void (*)(T*, const T*, std::uint64_t);

// Columns of 1 MiB and more are copied in parallel themselves; blocks above 1 MiB are divided
// into chunks of whole columns, about 256 KiB of the wider layout each.
template <typename T>
void copy_columns(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows,
                  std::uint64_t cols, bool zeroFill, column_copy<T> serial, column_copy<T> parallel) {
    // Chosen once, since the columns are equally long: for double, 131072 rows or more take the
    // parallel copy, so even a block of one huge column is divided.
    const column_copy<T> copy_one = rows >= detail::parallel_from<T> ? parallel : serial;
    for_each_column(cols, std::max(ldDst, ldSrc), detail::parallel_from<T>, detail::chunk<T>, [&](std::uint64_t c) {
        T* column = dst + c * ldDst;
        copy_one(column, src + c * ldSrc, rows);
        // Needs rows <= ldDst, or the range would run backwards; when they are equal it is empty.
        if (zeroFill) std::fill(column + rows, column + ldDst, T{});
    });
}

}  // namespace

template <typename T>
void tbb_copy(T* dst, const T* src, std::uint64_t count) {
    parallel_chunks(count, detail::chunk<T>, [=](std::uint64_t begin, std::uint64_t end) {
        serial_copy(dst + begin, src + begin, end - begin);
    });
}

template <typename T>
void tbb_conjugate_copy(T* dst, const T* src, std::uint64_t count) {
    parallel_chunks(count, detail::chunk<T>, [=](std::uint64_t begin, std::uint64_t end) {
        // Value i comes from src[-i], so a chunk moves its origin back: with begin = 16384,
        // dst[16384] receives the conjugate of src[-16384].
        serial_reversed_conjugate_copy(dst + begin, src - begin, end - begin);
    });
}

template <typename T>
void submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows, std::uint64_t cols,
               bool zeroFill) {
    copy_columns<T>(dst, ldDst, src, ldSrc, rows, cols, zeroFill, &serial_copy<T>, &tbb_copy<T>);
}

template <typename T>
void conjugate_submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows,
                         std::uint64_t cols) {
    // Without zero fill, rows to ldDst - 1 of a destination column keep their old values.
    copy_columns<T>(dst, ldDst, src, ldSrc, rows, cols, false, &serial_reversed_conjugate_copy<T>,
                    &tbb_conjugate_copy<T>);
}

#define RYN_FFT_CONTIGUOUS_ALL(T)                           \
    template void tbb_copy<T>(T*, const T*, std::uint64_t); \
    template void submatrix<T>(T*, std::uint64_t, const T*, std::uint64_t, std::uint64_t, std::uint64_t, bool);
// Kept apart from the list above because conjugate rejects real types at compile time.
#define RYN_FFT_CONTIGUOUS_COMPLEX(T)                                 \
    template void tbb_conjugate_copy<T>(T*, const T*, std::uint64_t); \
    template void conjugate_submatrix<T>(T*, std::uint64_t, const T*, std::uint64_t, std::uint64_t, std::uint64_t);

RYN_FFT_CONTIGUOUS_ALL(float)
RYN_FFT_CONTIGUOUS_ALL(double)
RYN_FFT_CONTIGUOUS_ALL(std::complex<float>)
RYN_FFT_CONTIGUOUS_ALL(std::complex<double>)
RYN_FFT_CONTIGUOUS_COMPLEX(std::complex<float>)
RYN_FFT_CONTIGUOUS_COMPLEX(std::complex<double>)

#undef RYN_FFT_CONTIGUOUS_ALL
#undef RYN_FFT_CONTIGUOUS_COMPLEX

}  // namespace ryn_fft::buffering::contiguous
