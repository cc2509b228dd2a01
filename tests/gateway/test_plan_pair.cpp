/*
 * Checks who destroys FFTW plans held singly or in pairs, and when. The tests hand the holders
 * callbacks that fill a plan slot and answer whether the holder owns the result, then look plans
 * up by address in the probes' log of destructions. Probes are reset before each test, and plans
 * the shared callback leaves unowned are destroyed after the test body, so that they don't disturb
 * its counts. The later tests make planning or destruction fail and check that no owned plan is
 * lost or destroyed twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "destroyed_plans.hpp"
#include "error_text.hpp"
#include "gateway/plan_pair.hpp"
#include "probes.hpp"

namespace {

using ryn_fft::OwnedPlan;
using ryn_fft::OwnedPlanPair;
using ryn_test::errorText;

// One request to the make callback: the number of vectors asked for, and which of the pair's slots
// was to be filled.
struct MakeCall {
    uint64_t vectors;
    bool singleSlot;  // made into singlePlan (else into chunkPlan)
};

// Compares bare addresses, so one function serves both precisions and p may already be destroyed:
// it is never dereferenced.
template <typename Plan>
std::size_t timesDestroyed(Plan p) {
    const auto log = probe::destroyedPlans();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), static_cast<const void*>(p)));
}

class OwnedPlanPairTest : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }

    // make() that records where it was asked to plan, makes a real plan and owns it or not.
    template <typename Plan>
    auto maker(OwnedPlanPair<Plan>& pair, bool ownSingle, bool ownChunk) {
        // The slot is recognised by its address, so the callback must be passed to the same pair
        // it was made for. It holds references to that pair and to the fixture and must not
        // outlive either.
        return [&pair, ownSingle, ownChunk, this](uint64_t vectors, Plan& plan) {
            const bool single = &plan == &pair.singlePlan;
            calls.push_back({vectors, single});
            if constexpr (std::is_same_v<Plan, fftw_plan>)
                plan = probe::smallPlan();
            else
                plan = probe::smallPlanF();
            const bool owns = single ? ownSingle : ownChunk;
            if (owns)
                owned.push_back(plan);
            else
                kept.push_back([p = plan] { ryn_fft::fftwApi::getInstance().destroyPlan(p); });
            return owns;
        };
    }

    void TearDown() override {
        for (auto& destroy : kept) destroy();
    }

    std::vector<MakeCall> calls;
    std::vector<const void*> owned;
    std::vector<std::function<void()>> kept;  // what a cache would keep, destroyed at the end
};

TEST_F(OwnedPlanPairTest, ChunkRuleDecidesWhichPlansAreMade) {
    struct Case {
        uint64_t count;
        uint64_t chunk;
        bool alwaysSingle;
        bool single;
        bool chunkPlan;
    };
    // Chunk 4 shows the rule: 5 vectors are one chunk and a remainder, so both plans are made; 8
    // need the chunk plan alone, 3 the single plan alone, 0 neither. With alwaysSingle the single
    // plan is made as well, even for 8 and 0.
    for (const Case& c :
         {Case{5, 4, false, true, true}, Case{8, 4, false, false, true}, Case{3, 4, false, true, false},
          Case{0, 4, false, false, false}, Case{4, 4, false, false, true}, Case{1, 1, false, false, true},
          Case{8, 4, true, true, true}, Case{3, 4, true, true, false}, Case{0, 4, true, true, false}}) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", chunk " + std::to_string(c.chunk) +
                     (c.alwaysSingle ? ", always single" : ""));
        calls.clear();
        OwnedPlanPair<fftw_plan> pair;
        pair.makePlans(c.count, c.chunk, c.alwaysSingle, maker(pair, true, true));
        // The order counts too: the single plan is asked for first, with 1 vector, then the chunk
        // plan with the chunk's size.
        std::vector<MakeCall> expected;
        if (c.single) expected.push_back({1, true});
        if (c.chunkPlan) expected.push_back({c.chunk, false});
        // Stops the test on a mismatch, since the loop below indexes both vectors by the size of
        // one.
        ASSERT_EQ(calls.size(), expected.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].vectors, expected[i].vectors);
            EXPECT_EQ(calls[i].singleSlot, expected[i].singleSlot);
        }
        EXPECT_EQ(pair.singlePlan != nullptr, c.single);
        EXPECT_EQ(pair.chunkPlan != nullptr, c.chunkPlan);
        EXPECT_EQ(pair.ownsSinglePlan(), c.single);
        EXPECT_EQ(pair.ownsChunkPlan(), c.chunkPlan);
    }
    // Every plan was owned, so every one went with its pair, once.
    for (const void* p : owned) EXPECT_EQ(timesDestroyed(p), 1u);
}

TEST_F(OwnedPlanPairTest, DestroysOnlyTheOwnedPlansOnce) {
    for (bool ownSingle : {true, false}) {
        owned.clear();
        fftwf_plan single, chunk;
        {
            OwnedPlanPair<fftwf_plan> pair;
            // 5 vectors in chunks of 4 need both plans, and the two flags are opposite, so each
            // round has exactly one owned plan.
            pair.makePlans(5, 4, false, maker(pair, ownSingle, !ownSingle));
            single = pair.singlePlan;
            chunk = pair.chunkPlan;
            EXPECT_EQ(pair.ownsSinglePlan(), ownSingle);
            EXPECT_EQ(pair.ownsChunkPlan(), !ownSingle);
            pair.destroyPlans();
            // Both slots are cleared, the unowned one too, although its plan is still alive.
            EXPECT_EQ(pair.singlePlan, nullptr);
            EXPECT_EQ(pair.chunkPlan, nullptr);
            EXPECT_FALSE(pair.ownsSinglePlan());
            EXPECT_FALSE(pair.ownsChunkPlan());
        }  // the destructor after destroyPlans destroys nothing more
        EXPECT_EQ(timesDestroyed(single), ownSingle ? 1u : 0u);
        EXPECT_EQ(timesDestroyed(chunk), ownSingle ? 0u : 1u);
    }
}

TEST_F(OwnedPlanPairTest, MakingAgainFirstDestroysWhatIsOwned) {
    OwnedPlanPair<fftw_plan> pair;
    pair.makePlans(5, 4, false, maker(pair, true, true));
    const fftw_plan firstSingle = pair.singlePlan, firstChunk = pair.chunkPlan;
    std::size_t destroyedBeforeRemake = 0;
    // Reads the log at the moment a new plan is asked for, so a count of 2 proves that both old
    // plans went before the new one was made. 8 vectors call this once, so the count is not
    // overwritten.
    pair.makePlans(8, 4, false, [&](uint64_t, fftw_plan& plan) {
        destroyedBeforeRemake = probe::destroyedPlans().size();
        plan = probe::smallPlan();
        owned.push_back(plan);
        return true;
    });
    EXPECT_EQ(destroyedBeforeRemake, 2u);
    EXPECT_EQ(timesDestroyed(firstSingle), 1u);
    EXPECT_EQ(timesDestroyed(firstChunk), 1u);
    EXPECT_EQ(pair.singlePlan, nullptr);  // 8 vectors: whole chunks only
    EXPECT_NE(pair.chunkPlan, nullptr);
}

TEST_F(OwnedPlanPairTest, PlanMadeBeforeAFailureGoesWithThePair) {
    fftw_plan single = nullptr;
    {
        OwnedPlanPair<fftw_plan> pair;
        auto make = maker(pair, true, true);
        // The single plan (1 vector) is made first and succeeds; the request for 4 vectors then
        // throws out of makePlans.
        EXPECT_THROW(pair.makePlans(5, 4, false,
                                    [&](uint64_t vectors, fftw_plan& plan) {
                                        if (vectors != 1) throw std::runtime_error("FFTW:nomem");
                                        return make(vectors, plan);
                                    }),
                     std::runtime_error);
        single = pair.singlePlan;
        ASSERT_NE(single, nullptr);
        // The exception leaves the finished plan in its slot, still owned, and the end of the
        // scope destroys it.
        EXPECT_EQ(timesDestroyed(single), 0u);
    }
    EXPECT_EQ(timesDestroyed(single), 1u);
}

// FFTW could not plan: the holders own null plans, which were never FFTW's. Releasing them reaches
// no FFTW function (nor the gateway, whose first call would set FFTW up).
TEST_F(OwnedPlanPairTest, OwnedNullPlansTouchNothing) {
    {
        OwnedPlanPair<fftw_plan> pair;
        // 5 over 4 asks for both plans, so both slots end up owned and null. This pair is released
        // by its destructor, the next one by destroyPlans.
        pair.makePlans(5, 4, false, [](uint64_t, fftw_plan& plan) {
            plan = nullptr;
            return true;
        });
        ASSERT_TRUE(pair.ownsSinglePlan() && pair.ownsChunkPlan());
        OwnedPlanPair<fftwf_plan> destroyedExplicitly;
        destroyedExplicitly.makePlans(5, 4, false, [](uint64_t, fftwf_plan& plan) {
            plan = nullptr;
            return true;
        });
        destroyedExplicitly.destroyPlans();
        OwnedPlan<fftw_plan> one;
        one.make([](fftw_plan& plan) {
            plan = nullptr;
            return true;
        });
    }
    // Checked outside the block, so that the destructors of all three holders have run.
    EXPECT_TRUE(probe::destroyedPlans().empty());
}

// On the normal path a failed destruction reaches the caller, and the other plan still goes with the
// holder.
TEST_F(OwnedPlanPairTest, DestroyPlansReportsAFailedCheckAndLosesNoOtherPlan) {
    fftw_plan single = nullptr, chunk = nullptr;
    {
        OwnedPlanPair<fftw_plan> pair;
        pair.makePlans(5, 4, false, maker(pair, true, true));
        single = pair.singlePlan;
        chunk = pair.chunkPlan;
        // Armed once the plans exist; the first destruction, that of the single plan, takes the
        // failure and the next one goes through.
        probe::failCheckIn(probe::Probed::DestroyPlan);
        EXPECT_EQ(errorText([&] { pair.destroyPlans(); }), "FFTWAssertionFailure");
        // The slot is given up although its destruction failed, so the second destroyPlans goes on
        // to the chunk plan.
        EXPECT_EQ(pair.singlePlan, nullptr);
        EXPECT_FALSE(pair.ownsSinglePlan());
        pair.destroyPlans();  // the failed one is not tried again
    }
    // The log counts the attempt, failed or not: 1 here means tried once, by neither the second
    // call nor the destructor again.
    EXPECT_EQ(timesDestroyed(single), 1u);
    EXPECT_EQ(timesDestroyed(chunk), 1u);
    ryn_test::destroyGivenUpPlan<fftw_plan>(single);

    OwnedPlan<fftwf_plan> one;
    // The handle make returns is kept, because reset empties the holder and the address is still
    // needed for the log.
    const fftwf_plan p = one.make([](fftwf_plan& plan) {
        plan = probe::smallPlanF();
        return true;
    });
    probe::failCheckIn(probe::Probed::DestroyPlanF);
    EXPECT_EQ(errorText([&] { one.reset(); }), "FFTWAssertionFailure");
    EXPECT_EQ(timesDestroyed(p), 1u);
    ryn_test::destroyGivenUpPlan<fftwf_plan>(p);
}

// A holder's destructor never throws: a failed destruction is dropped, whether another exception is on
// its way (which stays the one the caller gets) or not, and a pair's other plan still goes.
TEST_F(OwnedPlanPairTest, DestructorsDropAFailedDestruction) {
    for (bool pairHolder : {true, false})
        for (bool unwinding : {true, false}) {
            SCOPED_TRACE(std::string(pairHolder ? "OwnedPlanPair" : "OwnedPlan") +
                         (unwinding ? ", unwinding" : ", leaving the scope"));
            // SetUp runs once for the whole test, so each round clears the log itself; otherwise
            // an address FFTW reuses could be counted from an earlier round.
            probe::reset();
            std::vector<const void*> plans;
            const std::string text = errorText([&] {
                // Both holders exist in each round, but one stays empty, so the destructions seen
                // come from the other.
                OwnedPlanPair<fftw_plan> pair;
                OwnedPlan<fftw_plan> one;
                if (pairHolder) {
                    pair.makePlans(5, 4, false, maker(pair, true, true));
                    plans = {pair.singlePlan, pair.chunkPlan};
                } else {
                    plans = {one.make([](fftw_plan& plan) {
                        plan = probe::smallPlan();
                        return true;
                    })};
                }
                // Armed last, so that the failure hits the first destruction made by a destructor
                // as the scope ends.
                probe::failCheckIn(probe::Probed::DestroyPlan);
                // Starts unwinding with the failure still armed; a second exception leaving a
                // destructor now would end in std::terminate.
                if (unwinding) throw std::runtime_error("the call's own error");
            });
            EXPECT_EQ(text, unwinding ? "the call's own error" : "<no exception>");
            // For a pair this covers both plans, so the failure of the first did not keep the
            // second from being destroyed.
            for (const void* p : plans) EXPECT_EQ(timesDestroyed(p), 1u);
            ryn_test::destroyGivenUpPlan<fftw_plan>(plans.front());  // the first to go
        }
}

}  // namespace
