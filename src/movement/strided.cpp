/*
 * Splits strided copies and transposing copies among threads. Each routine divides an index range
 * into chunks, moves the pointers or passes the range on, and leaves the work to the serial
 * kernels. The two tbb_copy overloads differ in where the stride stands: after src it gathers,
 * after dst it scatters.
 */
#include "movement/strided.hpp"

#include <complex>

namespace ryn_fft::buffering::strided {

using buffering::detail::parallel_chunks;

template <typename T, element_op<T> op>
void tbb_copy(T* dst, const T* src, std::int64_t srcStride, std::uint64_t count) {
    parallel_chunks(count, detail::gather_chunk<T>, [=](std::uint64_t begin, std::uint64_t end) {
        // The stride is signed: with srcStride = -3, a chunk that begins at 1000 reads from src -
        // 3000 downwards.
        detail::gather<T, op>(dst + begin, src + detail::offset(begin, srcStride), srcStride, end - begin);
    });
}

template <typename T, element_op<T> op>
void tbb_copy(T* dst, std::int64_t dstStride, const T* src, std::uint64_t count) {
    parallel_chunks(count, detail::scatter_chunk<T>, [=](std::uint64_t begin, std::uint64_t end) {
        detail::scatter<T, op>(dst + detail::offset(begin, dstStride), dstStride, src + begin, end - begin);
    });
}

template <typename T, element_op<T> op>
void tbb_transpose(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t rows,
                   std::uint64_t cols) {
    // The same test as in transpose, whose size threshold belongs to the direction picked here;
    // equal extents split by destination rows. Chunks write separate elements only while |ldDst|
    // >= rows.
    if (cols < rows) {
        parallel_chunks(rows, detail::source_rows_chunk<T>, [=](std::uint64_t begin, std::uint64_t end) {
            detail::transpose_source_rows<T, op>(dst, ldDst, src, ldSrc, begin, end, cols);
        });
    } else {
        parallel_chunks(cols, detail::dest_rows_chunk<T>, [=](std::uint64_t begin, std::uint64_t end) {
            detail::transpose_dest_rows<T, op>(dst, ldDst, src, ldSrc, begin, end, rows);
        });
    }
}

#define RYN_FFT_STRIDED_OP(T, OP)                                                 \
    template void tbb_copy<T, &OP<T>>(T*, std::int64_t, const T*, std::uint64_t); \
    template void tbb_transpose<T, &OP<T>>(T*, std::int64_t, const T*, std::int64_t, std::uint64_t, std::uint64_t);
// The parallel gather is instantiated for noop alone; scatter and transpose also exist with
// conjugate for complex types.
#define RYN_FFT_STRIDED_ALL(T)                                                      \
    template void tbb_copy<T, &noop<T>>(T*, const T*, std::int64_t, std::uint64_t); \
    RYN_FFT_STRIDED_OP(T, noop)

RYN_FFT_STRIDED_ALL(float)
RYN_FFT_STRIDED_ALL(double)
RYN_FFT_STRIDED_ALL(std::complex<float>)
RYN_FFT_STRIDED_ALL(std::complex<double>)
RYN_FFT_STRIDED_OP(std::complex<float>, conjugate)
RYN_FFT_STRIDED_OP(std::complex<double>, conjugate)

#undef RYN_FFT_STRIDED_ALL
#undef RYN_FFT_STRIDED_OP

}  // namespace ryn_fft::buffering::strided
