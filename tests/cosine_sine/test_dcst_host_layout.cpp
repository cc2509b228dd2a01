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

// Whole slabs only. Split over workers when threads > 1 and n * bits(n) * howmany exceeds about 98304.
const Shape kShapes[] = {
    // stride 1
    {8, MLen::Equal, 1, 1, 4, 1},    // one vector
    {8, MLen::Below, 1, 3, 4, 1},    // fewer vectors than a chunk
    {7, MLen::Above, 1, 12, 4, 1},   // whole chunks only
    {12, MLen::Zero, 1, 13, 4, 1},   // chunks and one leftover, all inputs zero
    {1, MLen::Equal, 1, 5, 3, 1},    // length 1 (no DCT-I)
    {2, MLen::Above, 1, 6, 3, 1},    // length 2
    {5, MLen::Below, 1, 7, 1, 1},    // chunk 1
    {16, MLen::Equal, 1, 9, 4, 4},   // threads allowed, too little work to split
    {3, MLen::Equal, 1, 0, 4, 1},    // empty batch
    // stride 2 and 3
    {6, MLen::Equal, 2, 8, 4, 1},
    {9, MLen::Below, 2, 6, 3, 1},
    {4, MLen::Above, 2, 2, 1, 1},
    {5, MLen::Equal, 3, 9, 4, 1},    // slab narrower than a chunk
    {10, MLen::Below, 3, 12, 3, 1},  // slab of exactly one chunk
    {8, MLen::Equal, 3, 3, 1, 1},
    {6, MLen::Equal, 3, 0, 4, 1},    // empty batch, slab without a chunk
    // stride above the chunk size
    {8, MLen::Equal, 5, 10, 4, 1},   // one leftover column per slab
    {7, MLen::Above, 6, 18, 4, 1},
    {4, MLen::Below, 7, 14, 3, 1},
    {3, MLen::Equal, 11, 11, 4, 1},  // one slab: two chunks and three leftovers
    {8, MLen::Equal, 9, 0, 4, 1},    // empty batch whose slab holds chunks
    {8, MLen::Zero, 4, 8, 4, 1},
    // split over workers
    {16, MLen::Equal, 1, 1300, 4, 4},
    {12, MLen::Below, 1, 2051, 3, 4},
    {1024, MLen::Equal, 1, 10, 4, 4},  // fewer than 8 chunks: sub-ranges of 1 or 2 vectors
    {600, MLen::Below, 1, 32, 4, 4},   // exactly 8 chunks: one sub-range
    {20, MLen::Above, 3, 999, 4, 4},
    {32, MLen::Equal, 8, 520, 3, 4},
    {24, MLen::Below, 5, 900, 1, 4},
    // measuring strategies (plans made on the driver's own buffers)
    {10, MLen::Equal, 1, 9, 4, 1, FFTW_MEASURE},
    {6, MLen::Above, 3, 6, 4, 1, FFTW_MEASURE},
    {8, MLen::Equal, 9, 0, 4, 1, FFTW_MEASURE},  // a chunk plan measured on the buffers of an empty batch
    {18, MLen::Below, 1, 2000, 4, 4, fftwContext::KV_FFTW_HYBRID},
};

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
        callDcst<K>(ctx, cache, in.data(), out.data(), layout.stride, layout.n, layout.m, layout.howmany,
                    direction);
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
        for (const Shape& s : kShapes) {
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

TYPED_TEST(DcstHostLayoutTest, RealDataMatchesDefinition) {
    this->template runTable<typename TypeParam::Real>();
}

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
