// What korvanDCST1D asks of the host's cache, under which keys, and the calls it refuses: an empty
// length, arguments outside its contract, partial slabs and shapes FFTW cannot plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dcst_test_util.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::dcstPlanKey;
using ryn_fft::fftwContext;

template <typename K>
class DcstCallTest : public ::testing::Test {
protected:
    using T = typename K::Real;

    // Runs c on real and on complex data with a fresh cache; `rejected` says whether a runtime_error
    // is expected. Either way the output and the cache stay untouched.
    template <typename V>
    static void expectNothingDone(const Call& c, bool rejected) {
        SCOPED_TRACE(describe(c) + (isComplex<V> ? ", complex" : ", real"));
        const u64 m = c.n + 1;
        // Room for every vector, partial slabs included, so that a stray write shows as a change.
        const u64 vectors = std::max<u64>(c.howmany, 1) + c.stride;
        HostArray<V> in(vectors * m);
        in.assign(randomValues<V>(vectors * m, 5));
        const std::vector<V> inCopy = in.values();
        HostArray<V> out(vectors * std::max<u64>(c.n, 1));
        typename K::Cache cache;
        auto call = [&] {
            callDcst<K>(makeContext(c.threads, c.chunk), &cache, in.data(), out.data(), c.stride, c.n, m, c.howmany, 1);
        };
        if (rejected)
            EXPECT_THROW(call(), std::runtime_error);
        else
            EXPECT_NO_THROW(call());
        EXPECT_TRUE(out.untouched());
        EXPECT_TRUE(sameBits(inCopy, in.data()));
        EXPECT_TRUE(cache.log.finds.empty()) << keysText(cache.log.finds);
        EXPECT_TRUE(cache.log.offers.empty()) << keysText(cache.log.offers);
    }

    static void expectNothingDoneForBoth(const Call& c, bool rejected) {
        expectNothingDone<T>(c, rejected);
        expectNothingDone<std::complex<T>>(c, rejected);
    }

    // The keys a call looks up, in order, on a fresh accepting cache.
    static std::vector<dcstPlanKey> keysLookedUp(const Call& c, int direction) {
        const HostLayout layout{c.stride, c.n, c.n, c.howmany};
        const auto in = randomValues<T>(layout.inSize(), 3);
        std::vector<T> out(layout.outSize());
        typename K::Cache cache;
        callDcst<K>(makeContext(c.threads, c.chunk), &cache, in.data(), out.data(), c.stride, c.n, c.n, c.howmany,
                    direction);
        EXPECT_EQ(cache.log.offers, cache.log.finds) << "every plan looked up is new and offered once";
        return cache.log.finds;
    }
};
TYPED_TEST_SUITE(DcstCallTest, AllDcstKinds, DcstKindNames);

// n = 0 returns before anything else, whatever the other arguments.
TYPED_TEST(DcstCallTest, EmptyLengthDoesNothing) {
    const Call calls[] = {
        {0, 1, 4, 4, 1}, {0, 3, 6, 4, 4}, {0, 1, 100000, 4, 4}, {0, 0, 4, 4, 1},  // stride 0
        {0, 1, 4, 0, 1},                                                          // chunk 0
        {0, 3, 4, 4, 1},                                                          // partial slab
    };
    for (const Call& c : calls) this->expectNothingDoneForBoth(c, false);
}

// howmany = 0 makes no plan and refuses nothing, whatever the stride or chunk size.
TYPED_TEST(DcstCallTest, NoVectorsDoesNothing) {
    const Call calls[] = {{8, 1, 0, 4, 1}, {8, 1, 0, 1, 4}, {8, 5, 0, 4, 1}, {8, 0, 0, 4, 1}, {8, 1, 0, 0, 1}};
    for (const Call& c : calls) this->expectNothingDoneForBoth(c, false);
}

TYPED_TEST(DcstCallTest, StrideOrChunkZeroIsRejected) {
    const Call calls[] = {
        {8, 0, 4, 4, 1},   {16, 0, 1300, 4, 4}, {8, 1, 4, 0, 1},
        {8, 2, 4, 0, 1},   {16, 1, 1300, 0, 4}, {16, 4, 1300, 0, 4},
    };
    for (const Call& c : calls) this->expectNothingDoneForBoth(c, true);
}

