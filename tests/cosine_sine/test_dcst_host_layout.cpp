// korvanDCST1D over a table of host layouts, real and interleaved complex, for all eight kinds in
// both precisions, against the directly summed definitions.

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "dcst_test_util.hpp"
#include "shape_table.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

template <typename K>
class DcstHostLayoutTest : public ::testing::Test {
protected:
    using T = typename K::Real;

    // One call, checked against the reference; answers the output it wrote.
    template <typename V>
    static std::vector<V> runChecked(const fftwContext& ctx, typename K::CacheBase* cache, const HostArray<V>& in,
                                     const std::vector<V>& inCopy, const HostLayout& layout, int direction,
                                     const std::vector<Wide<V>>& expected) {
        HostArray<V> out(layout.outSize());
        const fftwContext before = ctx;
        callDcst<K>(ctx, cache, in.data(), out.data(), layout.stride, layout.n, layout.m, layout.howmany, direction);
        EXPECT_TRUE(closeTo(out.data(), expected, layout.n));
        EXPECT_TRUE(out.guardsIntact()) << "written outside the output";
        EXPECT_TRUE(sameBits(inCopy, in.data())) << "the input was written";
        EXPECT_TRUE(in.guardsIntact()) << "written around the input";
        expectSameContext(ctx, before);
        return out.values();
    }

    // Every plan of the table's shapes is made on the driver's aligned work buffers, out of place,
    // with one FFTW thread: the flag word holds the direction bit alone.
    static void expectPlainKeys(const CacheLog<ryn_fft::dcstPlanKey>& log, const Shape& s, int direction) {
        for (const auto& k : log.finds) {
            EXPECT_EQ(k.n, s.n) << keyText(k);
            EXPECT_EQ(k.rank, 1u) << keyText(k);
            EXPECT_TRUE(k.howmany == 1 || k.howmany == s.chunk) << keyText(k);
            EXPECT_EQ(k.flags, direction == 1 ? 0x100u : 0u) << keyText(k);
        }
    }

    template <typename V>
    void runTable() {
        unsigned seed = 1;
        for (const Shape& s : kDriverShapes) {
            if (K::kind == 0 && s.n < 2) continue;  // DCT-I needs two points; its rejection is tested apart
            const u64 m = inputCount(s.mlen, s.n);
            const HostLayout layout{s.stride, s.n, m, s.howmany};
            SCOPED_TRACE(describe(s, m));
            // The input's alignment does not matter: it is always copied into a work buffer.
            HostArray<V> in(layout.inSize(), (seed % 2) * sizeof(T));
            in.assign(randomValues<V>(layout.inSize(), seed++));
            const std::vector<V> inCopy = in.values();
            const fftwContext ctx = makeContext(s.threads, s.chunk, s.strategy);
            for (int direction : {-1, 1}) {
                SCOPED_TRACE("direction " + std::to_string(direction));
                const auto expected = referenceHostDCST(K::kind, in.data(), layout, direction);
                for (CacheUse use : kAllCacheUses) {
                    SCOPED_TRACE(cacheName(use));
                    auto cache = makeCache<K>(use);
                    const auto first = runChecked(ctx, cache.get(), in, inCopy, layout, direction, expected);
                    if (cache == nullptr) continue;
                    EXPECT_TRUE(offersFollowFinds(cache->log));
                    expectPlainKeys(cache->log, s, direction);
                    // A second call: an accepting cache serves every plan, and the same plans give the
                    // same bits; a refusing one is offered every plan again.
                    const std::size_t offers = cache->log.offers.size();
                    const auto second = runChecked(ctx, cache.get(), in, inCopy, layout, direction, expected);
                    if (use == CacheUse::Accepting) {
                        EXPECT_EQ(cache->log.offers.size(), offers) << "a cached plan was made again";
                        EXPECT_TRUE(sameBits(first, second.data()));
                    } else {
                        EXPECT_EQ(cache->log.offers.size(), 2 * offers);
                    }
                }
            }
        }
    }
};
TYPED_TEST_SUITE(DcstHostLayoutTest, AllDcstKinds, DcstKindNames);

