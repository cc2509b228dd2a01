// The DCT/DST plan builder and plan pair: keys, the ownership answers, which plans a pair makes and
// which it destroys, the size of the work buffers it asks for, and that every way out of a call gives
// those buffers back. FFTW's plan destruction and planning thread count, and the scalable allocator,
// are watched through the probes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cosine_sine/dcst_plans.hpp"
#include "dcst_test_util.hpp"
#include "destroyed_plans.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::dcstPlanEnv;
using ryn_fft::dcstPlanKey;
using ryn_fft::dcstPlanPair;
using ryn_fft::fftwContext;

template <typename T>
class DcstPlanBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DcstPlanBuilderTest, Precisions);

// Residues 8 and 4, direction 1, full-length embedding and 3 threads, out of place: the flag word is
// 0x48 | 0x100 | 0x1000 | 0x10000000. In place adds 0x10000.
TEST(DcstPlanKeyTest, FlagWordFromArraysAndContext) {
    using K = DcstKind<float, 3>;
    HostArray<float> in(32, 8), out(32, 4);
    fftwContext ctx = makeContext(3, 4);
    ctx.setEmbedStyle(fftwContext::EmbedFull);
    K::Cache cache;
    const dcstPlanEnv<float, 3> env{&ctx, &cache};
    K::Cache::plan p = nullptr;
    EXPECT_FALSE(env.makeDCSTPlan(16, 2, in.data(), out.data(), 1, p));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(cache.log.offers.size(), 1u);
    EXPECT_EQ(cache.log.offers[0], makeKey(16, 1, 2, 0x10001148)) << keyText(cache.log.offers[0]);

    K::Cache::plan q = nullptr;
    EXPECT_FALSE(env.makeDCSTPlan(16, 2, in.data(), in.data(), 0, q));
    ASSERT_EQ(cache.log.offers.size(), 2u);
    EXPECT_EQ(cache.log.offers[1], makeKey(16, 1, 2, 0x10011088)) << keyText(cache.log.offers[1]);

    // The public constructor builds the same words.
    EXPECT_EQ(dcstPlanKey(16, 1, 2, 1, in.data(), out.data(), false, 1, true), makeKey(16, 1, 2, 0x10001148));
    EXPECT_EQ(dcstPlanKey(16, 1, 2, 2, in.data(), out.data(), true, 0, false), makeKey(16, 1, 2, 0x10048));
    EXPECT_EQ(dcstPlanKey(), makeKey(0, 0, 0, 0));
    EXPECT_NE(dcstPlanKey(16, 1, 2, 1, in.data(), out.data(), false, 1, true),
              dcstPlanKey(16, 1, 2, 1, in.data(), out.data(), false, 1, false));
}

// Ownership answers: no cache and a refusing cache leave the plan with the caller (true), an
// accepting cache takes it (false), a hit answers false with the cached plan and plans nothing.
TYPED_TEST(DcstPlanBuilderTest, OwnershipAnswers) {
    using T = TypeParam;
    using K = DcstKind<T, 1>;
    using Plan = typename K::Cache::plan;
    ryn_fft::alignedBufferPair buffers(8 * 12 * sizeof(T), 8 * 12 * sizeof(T));
    T* in = static_cast<T*>(buffers.in);
    T* out = static_cast<T*>(buffers.out);
    const fftwContext ctx = makeContext(1, 4);

    Plan none = nullptr;
    EXPECT_TRUE((dcstPlanEnv<T, 1>{&ctx, nullptr}.makeDCSTPlan(12, 4, in, out, -1, none)));
    EXPECT_NE(none, nullptr);
    ryn_fft::fftwApi::getInstance().destroyPlan(none);

    typename K::Cache refusing(Offers::Refuse);
    Plan refused = nullptr;
    EXPECT_TRUE((dcstPlanEnv<T, 1>{&ctx, &refusing}.makeDCSTPlan(12, 4, in, out, -1, refused)));
    EXPECT_NE(refused, nullptr);
    EXPECT_EQ(refusing.log.offers.size(), 1u);
    ryn_fft::fftwApi::getInstance().destroyPlan(refused);

    typename K::Cache accepting;
    const dcstPlanEnv<T, 1> env{&ctx, &accepting};
    Plan taken = nullptr;
    EXPECT_FALSE(env.makeDCSTPlan(12, 4, in, out, -1, taken));
    EXPECT_NE(taken, nullptr);
    EXPECT_TRUE(accepting.holds(makeKey(12, 1, 4, 0)));

    const std::size_t threadCalls = probe::threadCountCalls().size();
    Plan found = nullptr;
    EXPECT_FALSE(env.makeDCSTPlan(12, 4, in, out, -1, found));
    EXPECT_EQ(found, taken);
    EXPECT_EQ(accepting.log.offers.size(), 1u) << "a hit offered again";
    EXPECT_EQ(probe::threadCountCalls().size(), threadCalls) << "a hit reached FFTW's planner";

    // Another direction is another plan.
    Plan other = nullptr;
    EXPECT_FALSE(env.makeDCSTPlan(12, 4, in, out, 1, other));
    EXPECT_NE(other, taken);
    EXPECT_TRUE(accepting.holds(makeKey(12, 1, 4, 0x100)));
}

