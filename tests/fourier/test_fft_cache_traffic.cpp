// What the host-layout drivers ask of the host's plan cache, and how they survive a cache that throws.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fft_test_util.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;
using ryn_fft::fftwPlanKey;

template <typename K>
class CacheTrafficTest : public ::testing::Test {};
TYPED_TEST_SUITE(CacheTrafficTest, AllFftKinds, FftKindNames);

struct Traffic {
    u64 n, stride, howmany, chunk, threads;
    int direction;
    std::set<u64> planSizes;  // transforms per offered plan
    bool threaded;            // the plans get FFTW threads
};

std::tuple<u64, u64, u64> keyWords(const fftwPlanKey& k) { return {k.n, k.m, k.flags}; }

TYPED_TEST(CacheTrafficTest, OffersThePlansTheBatchNeeds) {
    using K = TypeParam;
    const Traffic cases[] = {
        // serial: the single plan only for vectors left over after whole chunks
        {8, 1, 12, 4, 1, -1, {4}, false},
        {8, 1, 13, 4, 1, 1, {1, 4}, false},
        {8, 1, 3, 4, 1, -1, {1}, false},
        {8, 1, 8, 1, 1, -1, {1}, false},  // chunk 1: the chunk plan is a plan of one transform
        // an empty batch plans nothing, strided or not
        {8, 1, 0, 4, 1, -1, {}, false},
        {8, 4, 0, 4, 1, -1, {}, false},
        {8, 9, 0, 4, 1, 1, {}, false},
        {8, 3, 0, 4, 1, -1, {}, false},
        {8, 6, 12, 3, 1, -1, {3}, false},
        // split over workers: the single plan always
        {16, 1, 1300, 4, 4, -1, {1, 4}, false},
        {32, 8, 520, 3, 4, 1, {1, 3}, false},
        {20, 3, 999, 4, 4, -1, {1}, false},
        // threads allowed but not used
        {8, 1, 1000, 4, 4, -1, {4}, false},
        {65535, 1, 1, 4, 4, -1, {1}, false},
        // one long vector: FFTW's own threads
        {65536, 1, 1, 4, 4, 1, {1}, true},
        {65536, 1, 2, 4, 4, -1, {1}, false},
    };
    for (const Traffic& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " stride " + std::to_string(c.stride) + " howmany " +
                     std::to_string(c.howmany) + " chunk " + std::to_string(c.chunk) + " threads " +
                     std::to_string(c.threads) + " direction " + std::to_string(c.direction));
        const u64 m = inputLength(K::kind, c.n);
        HostArray<typename K::In> in(c.howmany * m);
        in.assign(randomValues<typename K::In>(c.howmany * m, 3));
        const uint64_t flags = (c.direction == 1 ? 0x10000u : 0u) | (c.threaded ? 0x10000000u : 0u);
        std::set<std::tuple<u64, u64, u64>> expected;
        for (u64 size : c.planSizes) expected.insert({c.n, size, flags});

        typename K::Cache shared;
        for (Driver driver : kBothDrivers) {
            SCOPED_TRACE(driverName(driver));
            typename K::Cache cache;
            HostArray<typename K::Out> out(c.howmany * c.n);
            callDriver<K>(driver, makeContext(c.threads, c.chunk), &cache, in.data(), out.data(), c.stride, c.n, m,
                          c.howmany, c.direction);
            std::set<std::tuple<u64, u64, u64>> offered;
            for (const auto& key : cache.log.offers) {
                EXPECT_EQ(key.rank, 1u) << keyText(key);
                offered.insert(keyWords(key));
            }
            EXPECT_EQ(offered, expected);
            EXPECT_EQ(cache.log.offers.size(), expected.size()) << "a plan offered twice";
            EXPECT_EQ(cache.log.finds.size(), expected.size());
            EXPECT_TRUE(offersFollowFinds(cache.log));
            if (c.howmany == 0) {
                EXPECT_TRUE(out.untouched());
            }

            // Both drivers make the same plans under the same keys: the second finds all of them.
            callDriver<K>(driver, makeContext(c.threads, c.chunk), &shared, in.data(), out.data(), c.stride, c.n, m,
                          c.howmany, c.direction);
            EXPECT_EQ(shared.log.offers.size(), expected.size());
        }
    }
}

