#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <oneapi/tbb/info.h>

#include "child_process.hpp"
#include "error_text.hpp"
#include "gateway/exported_call.hpp"
#include "gateway/plan_pair.hpp"
#include "gateway/planning_rule.hpp"
#include "gateway/thread_split.hpp"
#include "probes.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/gateway.hpp"
#include "test_caches.hpp"

namespace {

using ryn_fft::fftwApi;
using ryn_fft::fftwContext;
using ryn_fft::fftwPlanKey;
using Cache = ryn_test::FftTestCache<double, 2>;

fftwPlanKey keyOf(uint64_t n) { return fftwPlanKey(n, 1, 1, -1, 0, 0, false, fftwContext::EmbedCompact, false); }

class FindOrMakePlan : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }

    // make() for findOrMakePlan: counts its calls and answers `answer`.
    auto maker(fftw_plan answer) {
        return [this, answer] {
            ++makes;
            return answer;
        };
    }
    int makes = 0;
};

TEST_F(FindOrMakePlan, HitMakesNothingAndLeavesThePlanToTheCache) {
    Cache cache;
    fftw_plan kept = probe::smallPlan();
    ASSERT_TRUE(cache.insertPlan(keyOf(8), kept));
    cache.log = {};

    fftw_plan plan = nullptr;
    EXPECT_FALSE(ryn_fft::findOrMakePlan(&cache, keyOf(8), plan, maker(nullptr)));
    EXPECT_EQ(plan, kept);
    EXPECT_EQ(makes, 0);
    EXPECT_EQ(cache.log.finds.size(), 1u);
    EXPECT_TRUE(cache.log.offers.empty());
}

TEST_F(FindOrMakePlan, MissOffersTheNewPlanAndAnswersWhoOwnsIt) {
    using ryn_test::Offers;
    struct Case {
        Offers policy;
        bool callerOwns;
    };
    for (const auto& c : {Case{Offers::Accept, false}, Case{Offers::Refuse, true}}) {
        Cache cache(c.policy);
        fftw_plan made = probe::smallPlan();
        fftw_plan plan = nullptr;
        EXPECT_EQ(ryn_fft::findOrMakePlan(&cache, keyOf(8), plan, maker(made)), c.callerOwns);
        EXPECT_EQ(plan, made);
        // The cache is asked first, then offered the plan under the same key.
        ASSERT_EQ(cache.log.finds.size(), 1u);
        ASSERT_EQ(cache.log.offers.size(), 1u);
        EXPECT_TRUE(cache.log.finds[0] == keyOf(8));
        EXPECT_TRUE(cache.log.offers[0] == keyOf(8));
        EXPECT_EQ(cache.holds(keyOf(8)), !c.callerOwns);
        if (c.callerOwns) fftwApi::getInstance().destroyPlan(plan);
    }
    EXPECT_EQ(makes, 2);
}

TEST_F(FindOrMakePlan, NullPlanIsNotOfferedAndNoCacheMeansTheCallerOwns) {
    Cache cache;
    fftw_plan plan = probe::smallPlan();  // overwritten: the variable is always written
    fftw_plan stale = plan;
    EXPECT_TRUE(ryn_fft::findOrMakePlan(&cache, keyOf(8), plan, maker(nullptr)));
    EXPECT_EQ(plan, nullptr);
    EXPECT_TRUE(cache.log.offers.empty());

    fftw_plan made = probe::smallPlan();
    EXPECT_TRUE(ryn_fft::findOrMakePlan(static_cast<Cache*>(nullptr), keyOf(8), plan, maker(made)));
    EXPECT_EQ(plan, made);
    EXPECT_EQ(makes, 2);
    fftwApi::getInstance().destroyPlan(made);
    fftwApi::getInstance().destroyPlan(stale);
}