// FFTW plans no DCT-I of one point: the builder answers true with a null plan and offers nothing.
TYPED_TEST(DcstPlanBuilderTest, NullPlanIsNeverOffered) {
    using T = TypeParam;
    using K = DcstKind<T, 0>;
    ryn_fft::alignedBufferPair buffers(4 * sizeof(T), 4 * sizeof(T));
    const fftwContext ctx = makeContext(1, 4);
    typename K::Cache cache;
    typename K::Cache::plan p = nullptr;
    EXPECT_TRUE((dcstPlanEnv<T, 0>{&ctx, &cache}.makeDCSTPlan(1, 1, static_cast<T*>(buffers.in),
                                                              static_cast<T*>(buffers.out), 1, p)));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cache.log.finds.size(), 1u);
    EXPECT_TRUE(cache.log.offers.empty());
}

// A measuring strategy on an input that must not be overwritten plans on a scratch input: the
// caller's values survive, and the plan computes the right transform on them afterwards.
TYPED_TEST(DcstPlanBuilderTest, MeasuringLeavesTheInputAlone) {
    using T = TypeParam;
    const u64 n = 37, howmany = 3;
    ryn_fft::alignedBufferPair buffers(n * howmany * sizeof(T), n * howmany * sizeof(T));
    T* in = static_cast<T*>(buffers.in);
    T* out = static_cast<T*>(buffers.out);
    const auto x = randomValues<T>(n * howmany, 8);
    std::copy(x.begin(), x.end(), in);
    const fftwContext ctx = makeContext(1, 4, FFTW_MEASURE);
    ASSERT_FALSE(ctx.mayOverwrite());
    typename DcstKind<T, 4>::Cache::plan p = nullptr;
    EXPECT_TRUE((dcstPlanEnv<T, 4>{&ctx, nullptr}.makeDCSTPlan(n, howmany, in, out, -1, p)));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(sameBits(x, in)) << "planning wrote the input";
    ryn_fft::fftwApi::getInstance().execute(p, in, out);
    const HostLayout rows{1, n, n, howmany};
    EXPECT_TRUE(closeTo(out, referenceHostDCST(4, x.data(), rows, -1), n));
    ryn_fft::fftwApi::getInstance().destroyPlan(p);
}

struct PairCase {
    u64 stride, howmany, chunk;
    bool parallel;
    bool single, chunked;  // the plans expected
};

// Which plans a pair makes. Serial: the single plan when the counted vectors (the batch for stride
// 1, a slab otherwise) are not whole chunks, the chunk plan when a whole chunk exists. Parallel: the
// single plan always.
TYPED_TEST(DcstPlanBuilderTest, PairMakesThePlansItsCountNeeds) {
    using T = TypeParam;
    using K = DcstKind<T, 5>;
    const PairCase cases[] = {
        {1, 5, 4, false, true, true},   {1, 8, 4, false, false, true}, {1, 3, 4, false, true, false},
        {1, 0, 4, false, false, false}, {6, 12, 4, false, true, true}, {8, 16, 4, false, false, true},
        {3, 9, 4, false, true, false},  {1, 3, 4, true, true, false},  {1, 8, 4, true, true, true},
        {9, 0, 4, false, true, true},
    };
    const u64 n = 10;
    for (const PairCase& c : cases) {
        SCOPED_TRACE("stride " + std::to_string(c.stride) + " howmany " + std::to_string(c.howmany) +
                     (c.parallel ? " parallel" : " serial"));
        for (CacheUse use : kAllCacheUses) {
            SCOPED_TRACE(cacheName(use));
            probe::reset();
            auto cache = makeCache<K>(use);
            const fftwContext ctx = makeContext(1, c.chunk);
            typename K::Cache::plan single = nullptr, chunked = nullptr;
            {
                dcstPlanPair<T, 5> pair(&ctx, cache.get(), n, c.stride, c.howmany, -1);
                u64 inBytes = 0, outBytes = 0;
                pair.dcstBufferBytes(inBytes, outBytes);
                if (c.parallel) {
                    ryn_fft::MultiBufferMgr mgr(inBytes, outBytes);
                    pair.makePlansWithBuffers(mgr);
                } else {
                    ryn_fft::alignedBufferPair buffers(inBytes, outBytes);
                    pair.makePlans(buffers);
                }
                single = pair.singlePlan;
                chunked = pair.chunkPlan;
                EXPECT_EQ(single != nullptr, c.single);
                EXPECT_EQ(chunked != nullptr, c.chunked);
                const bool owner = use != CacheUse::Accepting;
                EXPECT_EQ(pair.ownsSinglePlan(), c.single && owner);
                EXPECT_EQ(pair.ownsChunkPlan(), c.chunked && owner);
                std::vector<dcstPlanKey> keys;
                if (c.single) keys.push_back(makeKey(n, 1, 1, 0));
                if (c.chunked) keys.push_back(makeKey(n, 1, c.chunk, 0));
                if (cache) {
                    EXPECT_EQ(cache->log.finds, keys) << keysText(cache->log.finds);
                }
                EXPECT_TRUE(destroyedPlans().empty());
            }
            // The pair destroys what it owns and nothing else.
            const bool owner = use != CacheUse::Accepting;
            if (single) {
                EXPECT_EQ(destroyed(single), owner);
            }
            if (chunked) {
                EXPECT_EQ(destroyed(chunked), owner);
            }
        }
    }
}

