#include "movement/interleaved.hpp"

#include <algorithm>

#include "movement/strided.hpp"
#include "movement/strided_kernels.hpp"

namespace ryn_fft::buffering::interleaved {

namespace {

using buffering::detail::elements_in;
using buffering::detail::for_each_column;
using buffering::detail::offset;
using buffering::detail::parallel_chunks;
using buffering::detail::scatter_parallel_from;
using buffering::detail::transpose_block;

constexpr std::uint64_t kib = 1024;

template <typename T, bool SourceInterleaved>
void transpose_impl(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t rows,
                    std::uint64_t cols) {
    constexpr std::int64_t dES = SourceInterleaved ? 1 : 2;
    constexpr std::int64_t sES = SourceInterleaved ? 2 : 1;
    const std::uint64_t block = rows * cols;

    if (cols <= (SourceInterleaved ? 4 : 8)) {
        // Narrow block: split along the source rows. Every row copy has at most eight values
        // and so is a plain loop, done here for several rows at once.
        const auto source_rows = [=](std::uint64_t r0, std::uint64_t r1) {
            transpose_block<T, &noop<T>>(dst, dES * ldDst, dES, src, sES, sES * ldSrc, r0, r1, cols);
        };
        if (block < elements_in<T>(64 * kib))
            source_rows(0, rows);
        else
            parallel_chunks(rows, std::max<std::uint64_t>(1, block / elements_in<T>(4 * kib)), source_rows);
        return;
    }

    // Wide block: split along the destination rows. Rows short enough for a serial row copy
    // are moved several at a time; longer ones go through the strided gather or scatter,
    // which may run in parallel themselves.
    const bool serial_row = rows < scatter_parallel_from<T>;
    const auto dest_rows = [=](std::uint64_t c0, std::uint64_t c1) {
        if (serial_row) {
            transpose_block<T, &noop<T>>(dst, dES, dES * ldDst, src, sES * ldSrc, sES, c0, c1, rows);
            return;
        }
        for (std::uint64_t c = c0; c < c1; ++c)
            strided::strided_copy(dst + offset(c, dES * ldDst), dES, src + offset(c, sES), sES * ldSrc, rows);
    };
    const std::uint64_t serial_limit = elements_in<T>((SourceInterleaved ? 128 : 64) * kib);
    const std::uint64_t chunk_unit = elements_in<T>((SourceInterleaved ? 16 : 4) * kib);
    if (block < serial_limit)
        dest_rows(0, cols);
    else
        parallel_chunks(cols, std::max<std::uint64_t>(1, block / chunk_unit), dest_rows);
}

}  // namespace

template <typename T>
void submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows, std::uint64_t cols) {
    // ldDst counts T's and ldSrc complex values; the wider one sizes the chunks as it is.
    for_each_column(cols, std::max(ldDst, ldSrc), elements_in<T>(128 * kib), elements_in<T>(16 * kib),
                    [&](std::uint64_t c) {
                        T* column = dst + c * ldDst;
                        const T* from = src + 2 * c * ldSrc;
                        strided::copy<T, &noop<T>>(column, from, 2, rows);
                        std::fill(column + rows, column + ldDst, T{});
                    });
}

template <typename T>
void transpose(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t rows, std::uint64_t cols,
               bool sourceInterleaved) {
    if (sourceInterleaved)
        transpose_impl<T, true>(dst, ldDst, src, ldSrc, rows, cols);
    else
        transpose_impl<T, false>(dst, ldDst, src, ldSrc, rows, cols);
}

template void submatrix<float>(float*, std::uint64_t, const float*, std::uint64_t, std::uint64_t, std::uint64_t);
template void submatrix<double>(double*, std::uint64_t, const double*, std::uint64_t, std::uint64_t, std::uint64_t);
template void transpose<float>(float*, std::int64_t, const float*, std::int64_t, std::uint64_t, std::uint64_t, bool);
template void transpose<double>(double*, std::int64_t, const double*, std::int64_t, std::uint64_t, std::uint64_t, bool);

}  // namespace ryn_fft::buffering::interleaved