// A cache that takes the plan but nulls the handle leaves the caller nothing to run, and the plan is
// the cache's: it is told apart from FFTW's null plan, so that the refusal can blame the cache.
TEST_F(FindOrMakePlan, PlanClearedByTheCacheIsToldApartFromFftwsNullPlan) {
    Cache cache(ryn_test::Offers::AcceptAndClear);
    fftw_plan made = probe::smallPlan();
    fftw_plan plan = nullptr;
    EXPECT_THROW(ryn_fft::findOrMakePlan(&cache, keyOf(8), plan, maker(made)), ryn_fft::PlanClearedByCache);
    EXPECT_EQ(plan, nullptr);
    EXPECT_TRUE(cache.holds(keyOf(8)));
    EXPECT_EQ(ryn_test::errorText(
                  [&] { ryn_fft::exportedCall("caller", [](const char*) { throw ryn_fft::PlanClearedByCache{}; }); }),
              "caller: the host's plan cache took a new plan and left the call's handle to it null");
}

// As a plan builder combines them: a pair's plan found or made by findOrMakePlan. When the host's
// cache throws from insertPlan, the exception reaches the exported function's caller unchanged, and
// the plan just made, which nobody else holds, is destroyed once by the time the pair is gone.
TEST_F(FindOrMakePlan, ThrowingCacheLeavesNoPlanBehind) {
    Cache cache(ryn_test::Offers::Throw);
    fftw_plan made = nullptr;
    {
        ryn_fft::OwnedPlanPair<fftw_plan> pair;
        EXPECT_EQ(ryn_test::errorText([&] {
                      ryn_fft::exportedCall("caller", [&](const char*) {
                          pair.makePlans(1, 4, false, [&](uint64_t, fftw_plan& plan) {
                              return ryn_fft::findOrMakePlan(&cache, keyOf(8), plan,
                                                             [&] { return made = probe::smallPlan(); });
                          });
                      });
                  }),
                  "test cache refuses by throwing");
    }
    ASSERT_NE(made, nullptr);
    const auto destroyed = probe::destroyedPlans();
    const auto times = std::count(destroyed.begin(), destroyed.end(), made);
    EXPECT_EQ(times, 1) << "the plan made before the cache threw was destroyed " << times << " times";
    if (times == 0) fftwApi::getInstance().destroyPlan(made);  // keep the leak checker quiet
}

// ---------------------------------------------------------------------------------------------
// planByRule with a planner stand-in that records what it was asked.

struct PlannerCall {
    void* input;
    void* output;
    uint32_t flags;
    int liveAllocations;  // scratch blocks alive during the call
};

class PlanByRule : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }

    // planOn that answers `wisdom` to a wisdom-only request and a plan to every other one.
    auto planner(int* wisdom) {
        return [this, wisdom](void* input, void* output, uint32_t flags) -> int* {
            int live = 0;
            for (const auto& a : probe::allocations()) live += probe::isLive(a.block) ? 1 : 0;
            calls.push_back({input, output, flags, live});
            if (flags & ryn_fft::kFftwWisdomOnly) return wisdom;
            // A measuring planner writes both of its arrays whole.
            std::memset(input, 0x77, inBytes);
            std::memset(output, 0x77, outBytes);
            return &madePlan;
        };
    }

    // Both at residue 4; an in-place caller passes `out` for both.
    alignas(16) unsigned char callerInput[272] = {};
    alignas(16) unsigned char callerOutput[400] = {};
    void* in = callerInput + 4;
    void* out = callerOutput + 4;
    uint64_t inBytes = 256;
    uint64_t outBytes = 384;
    int madePlan = 0;
    int wisdomPlan = 0;
    std::vector<PlannerCall> calls;
};

