#include "movement/buffer_rows.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "copy_check.hpp"

namespace {

using namespace ryn_fft::testing;
namespace rows = ryn_fft::buffering::rows;

using u64 = std::uint64_t;

// An element type and a component width: 1 moves whole elements, 2 one component of interleaved
// complex values (T is then the component type).
template <typename T, u64 W>
struct Width {
    using type = T;
    static constexpr u64 w = W;
};
using Widths = ::testing::Types<Width<float, 1>, Width<double, 1>, Width<std::complex<float>, 1>,
                                Width<std::complex<double>, 1>, Width<float, 2>, Width<double, 2>>;

template <typename P>
class BufferRows : public ::testing::Test {};
TYPED_TEST_SUITE(BufferRows, Widths);

// A group of host vectors: `count` vectors of m values (host distance `stride` between the values
// of one vector in the strided form) against buffer rows of rowLen values.
struct RowCase {
    u64 stride, m, rowLen, count;
};

// Truncation, padding, the single-vector paths, the transposing and sub-matrix paths, and groups
// large enough for the parallel forms of the movement operations underneath. The count neighbouring
// vectors of a slab never exceed its stride.
template <typename T>
std::vector<RowCase> row_cases() {
    const u64 big = elems<T>(u64{128} << 10) + 3;  // above every parallel threshold of a row
    const u64 wide = elems<T>(u64{64} << 10) + 5;  // columns enough for a parallel transpose
    return {
        {2, 5, 5, 1},         {3, 7, 10, 1},        {5, 12, 9, 1},      {3, 6, 6, 3},     {7, 6, 11, 4},
        {4, 13, 8, 4},        {9, 3, 3, 9},         {16, 17, 20, 16},   {3, big, big, 1}, {2, big, big + 5, 2},
        {1500, 40, 64, 1500}, {300, 700, 700, 300}, {wide, 4, 6, wide},
    };
}

// Both input steps: the strided one reads value k of vector j at host position k*stride + j, the
// contiguous one at j*m + k (positions count values of the chosen component).
TYPED_TEST(BufferRows, GathersTruncateOrPad) {
    using T = typename TypeParam::type;
    constexpr u64 W = TypeParam::w;
    for (const bool strided : {true, false}) {
        for (const RowCase& c : row_cases<T>()) {
            for (u64 component = 0; component < W; ++component) {
                SCOPED_TRACE(::testing::Message()
                             << (strided ? "strided" : "contiguous") << " stride " << c.stride << " m " << c.m
                             << " rowLen " << c.rowLen << " count " << c.count << " component " << component);
                const auto host = test_values<T>(W * c.m * (strided ? c.stride : c.count) + W);
                const T* src = host.data() + component;
                Destination<T> dst(c.rowLen * c.count);
                for (u64 j = 0; j < c.count; ++j)
                    for (u64 k = 0; k < c.rowLen; ++k)
                        dst.expected()[j * c.rowLen + k] =
                            k < c.m ? src[W * (strided ? k * c.stride + j : j * c.m + k)] : T(0);
                if (strided)
                    rows::gather_strided<W>(dst.actual(), c.rowLen, src, c.stride, c.m, c.count);
                else
                    rows::gather_rows<W>(dst.actual(), c.rowLen, src, c.m, c.count);
                dst.expect_match();
            }
        }
    }
}

TYPED_TEST(BufferRows, StridedScatterWritesOnlyItsPositions) {
    using T = typename TypeParam::type;
    constexpr u64 W = TypeParam::w;
    for (const RowCase& c : row_cases<T>()) {
        const u64 n = c.rowLen;
        for (u64 component = 0; component < W; ++component) {
            SCOPED_TRACE(::testing::Message()
                         << "stride " << c.stride << " n " << n << " count " << c.count << " component " << component);
            const auto src = test_values<T>(n * c.count);
            Destination<T> dst(W * c.stride * n);
            for (u64 j = 0; j < c.count; ++j)
                for (u64 k = 0; k < n; ++k) dst.expected()[component + W * (k * c.stride + j)] = src[j * n + k];
            rows::scatter_strided<W>(dst.actual() + component, c.stride, src.data(), n, c.count);
            dst.expect_match();
        }
    }
}

TYPED_TEST(BufferRows, ContiguousScatterWritesOnlyItsComponent) {
    using T = typename TypeParam::type;
    constexpr u64 W = TypeParam::w;
    for (const RowCase& c : row_cases<T>()) {
        const u64 values = c.rowLen * c.count;
        for (u64 component = 0; component < W; ++component) {
            for (bool stream : {false, true}) {
                if (stream && W != 1) continue;
                SCOPED_TRACE(::testing::Message()
                             << "values " << values << " component " << component << (stream ? " streamed" : ""));
                const auto src = test_values<T>(values);
                Destination<T> dst(W * values);
                for (u64 i = 0; i < values; ++i) dst.expected()[component + W * i] = src[i];
                rows::scatter_rows<W>(dst.actual() + component, src.data(), c.rowLen, c.count, stream);
                ryn_fft::buffering::contiguous::stream_fence();
                dst.expect_match();
            }
        }
    }
}

// A plan that wrote into the host's rows leaves nothing to copy.
TYPED_TEST(BufferRows, ContiguousScatterInPlaceLeavesTheRows) {
    using T = typename TypeParam::type;
    if constexpr (TypeParam::w == 1) {
        auto host = test_values<T>(24);
        const auto before = host;
        rows::scatter_rows<1>(host.data(), host.data(), 6, 4);
        for (std::size_t i = 0; i < host.size(); ++i) EXPECT_TRUE(same_bits(host[i], before[i])) << "value " << i;
    }
}

}  // namespace