// ---------------------------------------------------------------------------------------------

struct Batch {
    u64 n, stride, howmany, chunk, threads;
};

// The exception reaches the host before anything is written; the call releases what it holds (run
// under the leak checker) and can be made again.
TYPED_TEST(CacheTrafficTest, ThrowingCacheFailsTheCallCleanly) {
    using K = TypeParam;
    using T = typename K::Real;
    const Batch batches[] = {
        {8, 1, 13, 4, 1},     // serial, both plans
        {8, 5, 10, 4, 1},     // serial strided
        {16, 1, 1300, 4, 4},  // split
        {20, 3, 999, 4, 4},   // split strided
        {65536, 1, 1, 4, 4},  // one vector with FFTW threads
    };
    for (const Batch& b : batches) {
        SCOPED_TRACE("n " + std::to_string(b.n) + " stride " + std::to_string(b.stride) + " howmany " +
                     std::to_string(b.howmany) + " threads " + std::to_string(b.threads));
        const u64 m = inputLength(K::kind, b.n);
        const HostLayout layout{b.stride, b.n, m, b.howmany};
        HostArray<typename K::In> in(layout.inSize());
        in.assign(randomValues<typename K::In>(layout.inSize(), 11));
        const fftwContext ctx = makeContext(b.threads, b.chunk);
        for (Driver driver : kBothDrivers) {
            SCOPED_TRACE(driverName(driver));
            HostArray<typename K::Out> out(layout.outSize());
            typename K::Cache throwing(Offers::Throw);
            ForeignThrowingCache<T, K::kind> foreign;
            for (int attempt = 0; attempt < 2; ++attempt) {
                EXPECT_THROW(
                    callDriver<K>(driver, ctx, &throwing, in.data(), out.data(), b.stride, b.n, m, b.howmany, -1),
                    std::runtime_error);
                EXPECT_THROW(
                    callDriver<K>(driver, ctx, &foreign, in.data(), out.data(), b.stride, b.n, m, b.howmany, 1),
                    ForeignError);
                EXPECT_TRUE(out.untouched());
            }
            EXPECT_EQ(throwing.log.offers.size(), 2u);
            EXPECT_EQ(foreign.log.offers.size(), 2u);

            typename K::Cache accepting;
            callDriver<K>(driver, ctx, &accepting, in.data(), out.data(), b.stride, b.n, m, b.howmany, -1);
            EXPECT_TRUE(closeTo(out.data(), referenceHostOutput<K::kind>(in.data(), layout, -1), b.n));
        }
    }
}

}  // namespace

namespace {

// FFTW computes a backward transform for every sign other than -1, so direction 0 must not be served
// the forward plan that an earlier call left in the cache.
TEST(DirectionOtherThanOne, IsBackwardWithoutDivisionWhateverTheCacheHolds) {
    using namespace ryn_test;
    using K = FftKind<double, 2>;
    const u64 n = 8, howmany = 4;
    const HostLayout layout{1, n, n, howmany};
    HostArray<K::In> in(howmany * n);
    in.assign(randomValues<K::In>(howmany * n, 11));
    const auto expected = referenceHostOutput<2>(in.data(), layout, 0);

    K::Cache cache;
    HostArray<K::Out> forward(howmany * n);
    ryn_fft::korvanFFT1D<double, 2>(makeContext(1, 4), &cache, in.data(), forward.data(), 1, n, n, howmany, -1);
    for (int direction : {0, 2}) {
        SCOPED_TRACE("direction " + std::to_string(direction));
        HostArray<K::Out> out(howmany * n);
        ryn_fft::korvanFFT1D<double, 2>(makeContext(1, 4), &cache, in.data(), out.data(), 1, n, n, howmany, direction);
        EXPECT_TRUE(closeTo(out.data(), expected, n));
    }
}

}  // namespace