TEST_F(PlanByRule, PlansDirectlyWhenOverwritingIsAllowedOrEstimating) {
    struct Case {
        uint32_t strategy;
        uint64_t n;
        bool mayOverwrite;
        bool inPlace;
        uint32_t flags;
    };
    const uint32_t hybrid = fftwContext::KV_FFTW_HYBRID;
    for (const Case& c : {Case{0, 64, true, false, 0}, Case{0x20, 64, true, true, 0x20}, Case{64, 64, false, false, 64},
                          Case{64, 64, false, true, 64}, Case{hybrid, 8193, false, false, 64},
                          Case{hybrid, 8192, true, false, 0}, Case{hybrid, 1u << 20, false, true, 64}}) {
        SCOPED_TRACE("strategy " + std::to_string(c.strategy) + ", n " + std::to_string(c.n) +
                     (c.inPlace ? ", in place" : ""));
        calls.clear();
        fftwContext ctx(1, c.strategy, fftwContext::EmbedCompact, c.mayOverwrite);
        void* input = c.inPlace ? out : in;
        EXPECT_EQ(ryn_fft::planByRule(ctx, c.n, input, inBytes, out, outBytes, planner(nullptr)), &madePlan);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].input, input);
        EXPECT_EQ(calls[0].output, out);
        EXPECT_EQ(calls[0].flags, c.flags);
    }
    EXPECT_TRUE(probe::allocations().empty());
}

// Without leave to overwrite, a measuring strategy first asks FFTW's wisdom alone on the caller's
// arrays, then measures on a scratch with the caller's residue, freed afterwards. The scratch takes
// the input's place, or in place (where the caller's output is its unread input) both places, large
// enough for the larger view. The caller's input is never written.
TEST_F(PlanByRule, AsksWisdomFirstThenMeasuresOnAScratchWithTheCallersResidue) {
    struct Case {
        uint32_t strategy;
        bool inPlace;
        uint64_t inBytes, outBytes;
    };
    const uint32_t hybrid = fftwContext::KV_FFTW_HYBRID;
    for (const Case& c : {Case{hybrid, false, 256, 384}, Case{0x20, false, 256, 384}, Case{hybrid, true, 256, 384},
                          Case{0x20, true, 384, 256}, Case{0, true, 320, 320}}) {
        SCOPED_TRACE("strategy " + std::to_string(c.strategy) + (c.inPlace ? ", in place" : "") + ", bytes " +
                     std::to_string(c.inBytes) + " in, " + std::to_string(c.outBytes) + " out");
        const uint32_t flags = c.strategy == 0x20 ? 0x20 : 0;
        inBytes = c.inBytes;
        outBytes = c.outBytes;
        std::memset(callerOutput, 0, sizeof callerOutput);
        void* input = c.inPlace ? out : in;
        fftwContext ctx(1, c.strategy, fftwContext::EmbedCompact, false);

        // Wisdom has the plan: one wisdom-only call on the caller's arrays, no scratch.
        calls.clear();
        probe::reset();
        EXPECT_EQ(ryn_fft::planByRule(ctx, 8192, input, inBytes, out, outBytes, planner(&wisdomPlan)), &wisdomPlan);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].input, input);
        EXPECT_EQ(calls[0].output, out);
        EXPECT_EQ(calls[0].flags, flags | 0x200000u);
        EXPECT_TRUE(probe::allocations().empty());

        // No wisdom: then a measuring call on a live scratch.
        calls.clear();
        probe::forceBlockResidue(0);
        EXPECT_EQ(ryn_fft::planByRule(ctx, 8192, input, inBytes, out, outBytes, planner(nullptr)), &madePlan);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].flags, flags | 0x200000u);
        EXPECT_EQ(calls[1].flags, flags);
        EXPECT_NE(calls[1].input, input);
        EXPECT_EQ(calls[1].output, c.inPlace ? calls[1].input : out);
        EXPECT_EQ(ryn_fft::addressResidue(calls[1].input), 4u);
        EXPECT_EQ(calls[1].liveAllocations, 1);
        const auto log = probe::allocations();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].size, (c.inPlace ? std::max(inBytes, outBytes) : inBytes) + 16);
        EXPECT_FALSE(probe::isLive(log[0].block));
        const unsigned char* caller = c.inPlace ? callerOutput : callerInput;
        EXPECT_TRUE(std::all_of(caller, caller + (c.inPlace ? sizeof callerOutput : sizeof callerInput),
                                [](unsigned char b) { return b == 0; }))
            << "the caller's input was written";
    }
}