// Planning again destroys the owned plans of the first planning first.
TYPED_TEST(DcstPlanBuilderTest, PlanningTwiceDestroysTheFirstPlans) {
    using T = TypeParam;
    const fftwContext ctx = makeContext(1, 4);
    dcstPlanPair<T, 2> pair(&ctx, nullptr, 9, 1, 6, 1);
    u64 inBytes = 0, outBytes = 0;
    pair.dcstBufferBytes(inBytes, outBytes);
    ryn_fft::alignedBufferPair buffers(inBytes, outBytes);
    pair.makePlans(buffers);
    const auto firstSingle = pair.singlePlan, firstChunk = pair.chunkPlan;
    ASSERT_NE(firstSingle, nullptr);
    ASSERT_NE(firstChunk, nullptr);
    pair.makePlans(buffers);
    EXPECT_TRUE(destroyed(firstSingle));
    EXPECT_TRUE(destroyed(firstChunk));
    EXPECT_TRUE(pair.ownsSinglePlan());
    EXPECT_TRUE(pair.ownsChunkPlan());
    pair.reset();
    EXPECT_EQ(pair.singlePlan, nullptr);
    EXPECT_EQ(pair.chunkPlan, nullptr);
    EXPECT_FALSE(pair.ownsSinglePlan());
    EXPECT_FALSE(pair.ownsChunkPlan());
}

// The buffers hold a whole chunk whenever a chunk plan is made on them, whatever howmany says: an
// empty or short batch over slabs of at least a chunk still plans a chunk.
TYPED_TEST(DcstPlanBuilderTest, BuffersHoldTheLargestPlan) {
    using T = TypeParam;
    struct Case {
        u64 stride, howmany, rows;  // rows: vectors of the largest plan
    };
    const Case cases[] = {{1, 3, 1}, {1, 4, 4}, {1, 9, 4}, {9, 0, 4}, {9, 18, 4}, {3, 9, 1}, {4, 0, 4}};
    const u64 n = 7;
    const fftwContext ctx = makeContext(1, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE("stride " + std::to_string(c.stride) + " howmany " + std::to_string(c.howmany));
        dcstPlanPair<T, 7> pair(&ctx, nullptr, n, c.stride, c.howmany, -1);
        u64 inBytes = 0, outBytes = 0;
        pair.dcstBufferBytes(inBytes, outBytes);
        EXPECT_GE(inBytes, c.rows * n * sizeof(T));
        EXPECT_GE(outBytes, c.rows * n * sizeof(T));
    }
}

// A host cache that already holds every plan of a call: the call plans nothing and destroys nothing.
TYPED_TEST(DcstPlanBuilderTest, CachedPlansAreNeitherMadeNorDestroyed) {
    using T = TypeParam;
    using K = DcstKind<T, 6>;
    const u64 n = 12, howmany = 7;
    const auto in = randomValues<T>(n * howmany, 4);
    std::vector<T> first(n * howmany), second(n * howmany);
    typename K::Cache cache;
    const fftwContext ctx = makeContext(1, 4);
    callDcst<K>(ctx, &cache, in.data(), first.data(), 1, n, n, howmany, -1);
    ASSERT_EQ(cache.size(), 2u);
    probe::reset();
    callDcst<K>(ctx, &cache, in.data(), second.data(), 1, n, n, howmany, -1);
    EXPECT_TRUE(probe::threadCountCalls().empty()) << "planned again";
    EXPECT_TRUE(destroyedPlans().empty()) << "destroyed a plan the cache owns";
    EXPECT_TRUE(sameBits(first, second.data()));

    // A refusing cache: both plans are destroyed by the call, and the next call plans again.
    typename K::Cache refusing(Offers::Refuse);
    probe::reset();
    callDcst<K>(ctx, &refusing, in.data(), second.data(), 1, n, n, howmany, -1);
    EXPECT_EQ(destroyedPlans().size(), 2u);
    probe::reset();
    callDcst<K>(ctx, &refusing, in.data(), second.data(), 1, n, n, howmany, -1);
    EXPECT_EQ(destroyedPlans().size(), 2u);
    EXPECT_EQ(refusing.log.offers.size(), 4u);
}