// The vectors of a partial last slab lie past the howmany * n outputs the host holds.
TYPED_TEST(DcstCallTest, PartialSlabIsRejected) {
    const Call calls[] = {
        {8, 3, 4, 4, 1}, {8, 2, 5, 4, 1}, {8, 6, 2, 4, 1}, {8, 6, 13, 3, 1}, {16, 5, 1303, 4, 4},
    };
    for (const Call& c : calls) this->expectNothingDoneForBoth(c, true);
}

// FFTW answers no plan for a wisdom-only strategy without wisdom; the call reports it, naming the
// length, instead of executing a null plan. (1031 is planned nowhere else, so FFTW has no wisdom.)
TYPED_TEST(DcstCallTest, UnplannableShapeIsReported) {
    using K = TypeParam;
    using T = typename K::Real;
    const Call calls[] = {{1031, 1, 3, 4, 1}, {1031, 2, 6, 4, 1}, {1031, 1, 100, 4, 4}, {1031, 3, 99, 4, 4}};
    for (const Call& c : calls) {
        SCOPED_TRACE(describe(c));
        HostArray<T> in(c.howmany * c.n);
        in.assign(randomValues<T>(c.howmany * c.n, 9));
        HostArray<T> out(c.howmany * c.n);
        typename K::Cache cache;
        try {
            callDcst<K>(makeContext(c.threads, c.chunk, FFTW_WISDOM_ONLY), &cache, in.data(), out.data(), c.stride, c.n,
                        c.n, c.howmany, 1);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("1031"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(out.untouched());
        EXPECT_TRUE(cache.log.offers.empty()) << "a null plan was offered";
    }
}

// The plan for one vector is asked for when vectors are left over after whole chunks (of the batch
// when contiguous, of one slab otherwise), always when split over workers; the chunk plan when a whole
// chunk exists. Keys are {n, 1, vectors, flags}; the work buffers are aligned and distinct.
TYPED_TEST(DcstCallTest, LooksUpThePlansOfItsShape) {
    struct Case {
        Call call;
        int direction;
        std::vector<dcstPlanKey> keys;
    };
    const std::vector<Case> cases = {
        {{8, 1, 5, 4, 1}, -1, {makeKey(8, 1, 1, 0), makeKey(8, 1, 4, 0)}},
        {{8, 1, 8, 4, 1}, 1, {makeKey(8, 1, 4, 0x100)}},
        {{8, 1, 3, 4, 1}, 2, {makeKey(8, 1, 1, 0)}},
        {{100, 1, 8, 4, 1}, 1, {makeKey(100, 1, 4, 0x100)}},
        {{100, 1, 8, 4, 1}, 0, {makeKey(100, 1, 4, 0)}},
        {{100, 1, 8, 4, 1}, -1, {makeKey(100, 1, 4, 0)}},
        {{6, 6, 12, 4, 1}, 1, {makeKey(6, 1, 1, 0x100), makeKey(6, 1, 4, 0x100)}},
        {{6, 3, 12, 4, 1}, -1, {makeKey(6, 1, 1, 0)}},  // slabs of 3: no whole chunk
        {{6, 8, 16, 4, 1}, -1, {makeKey(6, 1, 4, 0)}},
        {{16, 1, 1300, 4, 4}, 1, {makeKey(16, 1, 1, 0x100), makeKey(16, 1, 4, 0x100)}},  // split
        {{16, 1, 1300, 4, 4}, -1, {makeKey(16, 1, 1, 0), makeKey(16, 1, 4, 0)}},
        {{20, 3, 999, 4, 4}, -1, {makeKey(20, 1, 1, 0)}},  // split, slabs of 3
        // One long vector keeps its FFTW threads, which its key records.
        {{65536, 1, 1, 4, 2}, 1, {makeKey(65536, 1, 1, 0x10000100)}},
        {{65536, 1, 1, 4, 2}, -1, {makeKey(65536, 1, 1, 0x10000000)}},
        {{65535, 1, 1, 4, 2}, 1, {makeKey(65535, 1, 1, 0x100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.call) + " direction " + std::to_string(c.direction));
        const auto keys = this->keysLookedUp(c.call, c.direction);
        EXPECT_EQ(keys, c.keys) << "looked up " << keysText(keys) << ", expected " << keysText(c.keys);
    }
}

// An exception of the host's cache reaches the host, leaves the output untouched, and leaves nothing
// behind that stops the next call.
TYPED_TEST(DcstCallTest, ThrowingCacheReachesTheHost) {
    using K = TypeParam;
    using T = typename K::Real;
    const Call calls[] = {{8, 1, 5, 4, 1}, {8, 3, 9, 4, 1}, {16, 1, 1300, 4, 4}, {20, 3, 999, 4, 4}};
    for (const Call& c : calls) {
        SCOPED_TRACE(describe(c));
        const HostLayout layout{c.stride, c.n, c.n, c.howmany};
        HostArray<T> in(layout.inSize());
        in.assign(randomValues<T>(layout.inSize(), 11));
        const fftwContext ctx = makeContext(c.threads, c.chunk);
        {
            HostArray<T> out(layout.outSize());
            typename K::Cache throwing(Offers::Throw);
            try {
                callDcst<K>(ctx, &throwing, in.data(), out.data(), c.stride, c.n, c.n, c.howmany, 1);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "test cache refuses by throwing");
            }
            EXPECT_TRUE(out.untouched());
            EXPECT_EQ(throwing.log.offers.size(), 1u);
        }
        const auto expected = referenceHostDCST(K::kind, in.data(), layout, 1);
        for (CacheUse use : kAllCacheUses) {
            SCOPED_TRACE(cacheName(use));
            auto cache = makeCache<K>(use);
            HostArray<T> out(layout.outSize());
            callDcst<K>(ctx, cache.get(), in.data(), out.data(), c.stride, c.n, c.n, c.howmany, 1);
            EXPECT_TRUE(closeTo(out.data(), expected, c.n));
        }
    }
}

// The cache's findPlan may throw too.
template <typename Base>
struct ThrowingFinder : Base {
    using typename Base::plan;
    bool insertPlan(const dcstPlanKey&, const plan&) override { return false; }
    plan findPlan(const dcstPlanKey&) override { throw std::out_of_range("finder"); }
};

TYPED_TEST(DcstCallTest, ThrowingLookUpReachesTheHost) {
    using K = TypeParam;
    using T = typename K::Real;
    const Call calls[] = {{8, 1, 5, 4, 1}, {16, 1, 1300, 4, 4}};
    for (const Call& c : calls) {
        SCOPED_TRACE(describe(c));
        const auto in = randomValues<T>(c.n * c.howmany, 12);
        HostArray<T> out(c.n * c.howmany);
        ThrowingFinder<typename K::CacheBase> cache;
        EXPECT_THROW(callDcst<K>(makeContext(c.threads, c.chunk), &cache, in.data(), out.data(), c.stride, c.n, c.n,
                                 c.howmany, -1),
                     std::out_of_range);
        EXPECT_TRUE(out.untouched());
    }
}

// FFTW has no DCT-I of one point (its logical size 2n - 2 is 0): the call says so and writes nothing.
TEST(DcstCallTest, OnePointDctIIsRejected) {
    const Call calls[] = {{1, 1, 1, 4, 1}, {1, 1, 9, 4, 1}, {1, 3, 6, 4, 1}, {1, 5, 10, 4, 1}};
    for (const Call& c : calls) {
        SCOPED_TRACE(describe(c));
        for (bool complex : {false, true}) {
            const u64 w = complex ? 2 : 1;
            const auto in = randomValues<double>(w * c.howmany, 13);
            HostArray<double> out(w * c.howmany);
            DcstTestCache<double, 0> cache;
            try {
                ryn_fft::korvanDCST1D<double, 0>(makeContext(c.threads, c.chunk), &cache, in.data(), out.data(),
                                                 c.stride, 1, 1, c.howmany, 1, complex);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find('1'), std::string::npos) << what;
                EXPECT_TRUE(what.find("DCT-I") != std::string::npos || what.find("REDFT00") != std::string::npos ||
                            what.find("kind 0") != std::string::npos)
                    << what;
            }
            EXPECT_TRUE(out.untouched());
            EXPECT_TRUE(cache.log.offers.empty()) << "a null plan was offered";
            EXPECT_EQ(cache.size(), 0u);
        }
    }
    // Float too, and the next call of another length works.
    std::vector<float> in{1.0f, 2.0f}, out(2);
    auto onePoint = [&] {
        ryn_fft::korvanDCST1D<float, 0>(makeContext(1, 4), nullptr, in.data(), out.data(), 1, 1, 1, 2, -1, false);
    };
    EXPECT_THROW(onePoint(), std::runtime_error);
    ryn_fft::korvanDCST1D<float, 0>(makeContext(1, 4), nullptr, in.data(), out.data(), 1, 2, 2, 1, -1, false);
    EXPECT_EQ(out[0], 3.0f);   // X0 + X1
    EXPECT_EQ(out[1], -1.0f);  // X0 - X1
}

}  // namespace