TEST_F(PlanByRule, ScratchIsFreedWhenPlanningThrowsAndNomemPropagates) {
    fftwContext ctx(1, 0, fftwContext::EmbedCompact, false);
    auto throwing = [this](void* input, void* output, uint32_t flags) -> int* {
        calls.push_back({input, output, flags, 0});
        if (flags & ryn_fft::kFftwWisdomOnly) return nullptr;
        throw std::runtime_error("FFTWAssertionFailure");
    };
    EXPECT_THROW(ryn_fft::planByRule(ctx, 64, in, inBytes, out, outBytes, throwing), std::runtime_error);
    ASSERT_EQ(probe::allocations().size(), 1u);
    EXPECT_FALSE(probe::isLive(probe::allocations()[0].block));

    calls.clear();
    probe::failAllocations(true);
    EXPECT_EQ(ryn_test::errorText([&] { ryn_fft::planByRule(ctx, 64, in, inBytes, out, outBytes, planner(nullptr)); }),
              "FFTW:nomem");
    EXPECT_EQ(calls.size(), 1u);  // only the wisdom-only attempt
}

// With FFTW's real measuring planner: the caller's input (at residue 8, not SIMD-aligned) is left
// as it was, out of place and in place, and the plan made on the scratch executes correctly on it.
TEST(PlanByRuleWithFftw, MeasuredPlanRunsOnTheUntouchedInput) {
    using C = std::complex<double>;
    // Lengths no other test of this executable plans, so that FFTW has no wisdom for them.
    for (const auto& [n, inPlace] : {std::pair<uint64_t, bool>{60, false}, std::pair<uint64_t, bool>{52, true}}) {
        SCOPED_TRACE(inPlace ? "in place" : "out of place");
        probe::reset();
        std::vector<unsigned char> inArea(n * sizeof(C) + 16);
        const auto base = reinterpret_cast<uintptr_t>(inArea.data());
        auto* input = reinterpret_cast<C*>(inArea.data() + (24 - base % 16) % 16);  // residue 8
        ASSERT_EQ(ryn_fft::addressResidue(input), 8u);
        const auto data = ryn_test::randomValues<C>(n, 11);
        std::copy(data.begin(), data.end(), input);
        C* output = inPlace ? input : static_cast<C*>(fftwApi::malloc(n * sizeof(C)));

        fftwContext ctx(1, fftwContext::KV_FFTW_HYBRID, fftwContext::EmbedCompact, false);
        const fftwApi& api = fftwApi::getInstance();
        fftw_iodim64 dim{static_cast<ptrdiff_t>(n), 1, 1};
        auto planOn = [&](C* in, C* out, uint32_t flags) {
            return api.plan(1, &dim, 0, nullptr, reinterpret_cast<fftw_complex*>(in),
                            reinterpret_cast<fftw_complex*>(out), FFTW_FORWARD, flags);
        };
        fftw_plan plan = ryn_fft::planByRule(ctx, n, input, n * sizeof(C), output, n * sizeof(C), planOn);
        ASSERT_NE(plan, nullptr);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), input));

        api.execute(plan, reinterpret_cast<fftw_complex*>(input), reinterpret_cast<fftw_complex*>(output));
        const auto expected = ryn_test::dftC2C(std::vector<ryn_test::cld>(data.begin(), data.end()), -1);
        EXPECT_TRUE(ryn_test::closeTo(output, expected, n));
        api.destroyPlan(plan);
        if (!inPlace) fftwApi::free(output);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(PlanningThreads, AreTheContextsCountCappedAtTheMachines) {
    struct Case {
        uint64_t requested;
        int machine;
        int expected;
    };
    const Case cases[] = {
        {0, 8, 0},
        {1, 8, 1},
        {7, 8, 7},
        {8, 8, 8},
        {9, 8, 8},
        {1024, 8, 8},
        {uint64_t{1} << 31, 8, 8},        // negative as an int
        {uint64_t{1} << 32, 8, 8},        // 0 in 32 bits
        {(uint64_t{1} << 32) + 3, 8, 8},  // 3 in 32 bits
        {UINT64_MAX, 8, 8},
        {UINT64_MAX, 1, 1},
        {5, 1, 1},
        {5, 0, 1},  // a machine reported as none still plans
        {INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ryn_fft::fftwThreadCount(c.requested, c.machine), c.expected)
            << "requested " << c.requested << " on " << c.machine;

    const int machine = tbb::info::default_concurrency();
    const auto withThreads = [](uint64_t t) { return fftwContext(t, 64, fftwContext::EmbedCompact, false); };
    EXPECT_EQ(ryn_fft::planningThreads(withThreads(1)), 1);
    EXPECT_EQ(ryn_fft::planningThreads(withThreads(1024)), std::min(machine, 1024));
    EXPECT_EQ(ryn_fft::planningThreads(withThreads(uint64_t{1} << 32)), machine);
}

// The machine is the CPUs the process may run on, as oneTBB counts them, whatever its affinity mask:
// in forked children restricted to 1, 2 and 3 of this process's CPUs.
TEST(PlanningThreads, CountTheCPUsOfTheAffinityMask) {
    EXPECT_EQ(ryn_fft::availableCpus(), tbb::info::default_concurrency());
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    for (std::size_t allowed = 1; allowed <= std::min<std::size_t>(3, cpus.size()); ++allowed) {
        const auto child = ryn_test::runInChild([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            // Every other CPU, so that the mask is not simply a prefix.
            for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[(2 * i) % cpus.size()], &some);
            if (sched_setaffinity(0, sizeof some, &some) != 0) return 3;
            const int expected = CPU_COUNT(&some);
            const auto ctx = fftwContext(64, 64, fftwContext::EmbedCompact, false);
            if (ryn_fft::availableCpus() != expected) return 1;
            return ryn_fft::planningThreads(ctx) == expected ? 0 : 2;
        });
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
            << allowed << " CPUs allowed: status " << child.status;
    }
}

