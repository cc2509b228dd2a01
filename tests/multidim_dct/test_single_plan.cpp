// dcstSinglePlan, the one-plan cache of the multi-dimensional DCT: it keeps the first plan offered,
// refuses every later key, and the plans it refuses are destroyed by the call that made them. FFTW's
// plan destruction is watched through the probes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../cosine_sine/dcst_test_util.hpp"
#include "destroyed_plans.hpp"
#include "multidim_dct/dcst_single_plan.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::dcstPlanKey;

// A one-plan cache that notes every offer and its answer.
template <typename T, int kind>
class WatchedSinglePlan : public ryn_fft::dcstSinglePlan<T, kind> {
public:
    using plan = typename ryn_fft::dcstPlanCacheInterface<T, kind>::plan;
    struct Offer {
        dcstPlanKey key;
        plan p;
        bool taken;
    };

    bool insertPlan(const dcstPlanKey& key, const plan& p) override {
        const bool taken = ryn_fft::dcstSinglePlan<T, kind>::insertPlan(key, p);
        offers.push_back({key, p, taken});
        return taken;
    }

    std::vector<Offer> offers;
};

// A plan of n points through the gateway, for tests that only need handles.
template <typename T>
typename ryn_fft::fftwPlanType<T>::type smallR2R(u64 n) {
    static T in[64], out[64];
    const fftw_iodim64 dim{static_cast<ptrdiff_t>(n), 1, 1};
    const fftw_r2r_kind kind = FFTW_REDFT10;
    return ryn_fft::fftwApi::getInstance().plan(1, &dim, 0, nullptr, in, out, &kind, FFTW_ESTIMATE);
}

template <typename T>
class SinglePlanTest : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SinglePlanTest, Precisions);

TYPED_TEST(SinglePlanTest, EmptyCacheFindsNothing) {
    using T = TypeParam;
    {
        ryn_fft::dcstSinglePlan<T, 1> cache;
        EXPECT_EQ(cache.findPlan(makeKey(8, 1, 1, 0)), nullptr);
        EXPECT_EQ(cache.findPlan(makeKey(8, 1, 4, 0x100)), nullptr);
    }
    EXPECT_TRUE(destroyedPlans().empty());
}

// The first offer is kept and found again and again; an offer under another key is refused and
// changes nothing. The held plan is destroyed with the cache, a refused one never by it.
TYPED_TEST(SinglePlanTest, KeepsItsFirstPlanOnly) {
    using T = TypeParam;
    const auto held = smallR2R<T>(8), offered = smallR2R<T>(16);
    const dcstPlanKey heldKey = makeKey(8, 1, 1, 0), otherKey = makeKey(8, 1, 4, 0);
    {
        ryn_fft::dcstSinglePlan<T, 2> cache;
        EXPECT_TRUE(cache.insertPlan(heldKey, held));
        EXPECT_EQ(cache.findPlan(heldKey), held);
        EXPECT_EQ(cache.findPlan(heldKey), held);
        EXPECT_FALSE(cache.insertPlan(otherKey, offered));
        EXPECT_EQ(cache.findPlan(otherKey), nullptr);
        EXPECT_EQ(cache.findPlan(heldKey), held);
        EXPECT_TRUE(destroyedPlans().empty());
    }
    EXPECT_EQ(destroyedPlans(), std::vector<const void*>{held});
    ryn_fft::fftwApi::getInstance().destroyPlan(offered);
}

// An offer is answered true only when the cache owns the plan afterwards, also under the key the cache
// already has: the all-zero key of an empty cache takes the plan, a second plan under the held key is
// refused (its caller destroys it), and the held plan offered again stays held. Every plan is
// destroyed exactly once.
TYPED_TEST(SinglePlanTest, TakenOnlyWhenHeld) {
    using T = TypeParam;
    const auto first = smallR2R<T>(8), second = smallR2R<T>(16);
    {
        ryn_fft::dcstSinglePlan<T, 1> cache;
        const dcstPlanKey emptyKey;
        EXPECT_TRUE(cache.insertPlan(emptyKey, first));
        EXPECT_EQ(cache.findPlan(emptyKey), first);
    }
    EXPECT_EQ(destroyedPlans(), std::vector<const void*>{first});

    probe::reset();
    const auto held = smallR2R<T>(8);
    const dcstPlanKey key = makeKey(8, 1, 1, 0);
    {
        ryn_fft::dcstSinglePlan<T, 1> cache;
        ASSERT_TRUE(cache.insertPlan(key, held));
        EXPECT_FALSE(cache.insertPlan(key, second));
        EXPECT_EQ(cache.findPlan(key), held);
        EXPECT_TRUE(cache.insertPlan(key, held));
        EXPECT_EQ(cache.findPlan(key), held);
        EXPECT_TRUE(destroyedPlans().empty());
        ryn_fft::fftwApi::getInstance().destroyPlan(second);
    }
    EXPECT_EQ(destroyedPlans(), (std::vector<const void*>{second, held}));
}

// korvanDCST1D with the one-plan cache along a dimension of `count` vectors (contiguous: howmany =
// count; strided: stride = count over two slabs) with chunks of 4: the single-vector plan is asked
// for when count is not a multiple of 4, the chunk plan when count is at least 4. The first is kept;
// a chunk plan asked for second is refused and destroyed before the call returns, and the kept plan
// lives until the cache goes. The results are right either way.
template <typename T, int kind>
void expectOnePlanKept(u64 count, bool strided) {
    SCOPED_TRACE(std::string(strided ? "stride " : "howmany ") + std::to_string(count) + ", " + dcstKindText(kind));
    probe::reset();
    const u64 n = 6;
    const HostLayout layout{strided ? count : 1, n, n, strided ? 2 * count : count};
    const auto in = randomValues<T>(layout.inSize(), static_cast<unsigned>(count));
    std::vector<T> out(layout.outSize());
    const bool single = count % 4 != 0, chunked = count >= 4;
    typename WatchedSinglePlan<T, kind>::plan kept = nullptr;
    {
        WatchedSinglePlan<T, kind> cache;
        ryn_fft::korvanDCST1D<T, kind>(makeContext(1, 4), &cache, in.data(), out.data(), layout.stride, n, n,
                                       layout.howmany, -1, false);
        EXPECT_TRUE(closeTo(out.data(), referenceHostDCST(kind, in.data(), layout, -1), n));
        ASSERT_EQ(cache.offers.size(), (single ? 1u : 0u) + (chunked ? 1u : 0u));
        const auto& first = cache.offers[0];
        EXPECT_EQ(first.key.howmany, single ? 1u : 4u);
        EXPECT_TRUE(first.taken);
        kept = first.p;
        EXPECT_EQ(cache.findPlan(first.key), kept);
        if (single && chunked) {
            const auto& second = cache.offers[1];
            EXPECT_EQ(second.key.howmany, 4u);
            EXPECT_FALSE(second.taken);
            EXPECT_TRUE(destroyed(second.p)) << "the refused chunk plan outlived the call";
        }
        EXPECT_FALSE(destroyed(kept)) << "the kept plan was destroyed while the cache holds it";
    }
    EXPECT_TRUE(destroyed(kept));
}

TYPED_TEST(SinglePlanTest, OneDimensionKeepsOnePlan) {
    using T = TypeParam;
    for (u64 count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
        for (bool strided : {false, true}) {
            if (strided && count == 1) continue;  // stride 1 is the contiguous case
            expectOnePlanKept<T, 1>(count, strided);
            expectOnePlanKept<T, 2>(count, strided);
        }
}

}  // namespace
