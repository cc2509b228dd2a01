// korvanFFT1D and korvanFFT1DNoCopy over a table of host layouts, against directly summed DFTs.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fft_test_util.hpp"
#include "shape_table.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

// Each test fills host input with random values, computes the expected output in extended
// precision and sends the same arguments through callDriver to both host drivers. The fixture's
// runChecked does one such call and also checks that the input, the surroundings of both arrays
// and the context stay as they were. The shape table test adds caches and compares repeated calls,
// and the direction 0 test plans without a cache. The concurrent and round-trip tests call the
// drivers directly, because their outputs belong to threads or feed a second transform.
template <typename K>
class HostLayoutTest : public ::testing::Test {
protected:
    using In = typename K::In;
    using Out = typename K::Out;
    using R = typename K::Real;

    // One call of a driver, checked against the reference; answers the output it wrote.
    template <typename Expected>
    std::vector<Out> runChecked(Driver driver, const fftwContext& ctx, typename K::CacheBase* cache,
                                const HostArray<In>& in, const std::vector<In>& inCopy, const HostLayout& layout,
                                int direction, const Expected& expected) {
        HostArray<Out> out(layout.outSize());
        // The context goes to the driver by const reference, so a copy taken before the call is
        // what can reveal a change made to it.
        const fftwContext before = ctx;
        callDriver<K>(driver, ctx, cache, in.data(), out.data(), layout.stride, layout.n, layout.m, layout.howmany,
                      direction);
        EXPECT_TRUE(closeTo(out.data(), expected, layout.n));
        EXPECT_TRUE(out.guardsIntact()) << "written outside the output";
        // The same input array serves both directions, both drivers and each cache use, so a
        // single stray write would spoil the cases after it.
        EXPECT_TRUE(sameBits(inCopy, in.data())) << "the input was written";
        EXPECT_TRUE(in.guardsIntact()) << "written around the input";
        expectSameContext(ctx, before);
        // The values leave as a copy because out dies with this call, and the caller compares the
        // bits of two calls.
        return out.values();
    }
};
TYPED_TEST_SUITE(HostLayoutTest, AllFftKinds, FftKindNames);

TYPED_TEST(HostLayoutTest, MatchesDirectSumOverShapeTable) {
    using K = TypeParam;
    using In = typename K::In;
    unsigned seed = 1;
    for (const Shape& s : kDriverShapes) {
        // The input length depends on the kind, so one row of the table can give a different m for
        // each typed instance.
        const u64 m = inputCount(s.mlen, inputLength(K::kind, s.n));
        const HostLayout layout{s.stride, s.n, m, s.howmany};
        SCOPED_TRACE(describe(s, m));
        // The input's alignment does not matter: it is always copied into a work buffer.
        HostArray<In> in(layout.inSize(), (seed % 2) * sizeof(typename K::Real));
        // The seed moves on only after the line above has used its parity. The first shape, with
        // seed 1, starts its input one real value off (4 bytes for float, 8 for double), the
        // second starts at offset 0, and so on in turn.
        in.assign(randomValues<In>(layout.inSize(), seed++));
        const std::vector<In> inCopy = in.values();
        const fftwContext ctx = makeContext(s.threads, s.chunk, s.strategy);
        for (int direction : {-1, 1}) {
            SCOPED_TRACE("direction " + std::to_string(direction));
            // The reference depends on neither driver nor cache, so it is summed once per
            // direction and each combination below has to meet it.
            const auto expected = referenceHostOutput<K::kind>(in.data(), layout, direction);
            for (Driver driver : kBothDrivers) {
                SCOPED_TRACE(driverName(driver));
                for (CacheUse use : kAllCacheUses) {
                    SCOPED_TRACE(cacheName(use));
                    auto cache = makeCache<K>(use);
                    const auto first =
                        this->runChecked(driver, ctx, cache.get(), in, inCopy, layout, direction, expected);
                    // Without a cache there is no log to read, so the repeat call is left out.
                    if (cache == nullptr) continue;
                    EXPECT_TRUE(offersFollowFinds(cache->log));
                    // A second call: an accepting cache serves every plan, and the same plans give the
                    // same bits.
                    const std::size_t offers = cache->log.offers.size();
                    const auto second =
                        this->runChecked(driver, ctx, cache.get(), in, inCopy, layout, direction, expected);
                    // Only an accepting cache guarantees the same plan twice. A plan made afresh
                    // may use another FFTW algorithm with different rounding, so the other uses
                    // are held to the reference but not to equal bits.
                    if (use == CacheUse::Accepting) {
                        EXPECT_EQ(cache->log.offers.size(), offers) << "a cached plan was made again";
                        EXPECT_TRUE(sameBits(first, second.data()));
                    } else {
                        // The log adds up over both calls. A cache that kept nothing is offered
                        // each plan again, so 2 offers after the first call become 4 after the
                        // second.
                        EXPECT_EQ(cache->log.offers.size(), 2 * offers);
                    }
                }
            }
        }
    }
}

