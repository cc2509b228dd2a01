// Completion of real-to-complex spectra by conjugate symmetry, against plain loops, bit for bit
// (a mirrored imaginary +0 becomes -0).

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "fft_test_util.hpp"
#include "fourier/hermitian.hpp"
#include "fourier/r2c_completion.hpp"

namespace {

using namespace ryn_test;

// The minus sign is applied to the imaginary part itself because negation flips the sign bit even
// of a zero. Computing 0 - z.imag() would give +0 for +0, and the byte comparison in sameArray
// would report a difference.
template <typename C>
C conjRef(const C& z) {
    return C(z.real(), -z.imag());
}

// Random values; every third has an imaginary part of +0.
template <typename C>
std::vector<C> spectrumValues(u64 count, unsigned seed) {
    auto v = randomValues<C>(count, seed);
    // Plants zeros on purpose: +0 and -0 are equal as numbers, so only a bytewise check on such
    // values can tell whether a mirrored zero had its sign flipped.
    for (u64 i = 0; i < count; i += 3) v[i] = C(v[i].real(), 0);
    return v;
}

// The expected image of an array before anything is written to it. Slots that completeRef leaves
// alone keep these bytes, so a test using this also checks that the gaps in the destination stay
// untouched.
template <typename C>
std::vector<C> sentinels(u64 count) {
    std::vector<C> v(count);
    std::memset(static_cast<void*>(v.data()), kSentinelByte, count * sizeof(C));
    return v;
}

// The guards come first, since a write outside the array matters even when all values agree.
// Elements are then compared as bytes, which separates -0 from +0. The length is taken from
// expected, so got must hold at least that many values.
template <typename C>
::testing::AssertionResult sameArray(const HostArray<C>& got, const std::vector<C>& expected) {
    if (!got.guardsIntact()) return ::testing::AssertionFailure() << "written outside the destination";
    for (u64 i = 0; i < expected.size(); ++i)
        if (std::memcmp(&got.data()[i], &expected[i], sizeof(C)) != 0)
            return ::testing::AssertionFailure()
                   << "differs at " << i << ": got " << got.data()[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

// count half spectra, rows n/2+1 apart in src, as full spectra in a layout where value k of transform
// j is at dst[k * kStep + j * jStep].
template <typename C>
void completeRef(const std::vector<C>& src, u64 n, u64 count, u64 kStep, u64 jStep, std::vector<C>& dst) {
    const u64 half = n / 2 + 1;
    for (u64 j = 0; j < count; ++j)
        for (u64 k = 0; k < n; ++k) {
            // With n = 5 half is 3, so k = 3 and 4 take the conjugates of values 2 and 1. With n =
            // 4 half is also 3: k = 2 is copied as it stands and only k = 3 is mirrored, from
            // value 1. Value 0 is never a mirror source.
            const C v = k < half ? src[j * half + k] : conjRef(src[j * half + (n - k)]);
            dst[k * kStep + j * jStep] = v;
        }
}

template <typename C>
class CompletionTest : public ::testing::Test {};
using Complexes = ::testing::Types<std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(CompletionTest, Complexes);

// Here n is the length of the full spectrum; the source rows hold n/2+1 values.
struct Shape {
    u64 n, count;
};

// The small lengths include 1 and 2, where the half spectrum is already the whole and nothing is
// mirrored. The large ones use n = 2 * (half - 1), so that n/2+1 gives back half: for 8-byte
// values and 64 KiB, halves of 8191 and 8192 come from n = 16380 and 16382.
template <typename C>
std::vector<Shape> shapes() {
    std::vector<Shape> s;
    for (u64 n : {1, 2, 3, 4, 5, 8, 14, 15, 16, 17, 33})
        for (u64 count : {1, 2, 3, 5}) s.push_back({n, count});
    // Halves just below and at the sizes where the two pieces run side by side (64 KiB of values in
    // the strided layout, 128 KiB in the contiguous one).
    for (u64 bytes : {u64{64} << 10, u64{128} << 10})
        for (u64 half : {bytes / sizeof(C) - 1, bytes / sizeof(C)})
            for (u64 count : {1, 2}) s.push_back({2 * (half - 1), count});
    return s;
}

TYPED_TEST(CompletionTest, StridedLayout) {
    using C = TypeParam;
    unsigned seed = 1;
    for (const Shape& s : shapes<C>()) {
        // The wider stride leaves two slots after each group of count values, which must still
        // hold the sentinel afterwards.
        for (u64 stride : {s.count, s.count + 2}) {
            SCOPED_TRACE("n " + std::to_string(s.n) + " count " + std::to_string(s.count) + " stride " +
                         std::to_string(stride));
            const auto src = spectrumValues<C>(s.count * (s.n / 2 + 1), seed++);
            HostArray<C> dst(s.n * stride);
            auto expected = sentinels<C>(s.n * stride);
            completeRef(src, s.n, s.count, stride, 1, expected);
            ryn_fft::copyFromOutputBuffer(src.data(), stride, s.n, s.count, dst.data(), ryn_fft::r2cTag{});
            EXPECT_TRUE(sameArray(dst, expected));
        }
    }
}

TYPED_TEST(CompletionTest, ContiguousLayout) {
    using C = TypeParam;
    unsigned seed = 1000;
    for (const Shape& s : shapes<C>()) {
        SCOPED_TRACE("n " + std::to_string(s.n) + " count " + std::to_string(s.count));
        const u64 half = s.n / 2 + 1;
        const auto src = spectrumValues<C>(s.count * half, seed++);
        std::vector<C> expected(s.n * s.count);
        completeRef(src, s.n, s.count, 1, s.n, expected);

        HostArray<C> dst(s.n * s.count);
        ryn_fft::copyFromOutputBuffer(src.data(), s.n, s.count, dst.data(), ryn_fft::r2cTag{});
        EXPECT_TRUE(sameArray(dst, expected)) << "from a separate buffer";

        // In place: the plan wrote the half spectra compactly at the start of the host's rows.
        HostArray<C> inPlace(s.n * s.count);
        // Source and destination overlap here. With n = 8 and count = 2 the second half spectrum
        // lies at 5 to 9, while completing row 0 writes 5 to 7, so the second one must be read or
        // moved before that.
        std::copy(src.begin(), src.end(), inPlace.data());
        ryn_fft::copyFromOutputBuffer(inPlace.data(), s.n, s.count, inPlace.data(), ryn_fft::r2cTag{});
        EXPECT_TRUE(sameArray(inPlace, expected)) << "in place";
    }
}

// ---------------------------------------------------------------------------------------------
// The completion of the interleaved transforms, rows n apart, in place.

TYPED_TEST(CompletionTest, ReverseConjugateCopy) {
    using C = TypeParam;
    const auto src = spectrumValues<C>(12, 5);
    for (u64 begin : {0, 3, 7})
        for (u64 end : {0, 5, 7, 11}) {
            SCOPED_TRACE("begin " + std::to_string(begin) + " end " + std::to_string(end));
            HostArray<C> dst(12);
            auto expected = sentinels<C>(12);
            // For begin 3 and end 5 this expects the conjugates of src[2] and src[1] at dst[0] and
            // dst[1]. When begin is not below end, nothing may be written.
            for (u64 k = begin; k < end; ++k) expected[k - begin] = conjRef(src[end - k]);
            ryn_fft::reverseConjugateCopy(dst.data(), src.data(), begin, end);
            EXPECT_TRUE(sameArray(dst, expected));
        }
}

TYPED_TEST(CompletionTest, HermitianRows) {
    using C = TypeParam;
    unsigned seed = 2000;
    for (u64 n : {1, 2, 3, 4, 8, 9, 30})
        for (u64 m : {1, 2, 5}) {
            SCOPED_TRACE("n " + std::to_string(n) + " m " + std::to_string(m));
            const auto values = spectrumValues<C>(n * m, seed++);
            // Starting from the input demands that the first n/2+1 values of each row come through
            // unchanged, while the random values above them are replaced.
            auto expected = values;
            for (u64 r = 0; r < m; ++r)
                for (u64 k = n / 2 + 1; k < n; ++k) expected[r * n + k] = conjRef(values[r * n + n - k]);
            HostArray<C> out(n * m);
            out.assign(values);
            ryn_fft::completeHermitianRows(out.data(), n, m);
            EXPECT_TRUE(sameArray(out, expected));
        }
}

// X[r][k] = conj(X[(m - r) % m][n - k]) for the upper half of every row.
TYPED_TEST(CompletionTest, Hermitian2D) {
    using C = TypeParam;
    unsigned seed = 3000;
    for (u64 n : {1, 2, 3, 4, 7, 8})
        for (u64 m : {1, 2, 3, 4}) {
            SCOPED_TRACE("n " + std::to_string(n) + " m " + std::to_string(m));
            const auto values = spectrumValues<C>(n * m, seed++);
            auto expected = values;
            // The modulo makes row 0 its own mirror instead of reaching row m. With n = 4 and m =
            // 3, row 1 at k = 3 takes the conjugate of row 2 at k = 1.
            for (u64 r = 0; r < m; ++r)
                for (u64 k = n / 2 + 1; k < n; ++k) expected[r * n + k] = conjRef(values[((m - r) % m) * n + n - k]);
            HostArray<C> out(n * m);
            out.assign(values);
            ryn_fft::completeHermitian2D(out.data(), n, m);
            EXPECT_TRUE(sameArray(out, expected));
        }
}

}  // namespace
