// dctIIND and idctIIND on column-major arrays of real and complex values, against a separable
// long-double DCT-II / DCT-III.

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "dct_nd_call.hpp"
#include "driver_test_util.hpp"
#include "reference_dct.hpp"

namespace {

using namespace ryn_test;

using Dims = std::vector<u64>;

// Product of the lengths. An empty list gives 1, the empty product, and one zero length makes the
// whole total 0.
u64 totalOf(const Dims& dims) {
    u64 total = 1;
    for (u64 d : dims) total *= d;
    return total;
}

// Label for SCOPED_TRACE: {5, 5} with the flag set gives "dims 5 5, orthonormal".
std::string describe(const Dims& dims, bool orthonormal) {
    std::string s = "dims";
    for (u64 d : dims) s += " " + std::to_string(d);
    return s + (orthonormal ? ", orthonormal" : ", unscaled");
}

// Lifts the values to the reference's wide type one by one, since closeTo and referenceDctND take
// wide vectors.
template <typename V>
std::vector<Wide<V>> widened(const std::vector<V>& x) {
    std::vector<Wide<V>> w(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) w[i] = widen(x[i]);
    return w;
}

// Lengths of 1 stand alone, first, in the middle and in every position; the other lengths mix odd,
// even and powers of two. The largest array has 33 * 20 = 660 values, which keeps the long-double
// reference affordable.
const Dims kShapes[] = {
    {8},       {1},        {2},       {5, 5},   {3, 1, 4}, {1, 7}, {4, 3, 2, 2}, {6, 5},
    {2, 9, 3}, {16, 1, 5}, {1, 1, 1}, {33, 20}, {7, 4, 6}, {4, 9}, {130, 3},
};

// The fixture holds no state; it only carries the value type, so each test below runs once for
// every entry of ValueTypes.
template <typename V>
class DctNDTest : public ::testing::Test {};
using ValueTypes = ::testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(DctNDTest, ValueTypes);

TYPED_TEST(DctNDTest, MatchesSeparableReference) {
    using V = TypeParam;
    // Advances with every combination, so the 15 shapes times 4 flag settings draw from seeds 1 to
    // 60 and no two share one.
    unsigned seed = 1;
    for (const Dims& dims : kShapes)
        for (bool orthonormal : {false, true})
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(describe(dims, orthonormal) + (inverse ? ", idctIIND" : ", dctIIND"));
                const u64 total = totalOf(dims);
                HostArray<V> in(total);
                in.assign(randomValues<V>(total, seed++));
                // Taken before the call: the reference, the check for a written input and the
                // in-place run all start from this copy, so a transform that changed its input
                // could not change the expected values too.
                const std::vector<V> inCopy = in.values();
                HostArray<V> out(total);
                dctND(inverse, in.data(), out.data(), dims, orthonormal);
                EXPECT_TRUE(closeTo(out.data(), referenceDctND(widened(inCopy), dims, inverse, orthonormal), total));
                EXPECT_TRUE(out.guardsIntact()) << "written outside the output";
                EXPECT_TRUE(sameBits(inCopy, in.data())) << "the input was written";
                EXPECT_TRUE(in.guardsIntact());

                // In place: the same values as from a separate input.
                HostArray<V> inPlace(total);
                inPlace.assign(inCopy);
                dctND(inverse, inPlace.data(), inPlace.data(), dims, orthonormal);
                // Compared bit for bit with the separate-output result, not within a tolerance:
                // aliasing input and output must not change even the rounding.
                EXPECT_TRUE(sameBits(out.values(), inPlace.data())) << "in place differs";
                EXPECT_TRUE(inPlace.guardsIntact());
            }
}

// idctIIND undoes dctIIND with the same flag; the orthonormal pair also keeps the 2-norm.
TYPED_TEST(DctNDTest, InverseUndoesForward) {
    using V = TypeParam;
    const Dims shapes[] = {{8}, {5, 5}, {1, 6, 1}, {12, 7, 3}, {64, 48}, {3, 4, 5, 2}};
    unsigned seed = 50;
    for (const Dims& dims : shapes)
        for (bool orthonormal : {false, true}) {
            SCOPED_TRACE(describe(dims, orthonormal));
            const u64 total = totalOf(dims);
            const auto x = randomValues<V>(total, seed++);
            std::vector<V> spectrum(total), back(total);
            ryn_fft::dctIIND<V>(x.data(), spectrum.data(), dims.data(), dims.size(), orthonormal);
            ryn_fft::idctIIND<V>(spectrum.data(), back.data(), dims.data(), dims.size(), orthonormal);
            EXPECT_TRUE(closeTo(back.data(), widened(x), total));
            // Only the orthonormal pair keeps the norm. Unscaled, a single value 3 becomes 6, and
            // its energy goes from 9 to 36.
            if (!orthonormal) continue;
            long double energyIn = 0, energyOut = 0;
            for (u64 i = 0; i < total; ++i) {
                // std::norm is the squared magnitude, so the sums are squared 2-norms, for real
                // and complex values alike.
                energyIn += std::norm(widen(x[i]));
                energyOut += std::norm(widen(spectrum[i]));
            }
            // The ratio is checked instead of the difference, so the bound doesn't depend on the
            // size of the data. The tolerance comes from the real type beneath V, as V may be
            // complex.
            EXPECT_NEAR(static_cast<double>(energyOut / energyIn), 1.0,
                        static_cast<double>(tolerance<typename RealOf<V>::type>(total)));
        }
}

