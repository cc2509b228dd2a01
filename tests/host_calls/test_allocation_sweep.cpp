// A short sequence of calls in forked children, one child for every allocation the calls make: in
// child k the k-th allocation made inside the calls (on any thread) returns null, once, and every
// later one succeeds. Each child must end by itself, neither signalled nor hung; each call
// completes right or throws "FFTW:nomem"; and once no allocation is refused, the same calls are
// right again. The parent never calls the library, so that a child's first call is the first of
// its process.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocator.hpp"
#include "memory_limit.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

// A child does its calls twice in well under a second; one still running after this has hung.
constexpr std::chrono::seconds kChildWatchdog{15};
constexpr int kFailuresShown = 4;
constexpr unsigned kChildrenAtOnce = 8;

// A test cache whose bookkeeping is the host's own: none of its allocations is refused.
template <typename Cache>
class HostCache : public Cache {
public:
    using Cache::Cache;
    typename Cache::plan findPlan(const typename Cache::keyType& key) override {
        const HostAllocations host;
        return Cache::findPlan(key);
    }
    bool insertPlan(const typename Cache::keyType& key, typename Cache::offeredPlan p) override {
        const HostAllocations host;
        return Cache::insertPlan(key, p);
    }
};

template <typename T, int kind>
std::shared_ptr<ryn_fft::fftPlanCache<T, kind>> hostCache() {
    return std::make_shared<HostCache<FftTestCache<T, kind>>>(Offers::Accept);
}

// The calls of a sweep in order, and the arena of one slot they run in, if any: initialised in the
// child before any allocation is counted.
struct Sequence {
    std::vector<NamedScenario> calls;
    std::shared_ptr<tbb::task_arena> arena;
};

// A call's ending after the ending of those before it: the first ending other than completing or
// "FFTW:nomem" stays.
int worse(int sofar, int ending) {
    return sofar == kCompleted || (sofar == kNoMemory && ending != kCompleted) ? ending : sofar;
}

// The sequence's calls in turn, with allocations counted, each checked when it completes.
int endings(const Sequence& sequence, const char* when) {
    int code = kCompleted;
    for (const NamedScenario& c : sequence.calls) {
        const std::string label = std::string(when) + c.name + ": ";
        int ending = kCompleted;
        const auto counted = [&] {
            const CountedAllocations counting;
            ending = callEnding(c.scenario.call);
        };
        if (sequence.arena)
            sequence.arena->execute(counted);
        else
            counted();
        if (ending == kCompleted && !passes(c.scenario.check, label.c_str())) ending = kWrongResult;
        if (ending != kCompleted && ending != kNoMemory) std::fprintf(stderr, "(%s)\n", label.c_str());
        code = worse(code, ending);
    }
    return code;
}

constexpr const char* kCountedText = "allocations counted: ";

// The child's body: the calls with the k-th counted allocation refused (none for k = 0, which tells
// how many were counted), then the same calls with none refused.
int sweptChild(const Sequence& sequence, uint64_t k) {
    if (sequence.arena) sequence.arena->initialize();
    refuseAllocation(k);
    int code = endings(sequence, "");
    if (k == 0) std::fprintf(stderr, "%s%llu\n", kCountedText, static_cast<unsigned long long>(allocationsCounted()));
    refuseAllocation(0);
    if (endings(sequence, "once no allocation was refused, ") != kCompleted) code = worse(code, kWrongAfterLimit);
    return code | (fftwAllocationCheckFailed() ? kFailedAllocationSeen : 0) | (fftwSetUpThrew() ? kFailedSetUpSeen : 0);
}

// What a sweep saw.
struct Sweep {
    uint64_t allocations = 0;  // counted in the calls when none was refused
    int completed = 0;         // children in which every call completed
    int noMemory = 0;          // children in which some call threw "FFTW:nomem"
    int failedChecks = 0;      // children in which FFTW's allocation check failed
    int failedSetUps = 0;      // children in which FFTW's thread set-up threw
    int broken = 0;            // children that did not end cleanly
};

// Children of allocations 1 to count refused, a few at a time; the outcome of allocation k at k - 1.
std::vector<ChildOutcome> refusingEachInTurn(const Sequence& sequence, uint64_t count) {
    std::vector<ChildOutcome> outcomes(count);
    std::atomic<uint64_t> next{0};
    const auto startChildren = [&] {
        for (uint64_t k; (k = ++next) <= count;)
            outcomes[k - 1] = runInChild([&] { return sweptChild(sequence, k); }, kChildWatchdog);
    };
    std::vector<std::thread> starters;
    for (unsigned i = 0; i < kChildrenAtOnce; ++i) starters.emplace_back(startChildren);
    for (std::thread& t : starters) t.join();
    return outcomes;
}

