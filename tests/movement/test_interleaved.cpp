#include "movement/interleaved.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "copy_check.hpp"

namespace {

using namespace ryn_fft::testing;
namespace il = ryn_fft::buffering::interleaved;

using i64 = std::int64_t;
using u64 = std::uint64_t;

template <typename T>
class InterleavedSubmatrix : public ::testing::Test {};
TYPED_TEST_SUITE(InterleavedSubmatrix, RealTypes);

struct SubmatrixCase {
    u64 rows, cols, ldDst, ldSrc;  // ldSrc in complex values
};

TYPED_TEST(InterleavedSubmatrix, ExtractsOneComponentAndPads) {
    using T = TypeParam;
    const u64 limit = elems<T>(u64{128} << 10);  // block (and column) size of the parallel forms
    const u64 E = elems<T>(u64{16} << 10);       // elements per column chunk
    const SubmatrixCase cases[] = {
        {3, 4, 5, 3},
        {5, 3, 5, 7},  // rows = ldDst: no padding
        {0, 3, 4, 2},  // padding only
        {4, 0, 4, 4},
        {limit / 8 - 1, 8, limit / 8, limit / 16},  // block of exactly 128 KiB: serial
        {7, 3, limit / 3 + 1, 7},                   // just above: parallel over columns
        {E / 8, 41, E / 4 - 2, E / 4},              // source distance decides: four columns per chunk
        {E / 8, 37, E / 2, E / 8},                  // two columns per chunk
        {limit - 1, 2, limit, limit - 1},           // column gather serial
        {limit, 2, limit + 3, limit},               // column gather parallel, nested in the column loop
    };
    for (const SubmatrixCase& b : cases) {
        for (int component : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "rows " << b.rows << " cols " << b.cols << " ldDst " << b.ldDst
                                              << " ldSrc " << b.ldSrc << " component " << component);
            const auto pairs = test_values<T>(2 * (b.cols * b.ldSrc + b.rows) + 2);
            const T* src = pairs.data() + component;
            Destination<T> dst(b.cols * b.ldDst);
            for (u64 c = 0; c < b.cols; ++c) {
                for (u64 i = 0; i < b.rows; ++i) dst.expected()[c * b.ldDst + i] = src[2 * (c * b.ldSrc + i)];
                for (u64 i = b.rows; i < b.ldDst; ++i) dst.expected()[c * b.ldDst + i] = T(0);
            }
            il::submatrix(dst.actual(), b.ldDst, src, b.ldSrc, b.rows, b.cols);
            dst.expect_match();
        }
    }
}

struct TransposeCase {
    u64 rows, cols;
    i64 ldDst, ldSrc;  // the interleaved side counts complex values
};

// Runs one transposing copy with the interleaved side at the given component and compares
// it, with everything around it, against the plain loop.
template <typename T>
void check_transpose(const TransposeCase& t, bool source_interleaved, int component) {
    SCOPED_TRACE(::testing::Message() << "rows " << t.rows << " cols " << t.cols << " ldDst " << t.ldDst << " ldSrc "
                                      << t.ldSrc << " sourceInterleaved " << source_interleaved << " component "
                                      << component);
    const i64 dES = source_interleaved ? 1 : 2;
    const i64 sES = source_interleaved ? 2 : 1;
    const Span ss = span_of(t.rows, t.ldSrc, t.cols);
    const Span ds = span_of(t.cols, t.ldDst, t.rows);
    const auto values = test_values<T>(static_cast<std::size_t>(sES) * ss.size + 2);
    const T* src = values.data() + sES * ss.lead + (source_interleaved ? component : 0);
    Destination<T> dst(static_cast<std::size_t>(dES) * ds.size + 2);
    const std::size_t dst_origin = dES * ds.lead + (source_interleaved ? 0 : component);
    T* expected = dst.expected() + dst_origin;
    for (u64 r = 0; r < t.rows; ++r)
        for (u64 c = 0; c < t.cols; ++c)
            expected[dES * (static_cast<i64>(c) * t.ldDst + static_cast<i64>(r))] =
                src[sES * (static_cast<i64>(r) * t.ldSrc + static_cast<i64>(c))];
    il::transpose(dst.actual() + dst_origin, t.ldDst, src, t.ldSrc, t.rows, t.cols, source_interleaved);
    dst.expect_match();
}

template <typename T>
class InterleavedTranspose : public ::testing::Test {};
TYPED_TEST_SUITE(InterleavedTranspose, RealTypes);

TYPED_TEST(InterleavedTranspose, MatchesTheLoopInEveryForm) {
    using T = TypeParam;
    const u64 F = elems<T>(u64{64} << 10);
    const u64 H = elems<T>(u64{128} << 10);
    const i64 iF = static_cast<i64>(F), iH = static_cast<i64>(H);
    // Column counts 4/5 and 8/9 switch between the narrow and the wide form (source and
    // destination interleaved); the block sizes F and H are the serial limits.
    const TransposeCase cases[] = {
        {0, 3, 4, 3},
        {3, 0, 3, 1},
        {1, 1, 1, 1},
        {1024, 4, 1024, 4},
        {1024, 5, 1030, 5},
        {1023, 8, 1023, 8},
        {1021, 9, 1024, 11},
        {F / 4 - 1, 4, iF / 4, 4},      // narrow, just below its serial limit
        {F / 4, 4, iF / 4, 4},          // narrow, parallel from exactly F
        {F / 4 + 3, 3, iF / 4 + 3, 3},  // narrow, partial last chunk
        {F / 16 - 1, 16, iF / 16, 16},  // wide, serial both ways
        {H / 16 - 1, 16, iH / 16, 16},  // wide: serial with the source interleaved only
        {H / 16, 16, iH / 16, 16},      // wide, parallel both ways
        {2048, 100, 2048, 100},         // wide, one chunk holds every destination row
        {F, 9, iF, 1},                  // long destination rows: scatter (parallel)
        {F, 9, iF + 2, 9},              // long rows, no unit step on either side
        {H, 9, iH, 9},                  // long rows: gather (parallel) with the source interleaved
        {6, 10, -7, 12},                // destination rows written backwards
        {300, 3, -300, -4},
    };
    for (const TransposeCase& t : cases)
        for (bool source_interleaved : {true, false})
            for (int component : {0, 1}) check_transpose<T>(t, source_interleaved, component);
}

// A real and an imaginary pass into the same interleaved array fill every T of it.
TYPED_TEST(InterleavedTranspose, TwoPassesFillEveryValue) {
    using T = TypeParam;
    const u64 rows = 37, cols = 12;
    const auto re = test_values<T>(rows * cols);
    const auto im = test_values<T>(rows * cols, 1000);
    std::vector<T> out(2 * rows * cols, sentinel<T>());
    il::transpose(out.data(), rows, re.data(), cols, rows, cols, false);
    il::transpose(out.data() + 1, rows, im.data(), cols, rows, cols, false);
    for (u64 r = 0; r < rows; ++r) {
        for (u64 c = 0; c < cols; ++c) {
            EXPECT_TRUE(same_bits(out[2 * (c * rows + r)], re[r * cols + c]));
            EXPECT_TRUE(same_bits(out[2 * (c * rows + r) + 1], im[r * cols + c]));
        }
    }
}

}  // namespace