// No dimensions, or an empty one: nothing is read or written.
TYPED_TEST(DctNDTest, EmptyShapesWriteNothing) {
    using V = TypeParam;
    // The zero stands first, in the middle and last. With {4, 0, 3}, code that skipped the zero
    // would write 4 * 3 = 12 values, just filling the output, and untouched() would show it.
    const Dims shapes[] = {{0}, {4, 0, 3}, {3, 0}, {0, 1000000}};
    HostArray<V> in(12);
    in.assign(randomValues<V>(12, 3));
    const std::vector<V> inCopy = in.values();
    for (bool orthonormal : {false, true})
        for (bool inverse : {false, true}) {
            for (const Dims& dims : shapes) {
                SCOPED_TRACE(describe(dims, orthonormal));
                HostArray<V> out(12);
                dctND(inverse, in.data(), out.data(), dims, orthonormal);
                EXPECT_TRUE(out.untouched());
            }
            // The pointer is valid and names a length of 5, but the count passed is 0, so that
            // length must not be used. No dimensions must also not be taken as an empty product of
            // 1, which would transform one value.
            const Dims five{5};
            HostArray<V> out(12);
            dctND(inverse, in.data(), out.data(), five.data(), 0, orthonormal);
            EXPECT_TRUE(out.untouched()) << "ndims 0 wrote";
            EXPECT_TRUE(sameBits(inCopy, in.data()));
        }
}

// A dimension of length 1 is transformed too: unscaled, dctIIND doubles and idctIIND halves;
// orthonormal, both leave the value as it is.
TYPED_TEST(DctNDTest, LengthOneDimensions) {
    using V = TypeParam;
    // Two dimensions, so each factor applies twice: forward 3 * 2 * 2 = 12, inverse 3 / 2 / 2 =
    // 0.75. These values are exact in float as well, which allows EXPECT_EQ.
    const Dims dims{1, 1};
    const V x = V(3);
    V y{};
    ryn_fft::dctIIND<V>(&x, &y, dims.data(), 2, false);
    EXPECT_EQ(y, V(12));
    // Reads x again, not the 12 just computed, so this checks the inverse's own scale and not a
    // round trip.
    ryn_fft::idctIIND<V>(&x, &y, dims.data(), 2, false);
    EXPECT_EQ(y, V(0.75));
    ryn_fft::dctIIND<V>(&x, &y, dims.data(), 2, true);
    EXPECT_EQ(y, x);
    ryn_fft::idctIIND<V>(&x, &y, dims.data(), 2, true);
    EXPECT_EQ(y, x);
}

// Complex data: the transform of the real parts plus i times the transform of the imaginary parts.
template <typename C>
class DctNDComplexTest : public ::testing::Test {};
using ComplexTypes = ::testing::Types<std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(DctNDComplexTest, ComplexTypes);

// Transforms the complex array once and its two parts as separate real arrays, then joins the real
// results. This ties the complex instantiation to the real one without using the reference.
TYPED_TEST(DctNDComplexTest, PartsTransformApart) {
    using C = TypeParam;
    using R = typename C::value_type;
    const Dims shapes[] = {{9}, {5, 5}, {6, 1, 7}};
    unsigned seed = 70;
    for (const Dims& dims : shapes)
        for (bool orthonormal : {false, true})
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(describe(dims, orthonormal) + (inverse ? ", idctIIND" : ", dctIIND"));
                const u64 total = totalOf(dims);
                const auto z = randomValues<C>(total, seed++);
                std::vector<R> re(total), im(total), reOut(total), imOut(total);
                for (u64 i = 0; i < total; ++i) {
                    re[i] = z[i].real();
                    im[i] = z[i].imag();
                }
                std::vector<C> zOut(total);
                dctND(inverse, z.data(), zOut.data(), dims, orthonormal);
                dctND(inverse, re.data(), reOut.data(), dims, orthonormal);
                dctND(inverse, im.data(), imOut.data(), dims, orthonormal);
                std::vector<cld> expected(total);
                for (u64 i = 0; i < total; ++i) expected[i] = cld(reOut[i], imOut[i]);
                // closeTo and not sameBits: the complex and the real code may round differently.
                EXPECT_TRUE(closeTo(zOut.data(), expected, total));
            }
}

}  // namespace