// Direction 0 is passed to FFTW as the sign (which FFTW takes as backward) and divides nothing.
TYPED_TEST(HostLayoutTest, DirectionZeroDividesNothing) {
    using K = TypeParam;
    using In = typename K::In;
    // These cover contiguous rows in one thread, short rows at stride 3, and a batch of 1300 with
    // four threads allowed.
    const Shape shapes[] = {
        {8, MLen::Equal, 1, 5, 4, 1},
        {6, MLen::Below, 3, 6, 4, 1},
        {16, MLen::Equal, 1, 1300, 4, 4},
    };
    unsigned seed = 100;
    for (const Shape& s : shapes) {
        const u64 m = inputCount(s.mlen, inputLength(K::kind, s.n));
        const HostLayout layout{s.stride, s.n, m, s.howmany};
        SCOPED_TRACE(describe(s, m));
        HostArray<In> in(layout.inSize());
        in.assign(randomValues<In>(layout.inSize(), seed++));
        const std::vector<In> inCopy = in.values();
        // The missing division shows in the size of the result: a complex-to-complex transform of
        // length 8 comes out 8 times as large as with direction 1.
        const auto expected = referenceHostOutput<K::kind>(in.data(), layout, 0);
        for (Driver driver : kBothDrivers) {
            SCOPED_TRACE(driverName(driver));
            this->runChecked(driver, makeContext(s.threads, s.chunk), nullptr, in, inCopy, layout, 0, expected);
        }
    }
}

// Host threads calling at once, each with its own cache: planning is serialised inside the library.
TYPED_TEST(HostLayoutTest, ConcurrentCallsFromHostThreads) {
    using K = TypeParam;
    using In = typename K::In;
    const Shape shapes[] = {
        {24, MLen::Equal, 1, 7, 4, 1}, {36, MLen::Below, 3, 9, 4, 1}, {16, MLen::Above, 1, 1300, 4, 4}};
    for (const Shape& s : shapes) {
        const u64 m = inputCount(s.mlen, inputLength(K::kind, s.n));
        const HostLayout layout{s.stride, s.n, m, s.howmany};
        SCOPED_TRACE(describe(s, m));
        HostArray<In> in(layout.inSize());
        in.assign(randomValues<In>(layout.inSize(), 300));
        const auto expected = referenceHostOutput<K::kind>(in.data(), layout, -1);
        constexpr int kThreads = 4;
        // All outputs are allocated before the first thread starts, so no vector moves while
        // threads write, and each thread writes only its own.
        std::vector<std::vector<typename K::Out>> outs(kThreads, std::vector<typename K::Out>(layout.outSize()));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                typename K::Cache cache;
                // Call 0 plans without a cache, call 1 fills the thread's cache and call 2 can
                // find its plans there. Threads 0 and 2 use the copying driver, 1 and 3 the other,
                // so both run side by side.
                for (int call = 0; call < 3; ++call)
                    callDriver<K>(t % 2 ? Driver::NoCopy : Driver::Copy, makeContext(s.threads, s.chunk, FFTW_MEASURE),
                                  call == 0 ? nullptr : &cache, in.data(), outs[t].data(), s.stride, s.n, m, s.howmany,
                                  -1);
            });
        // The threads hold references to locals of this loop body, and outs may be read only once
        // they have finished.
        for (auto& th : threads) th.join();
        // Each call overwrites the thread's output, so what is compared here is the result of the
        // third call.
        for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(closeTo(outs[t].data(), expected, s.n)) << "thread " << t;
    }
}

// The backward call undoes the forward one: c2c both ways, and r2c's full spectra fed to c2r (which
// reads only the first n/2+1 values of each).
template <typename T>
class RoundTripTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(RoundTripTest, Precisions);

TYPED_TEST(RoundTripTest, BackwardInvertsForward) {
    using T = TypeParam;
    using C = std::complex<T>;
    struct Case {
        u64 n, stride, howmany, threads;
    };
    const Case cases[] = {{9, 1, 7, 1}, {12, 4, 8, 1}, {64, 1, 300, 4}, {10, 3, 1500, 4}};
    unsigned seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " stride " + std::to_string(c.stride) + " howmany " +
                     std::to_string(c.howmany) + " threads " + std::to_string(c.threads));
        const fftwContext ctx = makeContext(c.threads, 4);
        // With m equal to n, input and output both hold n values per vector. In each case howmany
        // is a multiple of the stride, such as 1500 at stride 3.
        const u64 size = c.n * c.howmany;
        for (Driver driver : kBothDrivers) {
            SCOPED_TRACE(driverName(driver));
            const auto x = randomValues<C>(size, seed++);
            std::vector<C> spectrum(size), back(size);
            callDriver<FftKind<T, 2>>(driver, ctx, nullptr, x.data(), spectrum.data(), c.stride, c.n, c.n, c.howmany,
                                      -1);
            callDriver<FftKind<T, 2>>(driver, ctx, nullptr, spectrum.data(), back.data(), c.stride, c.n, c.n, c.howmany,
                                      1);
            // The result is compared with the original values themselves, so the backward call has
            // to divide by n: without that, length 9 would come back 9 times too large.
            EXPECT_TRUE(closeTo(back.data(), std::vector<cld>(x.begin(), x.end()), c.n));

            const auto r = randomValues<T>(size, seed++);
            std::vector<T> rback(size);
            callDriver<FftKind<T, 0>>(driver, ctx, nullptr, r.data(), spectrum.data(), c.stride, c.n, c.n, c.howmany,
                                      -1);
            // The spectra lie n values long, as the real-to-complex call wrote them, so m stays n
            // here. For n 9 the transform uses 5 of the 9 values.
            callDriver<FftKind<T, 1>>(driver, ctx, nullptr, spectrum.data(), rback.data(), c.stride, c.n, c.n,
                                      c.howmany, 1);
            EXPECT_TRUE(closeTo(rback.data(), std::vector<long double>(r.begin(), r.end()), c.n));
        }
    }
}

}  // namespace