// One child counts the sequence's allocations; then one child for each of them refused.
void sweepAllocations(const Sequence& sequence) {
    Sweep sweep;
    const ChildOutcome counting = runInChild([&] { return sweptChild(sequence, 0); }, kChildWatchdog);
    const std::string::size_type told = counting.stderrText.find(kCountedText);
    if (counting.timedOut || !WIFEXITED(counting.status) ||
        WEXITSTATUS(counting.status) % kFailedAllocationSeen != kCompleted || told == std::string::npos) {
        ADD_FAILURE() << "the calls failed with no allocation refused: " << describe(counting);
        return;
    }
    sweep.allocations = std::stoull(counting.stderrText.substr(told + std::strlen(kCountedText)));
    const std::vector<ChildOutcome> outcomes = refusingEachInTurn(sequence, sweep.allocations);
    std::string firstBroken, laterBroken;
    for (uint64_t k = 1; k <= sweep.allocations; ++k) {
        const ChildOutcome& outcome = outcomes[k - 1];
        const bool exited = !outcome.timedOut && WIFEXITED(outcome.status);
        const int status = exited ? WEXITSTATUS(outcome.status) : 0;
        const int code = exited ? status % kFailedAllocationSeen : -1;
        if (!exited || (code != kCompleted && code != kNoMemory)) {
            // The first in full, the others without their stderr.
            const std::string text = "allocation " + std::to_string(k) + " refused: " + describe(outcome);
            if (sweep.broken++ < kFailuresShown)
                firstBroken += text + "\n";
            else
                laterBroken += text.substr(0, text.find("; child's stderr")) + "\n";
            continue;
        }
        ++(code == kCompleted ? sweep.completed : sweep.noMemory);
        if ((status & kFailedAllocationSeen) != 0) ++sweep.failedChecks;
        if ((status & kFailedSetUpSeen) != 0) ++sweep.failedSetUps;
    }
    EXPECT_GT(sweep.allocations, 0u) << "no allocation counted: the test's allocator is not the library's";
    EXPECT_EQ(sweep.broken, 0) << sweep.broken << " of " << sweep.allocations << " children did not end cleanly ("
                               << sweep.completed << " completed, " << sweep.noMemory
                               << " threw FFTW:nomem); the first:\n"
                               << firstBroken << laterBroken;
    EXPECT_GT(sweep.noMemory, 0) << "no refused allocation made a call throw FFTW:nomem: the sweep proves nothing";
    EXPECT_GT(sweep.failedChecks, 0) << "FFTW's allocation check never failed: its allocations were not refused";
    std::printf(
        "%llu allocations refused in turn: %d children completed, %d threw FFTW:nomem; FFTW's allocation "
        "check failed in %d, its thread set-up in %d\n",
        static_cast<unsigned long long>(sweep.allocations), sweep.completed, sweep.noMemory, sweep.failedChecks,
        sweep.failedSetUps);
}

#define RYN_TEST_NEEDS_INTERPOSED_ALLOCATOR \
    if (kUnderAddressSanitizer) GTEST_SKIP() << kNoInterposerUnderAddressSanitizer

// One forward complex FFT of one long vector by korvanFFT1D, which FFTW plans for the context's
// threads; its reference is summed in long double, as FFTW must not be called in the parent.
Scenario longVectorScenario(const fftwContext& ctx, u64 n) {
    const auto a = randomArrays<std::complex<double>>(n, n, 11);
    const auto expected =
        std::make_shared<std::vector<cld>>(dftC2CSplit(std::vector<cld>(a->in.begin(), a->in.end()), 256, -1));
    return {[=] { ryn_fft::korvanFFT1D<double, 2>(ctx, nullptr, a->in.data(), a->out.data(), 1, n, n, 1, -1); },
            [=] { return closeTo(a->out.data(), *expected, n); },
            {},
            {}};
}

// ---------------------------------------------------------------------------------------------

// Both precisions, FFTs and a DCT-II, one thread, no arena: the first call sets FFTW up (and must
// ask nothing of oneTBB, whose one-time set-up hangs every later call when an allocation in it
// fails), and in the second round every planner call follows calls of its precision that may have
// failed.
TEST(AllocationSweep, OneThreadCallsEndCleanlyAndAreRightAfterwards) {
    RYN_TEST_NEEDS_INTERPOSED_ALLOCATOR;
    const fftwContext ctx = makeContext(1, 4);
    const std::vector<NamedScenario> round = {
        {"interleavedFFT1D double c2c, cache", interleavedScenario<double>(ctx, 64, 4, hostCache<double, 2>())},
        {"interleavedFFT1D float c2c", interleavedScenario<float>(ctx, 48, 3)},
        {"korvanFFT1D double r2c, cache", fftScenario<double, 0>(ctx, 1, 40, 6, hostCache<double, 0>())},
        {"korvanDCST1D float DCT-II", dctScenario<float>(ctx, 32, 4)},
    };
    Sequence sequence;
    for (int pass = 0; pass < 2; ++pass) sequence.calls.insert(sequence.calls.end(), round.begin(), round.end());
    sweepAllocations(sequence);
}

// Calls that FFTW runs on 4 threads of its own, inside an arena of one slot initialised before
// counting starts: a refused allocation for a new FFTW thread must not leave FFTW's workers on
// memory the failed call has given up.
TEST(AllocationSweep, CallsOnFftwsThreadsEndCleanlyAndAreRightAfterwards) {
    RYN_TEST_NEEDS_INTERPOSED_ALLOCATOR;
    const fftwContext ctx = makeContext(4, 4);
    sweepAllocations({{
                          {"korvanFFT1D double c2c, one vector of 65536", longVectorScenario(ctx, 65536)},
                          {"interleavedFFT1D double c2c", interleavedScenario<double>(ctx, 256, 64)},
                      },
                      std::make_shared<tbb::task_arena>(1)});
}

}  // namespace