// The blocks taken from the scalable allocator since the last probe::reset that are still held.
std::size_t liveBlocks() {
    std::size_t live = 0;
    for (const auto& a : probe::allocations())
        if (a.block != nullptr && probe::isLive(a.block)) ++live;
    return live;
}

// A cache whose offers throw something outside the standard exception family.
template <typename Base>
struct IntThrowingCache : Base {
    using typename Base::plan;
    bool insertPlan(const dcstPlanKey&, const plan&) override { throw 42; }
    plan findPlan(const dcstPlanKey&) override { return nullptr; }
};

// Serial contiguous and strided, split contiguous and strided.
const Call kEveryPath[] = {{8, 1, 5, 4, 1}, {8, 3, 9, 4, 1}, {16, 1, 1300, 4, 4}, {20, 3, 999, 4, 4}};

template <typename T>
class DcstReleaseTest : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }
    void TearDown() override { probe::reset(); }
};
TYPED_TEST_SUITE(DcstReleaseTest, Precisions);

// Every way out of a call, serial or split, gives back every work buffer it took: a host cache
// throwing a standard exception or anything else, and a shape FFTW cannot plan.
TYPED_TEST(DcstReleaseTest, EveryExitFreesTheBuffers) {
    using T = TypeParam;
    using K = DcstKind<T, 1>;
    for (const Call& c : kEveryPath) {
        SCOPED_TRACE(describe(c));
        const auto in = randomValues<T>(c.n * c.howmany, 1);
        HostArray<T> out(c.n * c.howmany);
        const fftwContext ctx = makeContext(c.threads, c.chunk);
        probe::reset();
        typename K::Cache throwing(Offers::Throw);
        EXPECT_THROW(callDcst<K>(ctx, &throwing, in.data(), out.data(), c.stride, c.n, c.n, c.howmany, 1),
                     std::runtime_error);
        EXPECT_EQ(liveBlocks(), 0u);
        probe::reset();
        IntThrowingCache<typename K::CacheBase> intThrowing;
        EXPECT_THROW(callDcst<K>(ctx, &intThrowing, in.data(), out.data(), c.stride, c.n, c.n, c.howmany, 1), int);
        EXPECT_EQ(liveBlocks(), 0u);
        EXPECT_TRUE(out.untouched());
        // A successful call frees its buffers too.
        probe::reset();
        callDcst<K>(ctx, nullptr, in.data(), out.data(), c.stride, c.n, c.n, c.howmany, 1);
        EXPECT_FALSE(probe::allocations().empty()) << "the probes saw no buffer";
        EXPECT_EQ(liveBlocks(), 0u);
    }
    // DCT-I of one point, serially and split (n = 1 splits above 98304 vectors).
    for (const Call& c : {Call{1, 1, 9, 4, 1}, Call{1, 1, 98305, 4, 4}}) {
        SCOPED_TRACE(describe(c));
        const auto in = randomValues<T>(c.howmany, 2);
        std::vector<T> out(c.howmany);
        probe::reset();
        using DctI = DcstKind<T, 0>;
        EXPECT_THROW(callDcst<DctI>(makeContext(c.threads, c.chunk), nullptr, in.data(), out.data(), c.stride, 1, 1,
                                    c.howmany, 1),
                     std::runtime_error);
        EXPECT_EQ(liveBlocks(), 0u);
    }
}

// Work buffers that cannot be had: "FFTW:nomem" before any plan is made or anything written.
TYPED_TEST(DcstReleaseTest, NoMemoryForBuffers) {
    using T = TypeParam;
    using K = DcstKind<T, 7>;
    for (const Call& c : kEveryPath) {
        SCOPED_TRACE(describe(c));
        const auto in = randomValues<T>(c.n * c.howmany, 3);
        HostArray<T> out(c.n * c.howmany);
        typename K::Cache cache;
        probe::failAllocations(true);
        try {
            callDcst<K>(makeContext(c.threads, c.chunk), &cache, in.data(), out.data(), c.stride, c.n, c.n, c.howmany,
                        1);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "FFTW:nomem");
        }
        probe::failAllocations(false);
        EXPECT_TRUE(out.untouched());
        EXPECT_TRUE(cache.log.finds.empty());
        EXPECT_EQ(liveBlocks(), 0u);
    }
}

}  // namespace
