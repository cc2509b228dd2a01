// The first call of a process under an address-space limit, in forked children over a scan of
// headrooms. A call whose set-up of FFTW fails throws "FFTW:nomem" and leaves nothing behind: once
// the limit is lifted, calls of every kind in both precisions plan and compute right. And a first
// call inside tbb::task_arena(1), where oneTBB could not start its workers: the arena starts none.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "memory_limit.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

// oneTBB kept on the calling thread, without setting the library up: oneTBB cannot start workers
// under the limit, and the call is to be the first of its process.
void keepOneTBBOnTheCallingThread() {
    new tbb::global_control(tbb::global_control::max_allowed_parallelism, 1);  // for the child's life
}

// The calls of a process whose first call ran under the limit. FFTW's set-up stopping part way left
// one precision's planner without some of its algorithms: real-to-complex and DCT-II shapes then
// came back unplannable.
std::function<::testing::AssertionResult()> everyKindInBothPrecisions() {
    const fftwContext ctx;
    return inTurn({
        {"float r2c", fftScenario<float, 0>(ctx, 1, 64, 4)},
        {"double r2c", fftScenario<double, 0>(ctx, 1, 64, 4)},
        {"float c2c", fftScenario<float, 2>(ctx, 1, 64, 4)},
        {"double c2c", fftScenario<double, 2>(ctx, 1, 64, 4)},
        {"float DCT-II", dctScenario<float>(ctx, 48, 4)},
        {"double DCT-II", dctScenario<double>(ctx, 48, 4)},
    });
}

// Each first call, from headrooms in which FFTW's set-up (its planners' algorithms in both
// precisions) runs out of memory on to where the call completes.
TEST(SetUpRecovery, CallsAfterAFailedSetUpPlanAndComputeRight) {
    RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT;
    const fftwContext measuring(1, FFTW_MEASURE, fftwContext::EmbedCompact, false);
    const NamedScenario cases[] = {
        {"float r2c korvanFFT1D", fftScenario<float, 0>(fftwContext(), 3, 100, 30)},
        {"measured double DCT-II korvanDCST1D", dctScenario<double>(measuring, 64, 4)},
        {"orthonormal dctIIND", dctNDScenario({8, 6, 5}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario first = c.scenario;
        first.prepare = keepOneTBBOnTheCallingThread;
        first.afterLimit = everyKindInBothPrecisions();
        const Scan scan = scanToCompletion(first, 64 * kKiB);
        EXPECT_GT(scan.failedSetUps, 0) << "FFTW's set-up never ran out of memory: the scan proves nothing";
    }
}

// The call inside an arena of one slot, initialised before the limit: an arena whose own set-up
// fails under it throws std::bad_alloc, and a later call into it waits forever. Once the limit is
// lifted, the same call in the same arena.
Scenario inArenaOfOne(const Scenario& scenario) {
    const auto arena = std::make_shared<tbb::task_arena>(1);
    const auto call = [arena, inner = scenario.call] { arena->execute(inner); };
    return {call, scenario.check, [arena] { arena->initialize(); },
            inTurn({{"the same call", {call, scenario.check, {}, {}}}})};
}

// Calls that start oneTBB workers outside such an arena: the orthonormal scaling of a
// three-dimensional dctIIND, a complex batch split over a context's 8 threads (n below FFTW's
// threading size), and one long transform whose plan FFTW makes for 8 threads (whose parallel loops
// run on oneTBB, so inside the arena on the calling thread). Outside it, under these squeezes, oneTBB throws its "pthread_create has failed",
// ends the process when a worker cannot start another, or hangs. From no headroom, where FFTW's
// set-up may run out, to 48 MiB in steps of 2 MiB: what oneTBB fails to get is worker stacks of
// mebibytes, and outside the arena nearly every step already meets one of those failures.
TEST(SetUpRecovery, FirstCallInAnArenaOfOneSlotStartsNoWorker) {
    RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT;
    const fftwContext splitting(8, FFTW_ESTIMATE, fftwContext::EmbedCompact, false);
    const NamedScenario cases[] = {
        {"orthonormal dctIIND", dctNDScenario({32, 32, 32}, true)},
        {"complex korvanDCST1D split", dctScenario<std::complex<double>>(splitting, 256, 256)},
        {"korvanFFT1D of one vector on FFTW's threads", fftScenario<double, 2>(splitting, 1, 1 << 16, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scan scan = scanHeadrooms(inArenaOfOne(c.scenario), {0, 48 * kMiB, 2 * kMiB});
        EXPECT_GT(scan.completed, 0) << "no child completed";
    }
}

}  // namespace
