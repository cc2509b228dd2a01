/*
 * Checks the contiguous copy, conjugate copy, streamed copy and sub-matrix routines element by
 * element against plain loops. The copy tests fill a source with test_values, write the reference
 * result into dst.expected(), run the routine on dst.actual() and let expect_match() compare the
 * two. Element counts are derived from the byte sizes of the parallel threshold and chunk, so the
 * same tests reach both sides of these limits for each element type. The conjugating routines take
 * a pointer to the last source element and walk backwards, which decides how their sources are
 * sized.
 */
#include "movement/contiguous.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "copy_check.hpp"

namespace {

using namespace ryn_fft::testing;
namespace bf = ryn_fft::buffering;
namespace ct = ryn_fft::buffering::contiguous;

// Conjugation works on bits: only the sign of the imaginary part changes, for zeros, infinities
// and NaNs alike.
template <typename T>
class ConjugateOp : public ::testing::Test {};
TYPED_TEST_SUITE(ConjugateOp, ComplexTypes);

TYPED_TEST(ConjugateOp, FlipsOnlyTheImaginarySignBit) {
    using T = TypeParam;
    using R = typename T::value_type;
    using Bits = std::conditional_t<sizeof(R) == 4, std::uint32_t, std::uint64_t>;
    // The top bit of the word, for float 1 << 31 = 0x80000000.
    const Bits sign = Bits{1} << (8 * sizeof(Bits) - 1);
    const R inf = std::numeric_limits<R>::infinity();
    R payload_nan;
    // For float this is 0x7fffffff ^ 0x2345 = 0x7fffdcba: the exponent stays all ones and the top
    // mantissa bit stays set, so the value remains a quiet NaN while its low bits form a
    // recognisable pattern.
    const Bits nan_bits = (~Bits{0} >> 1) ^ Bits { 0x2345 };  // quiet NaN with a payload
    std::memcpy(&payload_nan, &nan_bits, sizeof nan_bits);

    const T inputs[] = {T(1, 0), T(2, -3), T(-0.0, -0.0), T(5, inf), T(payload_nan, payload_nan)};
    for (const T& z : inputs) {
        // Starts from a value that matches none of the inputs, so a part that conjugate fails to
        // write shows up.
        T out(7, 7);
        bf::conjugate<T>(out, z);
        // std::complex is laid out as two consecutive reals, real part first, so its bytes can be
        // copied into an array of two.
        R parts_in[2], parts_out[2];
        std::memcpy(parts_in, &z, sizeof z);
        std::memcpy(parts_out, &out, sizeof out);
        Bits re_in, re_out, im_in, im_out;
        std::memcpy(&re_in, &parts_in[0], sizeof(R));
        std::memcpy(&re_out, &parts_out[0], sizeof(R));
        std::memcpy(&im_in, &parts_in[1], sizeof(R));
        std::memcpy(&im_out, &parts_out[1], sizeof(R));
        // Compared as integers, because a NaN is unequal to itself and -0.0 equals 0.0 as
        // floating-point values.
        EXPECT_EQ(re_out, re_in);
        EXPECT_EQ(im_out, im_in ^ sign);
    }
    T out;
    bf::conjugate<T>(out, T(1, 0));
    // The result is -0.0, which == cannot tell from 0.0, hence the signbit check.
    EXPECT_TRUE(std::signbit(out.imag()));
    bf::conjugate<T>(out, T(2, -3));
    EXPECT_EQ(out, T(2, 3));
}

template <typename T>
class ContiguousCopy : public ::testing::Test {
protected:
    // 1 MiB in elements, for std::complex<float> 1048576 / 8 = 131072; the dispatcher is tested
    // around this count.
    static constexpr std::uint64_t parallel_from = elems<T>(std::uint64_t{1} << 20);
    // One 256 KiB chunk in elements, a quarter of parallel_from.
    static constexpr std::uint64_t step = elems<T>(std::uint64_t{256} << 10);

    using Fn = void (*)(T*, const T*, std::uint64_t);

    // Copies count values with fn and compares with the plain loop.
    static void check_copy(Fn fn, std::uint64_t count) {
        SCOPED_TRACE(::testing::Message() << "count " << count);
        const auto src = test_values<T>(count);
        Destination<T> dst(count);
        for (std::uint64_t i = 0; i < count; ++i) dst.expected()[i] = src[i];
        fn(dst.actual(), src.data(), count);
        dst.expect_match();
    }
};
TYPED_TEST_SUITE(ContiguousCopy, AllTypes);

TYPED_TEST(ContiguousCopy, DispatcherOnBothSidesOfTheThreshold) {
    using T = TypeParam;
    const std::uint64_t p = TestFixture::parallel_from;
    // The last count exceeds the threshold by one chunk and 5 elements, so it is not a whole
    // number of chunks.
    for (std::uint64_t count :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{37}, p - 1, p, p + TestFixture::step + 5})
        TestFixture::check_copy(&ct::copy<T>, count);
}