TYPED_TEST(DcstHostLayoutTest, RealDataMatchesDefinition) { this->template runTable<typename TypeParam::Real>(); }

// Real parts reach only real parts and imaginary parts only imaginary parts.
TYPED_TEST(DcstHostLayoutTest, ComplexDataMatchesDefinition) {
    this->template runTable<std::complex<typename TypeParam::Real>>();
}

// Directions other than 1 divide nothing.
TYPED_TEST(DcstHostLayoutTest, OtherDirectionsDivideNothing) {
    using K = TypeParam;
    using T = typename K::Real;
    const Shape shapes[] = {
        {8, MLen::Equal, 1, 5, 4, 1},
        {6, MLen::Below, 3, 6, 4, 1},
        {16, MLen::Equal, 1, 1300, 4, 4},
    };
    unsigned seed = 100;
    for (const Shape& s : shapes) {
        const u64 m = inputCount(s.mlen, s.n);
        const HostLayout layout{s.stride, s.n, m, s.howmany};
        SCOPED_TRACE(describe(s, m));
        HostArray<T> in(layout.inSize());
        in.assign(randomValues<T>(layout.inSize(), seed++));
        const std::vector<T> inCopy = in.values();
        const auto expected = referenceHostDCST(K::kind, in.data(), layout, -1);
        for (int direction : {0, 2, -1, -7}) {
            SCOPED_TRACE("direction " + std::to_string(direction));
            typename K::Cache cache;
            this->runChecked(makeContext(s.threads, s.chunk), &cache, in, inCopy, layout, direction, expected);
            this->expectPlainKeys(cache.log, s, direction);
        }
    }
}

// Long vectors against FFTW's own double-precision transform, through both paths: one long vector
// planned with several FFTW threads, and batches of long vectors split over workers.
TYPED_TEST(DcstHostLayoutTest, LongVectorsMatchFftw) {
    using K = TypeParam;
    using T = typename K::Real;
    using C = std::complex<T>;
    const Shape shapes[] = {
        {65536, MLen::Equal, 1, 1, 4, 4},  // FFTW's own threads
        {4099, MLen::Above, 1, 6, 4, 4},
        {2000, MLen::Below, 3, 6, 4, 4},
        {1500, MLen::Equal, 40, 40, 4, 1},
    };
    unsigned seed = 300;
    for (const Shape& s : shapes) {
        const u64 m = inputCount(s.mlen, s.n);
        const HostLayout layout{s.stride, s.n, m, s.howmany};
        SCOPED_TRACE(describe(s, m));
        for (int direction : {-1, 1}) {
            HostArray<C> in(layout.inSize());
            in.assign(randomValues<C>(layout.inSize(), seed++));
            const std::vector<C> inCopy = in.values();
            this->runChecked(makeContext(s.threads, s.chunk), nullptr, in, inCopy, layout, direction,
                             referenceHostDCST(K::kind, in.data(), layout, direction));
        }
    }
}

// The reference itself: the direct sums agree with FFTW's double-precision r2r for every kind.
TEST(DcstReference, DirectSumsAgreeWithFftw) {
    for (int kind = 0; kind < 8; ++kind)
        for (u64 n : {1, 2, 3, 5, 8, 17, 64}) {
            if (kind == 0 && n < 2) continue;
            SCOPED_TRACE(std::string(dcstKindText(kind)) + " n " + std::to_string(n));
            const auto x = randomValues<double>(n, static_cast<unsigned>(kind * 100 + n));
            const std::vector<long double> xl(x.begin(), x.end());
            const auto direct = R2RMatrix(kind, n)(xl);
            const auto viaFftw = fftwR2R(kind, xl);
            const std::vector<double> got(viaFftw.begin(), viaFftw.end());
            EXPECT_TRUE(closeTo(got.data(), direct, n));
        }
}

}  // namespace
