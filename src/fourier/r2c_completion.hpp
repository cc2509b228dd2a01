#pragma once

#include <cstdint>

#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_group.h>

#include "fourier/hermitian.hpp"
#include "movement/contiguous.hpp"
#include "movement/element_ops.hpp"
#include "movement/isolated_context.hpp"
#include "movement/parallel_chunks.hpp"
#include "movement/strided.hpp"

// Output step of the real-to-complex loop bodies: the compact half spectra that a plan wrote, count
// rows n/2+1 apart, become full spectra of n values in the host's layout.
namespace ryn_fft {

// Selects the real-to-complex overloads of copyFromOutputBuffer.
struct r2cTag {};

namespace r2c_detail {

// The first-half copy and the mirror write disjoint values and only read the source, so large ones
// run side by side, under a context of their own like every parallel copy.
template <typename FirstHalf, typename Mirror>
void runCompletionPieces(bool sideBySide, const FirstHalf& firstHalf, const Mirror& mirror) {
    if (sideBySide) {
        buffering::run_isolated(
            [&](tbb::task_group_context& context) { tbb::parallel_invoke(firstHalf, mirror, context); });
    } else {
        firstHalf();
        mirror();
    }
}

}  // namespace r2c_detail

// Strided host layout: value k of transform j at dst[k*stride + j], count <= stride transforms.
template <typename C>
void copyFromOutputBuffer(const C* src, uint64_t stride, uint64_t n, uint64_t count, C* dst, r2cTag) {
    using buffering::conjugate;
    using buffering::noop;
    namespace strided = buffering::strided;
    if (n == 1) {
        for (uint64_t j = 0; j < count; ++j) dst[j] = src[j];
        return;
    }
    const uint64_t half = halfSpectrumLength(n);
    const uint64_t rest = n - half;
    const auto sstride = static_cast<int64_t>(stride);
    C* last = dst + (n - 1) * stride;
    auto firstHalf = [=] {
        if (count == 1)
            strided::copy<C, &noop<C>>(dst, sstride, src, half);
        else
            strided::transpose<C, &noop<C>>(dst, sstride, src, static_cast<int64_t>(half), count, half);
    };
    auto mirror = [=] {
        if (count == 1)
            strided::copy<C, &conjugate<C>>(last, -sstride, src + 1, rest);
        else
            strided::transpose<C, &conjugate<C>>(last, -sstride, src + 1, static_cast<int64_t>(half), count, rest);
    };
    r2c_detail::runCompletionPieces(half >= buffering::detail::elements_in<C>(std::uint64_t{64} << 10), firstHalf,
                                    mirror);
}

// Contiguous host layout: transform j at dst[j*n]. With src == dst the plan wrote the rows compactly
// at the start of dst; they are spread to their places first and then mirrored. With stream, rows
// from a separate buffer are written around the caches, one after another.
template <typename C>
void copyFromOutputBuffer(const C* src, uint64_t n, uint64_t count, C* dst, r2cTag, bool stream = false) {
    using buffering::conjugate;
    namespace contiguous = buffering::contiguous;
    const uint64_t half = halfSpectrumLength(n);
    const uint64_t rest = n - half;
    // Short rows are cheaper by a plain loop than through the bulk operations.
    constexpr uint64_t kShortRow = 8;
    auto shortRows = [&](const C* from, uint64_t ldFrom, bool copyFirstHalf) {
        for (uint64_t j = 0; j < count; ++j) {
            const C* s = from + j * ldFrom;
            C* d = dst + j * n;
            if (copyFirstHalf)
                for (uint64_t k = 0; k < half; ++k) d[k] = s[k];
            for (uint64_t k = 0; k < rest; ++k) conjugate<C>(d[half + k], s[rest - k]);
        }
    };
    if (src == dst) {
        if (count > 1) spreadCompactRows(dst, half, n, count);
        if (half > kShortRow)
            contiguous::conjugate_submatrix(dst + half, n, dst + rest, n, rest, count);
        else
            shortRows(dst, n, false);
        return;
    }
    if (half <= kShortRow) {
        shortRows(src, half, true);
        return;
    }
    const bool sideBySide = half >= buffering::detail::elements_in<C>(std::uint64_t{128} << 10);
    if (stream && !sideBySide) {
        for (uint64_t j = 0; j < count; ++j) {
            contiguous::stream_copy(dst + j * n, src + j * half, half);
            contiguous::stream_conjugate_copy(dst + j * n + half, src + j * half + rest, rest);
        }
        return;
    }
    auto firstHalf = [=] {
        if (count == 1)
            contiguous::copy(dst, src, half);
        else
            contiguous::submatrix(dst, n, src, half, half, count, false);
    };
    auto mirror = [=] {
        if (count == 1)
            contiguous::conjugate_copy(dst + half, src + rest, rest);
        else
            contiguous::conjugate_submatrix(dst + half, n, src + rest, half, rest, count);
    };
    r2c_detail::runCompletionPieces(sideBySide, firstHalf, mirror);
}

}  // namespace ryn_fft
