// Calls in forked children whose address space is nearly exhausted, over a range of headrooms so that
// different allocations fail: a work buffer, FFTW's set-up and its planner, oneTBB's first tasks.
// Every call completes with the right result or throws "FFTW:nomem", and none ends its process. The
// parent never calls the library, so that a child's call can be the first of its process.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "memory_limit.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

// FFTW set up before the limit, and oneTBB kept on the calling thread: it cannot start workers under
// the limit (and a worker that fails to start another ends the process).
void setUpGatewayAndOneThread() {
    new tbb::global_control(tbb::global_control::max_allowed_parallelism, 1);  // for the child's life
    ryn_fft::fftwApi::getInstance();
}

// ---------------------------------------------------------------------------------------------

// The first call of the library in its process: the gateway sets FFTW up inside the call, and a work
// buffer that cannot be had unwinds through plan holders that have nothing to release yet.
TEST(OutOfMemory, FirstCallOfTheProcessCompletesOrThrowsNomem) {
    RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT;
    const NamedScenario cases[] = {
        {"dctIIND", dctNDScenario({8, 6, 5}, false)},
        {"korvanDCST1D", dctScenario<double>(makeContext(1, 4), 64, 6)},
        {"korvanFFT1D", fftScenario<double, 2>(makeContext(1, 4), 1, 64, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scan scan = scanToCompletion(c.scenario, 64 * kKiB);
        EXPECT_GT(scan.failedAllocations, 0) << "FFTW's set-up or planner never ran out of memory";
        EXPECT_GT(scan.noMemory, scan.failedAllocations) << "the library's own allocations never failed";
    }
}

// Measured float plans, strided and interleaved: FFTW's allocator failing inside the planner is out
// of memory, never FFTW's assertion.
TEST(OutOfMemory, FailedAllocationInsideMeasuringIsNomem) {
    RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT;
    const fftwContext measuring(1, FFTW_MEASURE, fftwContext::EmbedCompact, false);
    const NamedScenario cases[] = {
        {"korvanFFT1D, stride 16", fftScenario<float, 2>(measuring, 16, 256, 16)},
        {"interleavedFFT1D", interleavedScenario<float>(measuring, 256, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario warm = c.scenario;
        warm.prepare = setUpGatewayAndOneThread;
        const Scan scan = scanToCompletion(warm, 128 * kKiB);
        EXPECT_GT(scan.failedAllocations, 0) << "FFTW's allocation check never failed: the scan proves nothing";
    }
}

// oneTBB's task allocation (the split batch's loop, the orthonormal scaling) failing is out of memory
// too, never a std::bad_alloc.
TEST(OutOfMemory, LibrarysOwnBadAllocIsNomem) {
    RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT;
    // The batch is split (its plans get one FFTW thread) and runs on the calling thread alone.
    fftwContext splitting(8, FFTW_ESTIMATE, fftwContext::EmbedCompact, false);
    splitting.setChunkSize(1);
    const NamedScenario cases[] = {
        {"korvanDCST1D split", dctScenario<double>(splitting, 256, 256)},
        {"dctIIND orthonormal", dctNDScenario({32, 32, 32}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario warm = c.scenario;
        warm.prepare = setUpGatewayAndOneThread;
        scanToCompletion(warm, 64 * kKiB);
    }
}

}  // namespace