// The threaded planners set the planning thread count of the plan's own precision.
TEST(PlanThreaded, SetsThePrecisionsThreadCountThenPlans) {
    probe::reset();
    const fftwApi& api = fftwApi::getInstance();
    fftw_complex in[16], out[16];
    fftwf_complex inF[16], outF[16];
    fftw_iodim64 dim{16, 1, 1};
    int n = 16;

    fftw_plan p = api.planThreaded(3, 1, &dim, 0, static_cast<const fftw_iodim64*>(nullptr), in, out, FFTW_FORWARD,
                                   uint32_t{FFTW_ESTIMATE});
    fftwf_plan q =
        api.planManyThreaded(2, 1, static_cast<const int*>(&n), 1, inF, static_cast<const int*>(nullptr), 1, 16, outF,
                             static_cast<const int*>(nullptr), 1, 16, FFTW_BACKWARD, uint32_t{FFTW_ESTIMATE});
    EXPECT_NE(p, nullptr);
    EXPECT_NE(q, nullptr);
    const auto calls = probe::threadCountCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair('d', 3));
    EXPECT_EQ(calls[1], std::make_pair('f', 2));

    api.planWithNThreads<float>(1);
    api.planWithNThreads<double>(1);
    EXPECT_EQ(probe::threadCountCalls().size(), 4u);
    EXPECT_EQ(probe::threadCountCalls()[2], std::make_pair('f', 1));
    EXPECT_EQ(probe::threadCountCalls()[3], std::make_pair('d', 1));
    api.destroyPlan(p);
    api.destroyPlan(q);
}

}  // namespace