TYPED_TEST(ContiguousCopy, ParallelEntryWithPartialLastChunk) {
    using T = TypeParam;
    const std::uint64_t s = TestFixture::step;
    // Calls the parallel form directly, with counts far below the dispatcher's threshold too. 3 *
    // s + 7 makes three full chunks and a remainder of 7, and s - 1 stays just short of one chunk.
    for (std::uint64_t count : {std::uint64_t{0}, std::uint64_t{1}, s - 1, s, s + 1, 3 * s + 7})
        TestFixture::check_copy(&ct::tbb_copy<T>, count);
    for (std::uint64_t count : {std::uint64_t{0}, std::uint64_t{5}, s + 1})
        TestFixture::check_copy(&ct::serial_copy<T>, count);
}

// The streamed copies store whole 16-byte blocks only at 16-byte aligned addresses: f runs for every
// start of the destination relative to that alignment, a source off it, and counts around a block.
template <typename T, typename F>
void for_each_stream_shape(const F& f) {
    // The shift counts elements: float runs from 0 to 4, where 4 elements are 16 bytes and bring
    // back the alignment of shift 0; std::complex<double> runs from 0 to 1.
    for (std::uint64_t dstShift = 0; dstShift <= 16 / sizeof(T); ++dstShift)
        for (std::uint64_t srcShift : {0, 1})
            for (std::uint64_t count : {0, 1, 2, 3, 7, 64, 1001}) {
                SCOPED_TRACE(::testing::Message() << "destination shift " << dstShift << ", source shift " << srcShift
                                                  << ", count " << count);
                f(dstShift, srcShift, count);
            }
}

TYPED_TEST(ContiguousCopy, StreamedCopyFromEveryAlignment) {
    using T = TypeParam;
    for_each_stream_shape<T>([](std::uint64_t dstShift, std::uint64_t srcShift, std::uint64_t count) {
        // One spare element keeps the read inside the source when srcShift is 1.
        const auto src = test_values<T>(count + 1);
        Destination<T> dst(count + dstShift);
        // The first dstShift elements are left out of the reference loop, so a store ahead of the
        // requested start is a mismatch.
        for (std::uint64_t i = 0; i < count; ++i) dst.expected()[dstShift + i] = src[srcShift + i];
        ct::stream_copy(dst.actual() + dstShift, src.data() + srcShift, count);
        ct::stream_fence();
        dst.expect_match();
    });
}

// Inherits the threshold and chunk size. Fn is declared again because names from a base class that
// depends on T are not found by plain lookup.
template <typename T>
class ContiguousConjugateCopy : public ContiguousCopy<T> {
protected:
    using Fn = void (*)(T*, const T*, std::uint64_t);

    // The source is read backwards from its last element.
    static void check_reversed(Fn fn, std::uint64_t count) {
        SCOPED_TRACE(::testing::Message() << "count " << count);
        const auto src = test_values<T>(count + 1);
        const T* last = src.data() + count;  // one extra value so count = 0 has a valid pointer
        Destination<T> dst(count);
        // For count = 3 this reads src[3], src[2], src[1]; src[0] is never part of the result.
        for (std::uint64_t i = 0; i < count; ++i) dst.expected()[i] = conj_ref(*(last - i));
        fn(dst.actual(), last, count);
        dst.expect_match();
    }
};
TYPED_TEST_SUITE(ContiguousConjugateCopy, ComplexTypes);

TYPED_TEST(ContiguousConjugateCopy, ReadsBackwardsAndConjugates) {
    using T = TypeParam;
    const std::uint64_t p = TestFixture::parallel_from;
    const std::uint64_t s = TestFixture::step;
    for (std::uint64_t count : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{11}, p - 1, p})
        TestFixture::check_reversed(&ct::conjugate_copy<T>, count);
    for (std::uint64_t count : {std::uint64_t{1}, s, s + 1, 2 * s + 3})
        TestFixture::check_reversed(&ct::tbb_conjugate_copy<T>, count);
    // Both serial forms take the same arguments as the parallel one, including the pointer to the
    // last element.
    TestFixture::check_reversed(&ct::serial_conjugate_copy<T>, 9);
    TestFixture::check_reversed(&ct::serial_reversed_conjugate_copy<T>, 9);
}

TYPED_TEST(ContiguousConjugateCopy, StreamedFormFromEveryAlignment) {
    using T = TypeParam;
    for_each_stream_shape<T>([](std::uint64_t dstShift, std::uint64_t srcShift, std::uint64_t count) {
        // The highest index read is srcShift + count, at most count + 1, which needs count + 2
        // elements.
        const auto src = test_values<T>(count + 2);
        const T* last = src.data() + srcShift + count;
        Destination<T> dst(count + dstShift);
        for (std::uint64_t i = 0; i < count; ++i) dst.expected()[dstShift + i] = conj_ref(*(last - i));
        ct::stream_conjugate_copy(dst.actual() + dstShift, last, count);
        ct::stream_fence();
        dst.expect_match();
    });
}

// A column-major block: ldDst and ldSrc are the distances between the starts of neighbouring
// columns. ldDst is at least rows, so destination columns never overlap; ldSrc may be smaller, as
// the source is only read.
struct BlockCase {
    std::uint64_t rows, cols, ldDst, ldSrc;
};

