// apply_scaling: row 0 of every vector along a dimension divided by sqrt(4n) (forward) or sqrt(n)
// (any other direction), the other rows by sqrt(2n), in the precision of the values.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "multidim_dct/orthonormal_scaling.hpp"
#include "reference_dft.hpp"

namespace {

using namespace ryn_test;

struct Layout {
    u64 stride, n, outer;
    int dir;
};

template <typename V>
class OrthonormalScalingTest : public ::testing::Test {};
using ValueTypes = ::testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(OrthonormalScalingTest, ValueTypes);

// Each value divided (not multiplied by a reciprocal) by a divisor whose square root is taken in the
// values' precision, so the results are exact to the bit.
TYPED_TEST(OrthonormalScalingTest, DividesRowZeroAndTheRestApart) {
    using V = TypeParam;
    using R = typename RealOf<V>::type;
    const Layout layouts[] = {
        {1, 8, 1, -1},    {1, 8, 1, 1},     {1, 5, 7, -1}, {1, 1, 6, -1}, {1, 1, 6, 1},
        {1, 300, 40, 0},  {3, 2000, 1, -1},  // float: 1365 rows per chunk, two chunks
        {5000, 3, 1, 1},                     // a row longer than a chunk
        {5000, 3, 2, -1}, {4, 6, 3, 0},     {7, 1, 3, -1}, {2, 9, 4, 1},  {64, 700, 3, -1},
    };
    unsigned seed = 1;
    for (const Layout& l : layouts) {
        SCOPED_TRACE("stride " + std::to_string(l.stride) + " n " + std::to_string(l.n) + " outer " +
                     std::to_string(l.outer) + " dir " + std::to_string(l.dir));
        const u64 total = l.stride * l.n * l.outer;
        const auto in = randomValues<V>(total, seed++);
        const R first = std::sqrt(static_cast<R>(l.dir == -1 ? 4 * l.n : l.n));
        const R other = std::sqrt(static_cast<R>(2 * l.n));
        std::vector<V> expected(total);
        for (u64 i = 0; i < total; ++i) expected[i] = in[i] / ((i / l.stride) % l.n == 0 ? first : other);

        std::vector<V> out(total, V(7));
        const std::vector<V> inCopy = in;
        ryn_fft::apply_scaling<V>(out.data(), in.data(), l.stride, total, l.n, l.dir);
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), total * sizeof(V)), 0) << "out of place";
        EXPECT_EQ(std::memcmp(in.data(), inCopy.data(), total * sizeof(V)), 0) << "the input was written";

        std::vector<V> inPlace = in;
        ryn_fft::apply_scaling<V>(inPlace.data(), inPlace.data(), l.stride, total, l.n, l.dir);
        EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), total * sizeof(V)), 0) << "in place";
    }
}

// Divisors that are whole numbers: sqrt(4) = 2 for n = 1 forward, 1 for n = 1 inverse, sqrt(16) = 4
// for row 0 with n = 4 forward, sqrt(8) for the others.
TYPED_TEST(OrthonormalScalingTest, KnownDivisors) {
    using V = TypeParam;
    std::vector<V> x(3, V(6));
    ryn_fft::apply_scaling<V>(x.data(), x.data(), 1, 3, 1, -1);
    EXPECT_EQ(x, std::vector<V>(3, V(3)));
    ryn_fft::apply_scaling<V>(x.data(), x.data(), 3, 3, 1, 1);
    EXPECT_EQ(x, std::vector<V>(3, V(3)));

    std::vector<V> y(8, V(8));
    ryn_fft::apply_scaling<V>(y.data(), y.data(), 2, 8, 4, -1);
    const V other = V(8) / std::sqrt(typename RealOf<V>::type(8));
    EXPECT_EQ(y, (std::vector<V>{V(2), V(2), other, other, other, other, other, other}));
}

}  // namespace
