// The division of direction 1 and the inverse pairs of kinds: (1, 2) and (5, 6) both ways, and 0, 3,
// 4 and 7 each with itself.

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "dcst_test_util.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

// The fixture is empty: it only gives the typed suite a class to instantiate, once per kind and
// precision.
template <typename K>
class DcstDivisionTest : public ::testing::Test {};
TYPED_TEST_SUITE(DcstDivisionTest, AllDcstKinds, DcstKindNames);

// Direction 1 divides every value, real and imaginary, by FFTW's logical size: for n = 8 that is 14
// for DCT-I, 18 for DST-I and 16 for the others. The large batches divide in parallel.
TYPED_TEST(DcstDivisionTest, DirectionOneDividesByLogicalSize) {
    using K = TypeParam;
    using T = typename K::Real;
    using C = std::complex<T>;
    // FFTW's logical size is 2(n - 1) for kind 0, 2(n + 1) for kind 4 and 2n otherwise. The
    // constants are worked out for n = 8, so every batch below must keep n at 8.
    const long double divisor = K::kind == 0 ? 14 : K::kind == 4 ? 18 : 16;
    const Call batches[] = {{8, 1, 6, 4, 1}, {8, 3, 6, 4, 1}, {8, 1, 1300, 4, 4}, {8, 2, 1200, 4, 1}};
    unsigned seed = 20;
    for (const Call& b : batches) {
        SCOPED_TRACE(describe(b));
        const u64 size = b.n * b.howmany;
        const auto x = randomValues<C>(size, seed++);
        std::vector<C> plain(size), divided(size);
        const fftwContext ctx = makeContext(b.threads, b.chunk);
        // The two calls differ in direction alone, so the undivided output serves as the reference
        // and the comparison isolates the scale factor.
        callDcst<K>(ctx, nullptr, x.data(), plain.data(), b.stride, b.n, b.n, b.howmany, -1);
        callDcst<K>(ctx, nullptr, x.data(), divided.data(), b.stride, b.n, b.n, b.howmany, 1);
        std::vector<cld> expected(size);
        for (u64 i = 0; i < size; ++i) expected[i] = widen(plain[i]) / divisor;
        EXPECT_TRUE(closeTo(divided.data(), expected, b.n));
    }
}

// Typed by precision alone, since each round trip names two kinds.
template <typename T>
class DcstRoundTripTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DcstRoundTripTest, Precisions);

// forward at a direction other than 1, then inverse at direction 1, gives back the input.
template <typename T, int forward, int inverse, typename V>
void expectRoundTrip(const Call& b, int forwardDirection, unsigned seed) {
    SCOPED_TRACE(std::string(dcstKindText(forward)) + " then " + dcstKindText(inverse) + ", direction " +
                 std::to_string(forwardDirection) + (isComplex<V> ? ", complex" : ", real"));
    // Passing b.n as the input count too means nothing is padded or cut, without which the input
    // could not come back.
    const u64 size = b.n * b.howmany;
    const auto x = randomValues<V>(size, seed);
    std::vector<V> spectrum(size), back(size);
    const fftwContext ctx = makeContext(b.threads, b.chunk);
    callDcst<DcstKind<T, forward>>(ctx, nullptr, x.data(), spectrum.data(), b.stride, b.n, b.n, b.howmany,
                                   forwardDirection);
    // The whole division happens here, once. Kind 0 with n = 2 takes (1, 3) to (4, -2), then to
    // (2, 6), and dividing by 2 restores (1, 3).
    callDcst<DcstKind<T, inverse>>(ctx, nullptr, spectrum.data(), back.data(), b.stride, b.n, b.n, b.howmany, 1);
    std::vector<Wide<V>> expected(size);
    for (u64 i = 0; i < size; ++i) expected[i] = widen(x[i]);
    EXPECT_TRUE(closeTo(back.data(), expected, b.n));
}

template <typename T, typename V>
void expectAllRoundTrips(const Call& b, unsigned seed) {
    // Kind 0 cannot be planned for one point, so every batch needs n of at least 2. The forward
    // directions vary over -1, 0 and 2, none of which divides.
    expectRoundTrip<T, 0, 0, V>(b, -1, seed);
    expectRoundTrip<T, 1, 2, V>(b, -1, seed + 1);
    expectRoundTrip<T, 2, 1, V>(b, 0, seed + 2);
    expectRoundTrip<T, 3, 3, V>(b, 2, seed + 3);
    expectRoundTrip<T, 4, 4, V>(b, -1, seed + 4);
    expectRoundTrip<T, 5, 6, V>(b, 0, seed + 5);
    expectRoundTrip<T, 6, 5, V>(b, -1, seed + 6);
    expectRoundTrip<T, 7, 7, V>(b, 2, seed + 7);
}

TYPED_TEST(DcstRoundTripTest, InversePairsGiveBackTheInput) {
    using T = TypeParam;
    // With chunks of 4, 3 vectors need the single plan only, 5 need both plans, and slabs of 4 the
    // chunk plan only.
    const Call batches[] = {
        {2, 1, 3, 4, 1},     {8, 1, 5, 4, 1},    {9, 4, 8, 4, 1},
        {31, 6, 12, 4, 1},   {64, 1, 300, 4, 4},  // split over workers
        {10, 3, 1500, 4, 4}, {1000, 1, 2, 4, 1},
    };
    unsigned seed = 40;
    for (const Call& b : batches) {
        SCOPED_TRACE(describe(b));
        expectAllRoundTrips<T, T>(b, seed);
        expectAllRoundTrips<T, std::complex<T>>(b, seed + 10);
        // Each batch uses seeds up to seed + 17, so a step of 20 keeps inputs from repeating.
        seed += 20;
    }
}

}  // namespace