// Cases around the serial/parallel decisions of a sub-matrix copy, for elements of T: P is the
// 1 MiB threshold in elements, S the 256 KiB chunk.
template <typename T>
std::vector<BlockCase> block_cases() {
    const std::uint64_t P = elems<T>(std::uint64_t{1} << 20);
    // S is P / 4, so a column distance of P / 8 fits twice into a chunk and P / 8 + 1 only once,
    // which separates the two-column cases from the one-column ones.
    const std::uint64_t S = elems<T>(std::uint64_t{256} << 10);
    return {
        {3, 4, 5, 3},                          // small, padded destination
        {6, 3, 6, 9},                          // no padding, wider source
        {0, 3, 4, 2},                          // nothing copied, only padding
        {5, 0, 8, 8},                          // no columns
        {P / 8 - 3, 8, P / 8, P / 8},          // block of exactly 1 MiB: serial
        {P / 8 - 3, 8, P / 8 + 1, 17},         // one column more: divided, one column per chunk
        {P / 8 - 3, 9, P / 8, 17},             // divided, two columns per chunk
        {S / 2 - 1, 9, S / 2 + 1, S / 2 - 1},  // one column per chunk
        {S / 3, 7, S / 3 + 2, S - 1},          // wider source decides the chunk size
        {P, 2, P + 3, P},                      // each column copied in parallel, nested
        {P - 1, 2, P, P - 1},                  // column just below its own threshold
    };
}

template <typename T>
class ContiguousSubmatrix : public ::testing::Test {};
TYPED_TEST_SUITE(ContiguousSubmatrix, AllTypes);

TYPED_TEST(ContiguousSubmatrix, CopiesColumnsWithAndWithoutZeroFill) {
    using T = TypeParam;
    for (const BlockCase& b : block_cases<T>()) {
        for (bool zero_fill : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "rows " << b.rows << " cols " << b.cols << " ldDst " << b.ldDst
                                              << " ldSrc " << b.ldSrc << " zeroFill " << zero_fill);
            // The last element read is (cols - 1) * ldSrc + rows - 1. Adding rows to cols * ldSrc
            // covers it even where ldSrc is 17 and rows is far larger, so that source columns
            // overlap.
            const auto src = test_values<T>(b.cols * b.ldSrc + b.rows + 1);
            Destination<T> dst(b.cols * b.ldDst);
            for (std::uint64_t c = 0; c < b.cols; ++c) {
                for (std::uint64_t r = 0; r < b.rows; ++r) dst.expected()[c * b.ldDst + r] = src[c * b.ldSrc + r];
                // Without zero_fill the loop does not run, and the padding from rows to ldDst must
                // keep its initial contents. With rows = 0 and zero_fill the whole column is
                // expected to be zero.
                for (std::uint64_t r = b.rows; zero_fill && r < b.ldDst; ++r) dst.expected()[c * b.ldDst + r] = T{};
            }
            ct::submatrix(dst.actual(), b.ldDst, src.data(), b.ldSrc, b.rows, b.cols, zero_fill);
            dst.expect_match();
        }
    }
}

template <typename T>
class ContiguousConjugateSubmatrix : public ::testing::Test {};
TYPED_TEST_SUITE(ContiguousConjugateSubmatrix, ComplexTypes);

TYPED_TEST(ContiguousConjugateSubmatrix, ReadsEachColumnBackwards) {
    using T = TypeParam;
    for (const BlockCase& b : block_cases<T>()) {
        SCOPED_TRACE(::testing::Message()
                     << "rows " << b.rows << " cols " << b.cols << " ldDst " << b.ldDst << " ldSrc " << b.ldSrc);
        // Column c is read from src + c*ldSrc down to rows - 1 values before it.
        const std::uint64_t lead = b.rows > 0 ? b.rows - 1 : 0;
        // Column 0 reaches back rows - 1 elements before src, so that many come first: with rows =
        // 3, src is values + 2 and the column reads values[2], values[1], values[0]. The extra
        // element keeps src valid when there are no columns.
        const auto values = test_values<T>(lead + b.cols * b.ldSrc + 1);
        const T* src = values.data() + lead;
        Destination<T> dst(b.cols * b.ldDst);
        // The index is computed in signed arithmetic because it goes negative in the first column:
        // c = 0, r = 1 gives -1, which would wrap to a huge value if unsigned.
        for (std::uint64_t c = 0; c < b.cols; ++c)
            for (std::uint64_t r = 0; r < b.rows; ++r)
                dst.expected()[c * b.ldDst + r] =
                    conj_ref(src[static_cast<std::int64_t>(c * b.ldSrc) - static_cast<std::int64_t>(r)]);
        // There is no zero-fill option here, so padding below each column is expected to stay
        // untouched.
        ct::conjugate_submatrix(dst.actual(), b.ldDst, src, b.ldSrc, b.rows, b.cols);
        dst.expect_match();
    }
}

}  // namespace
