// Calls in forked children whose address space is nearly exhausted, over a range of headrooms so that
// different allocations fail: a work buffer, FFTW's set-up and its planner, oneTBB's first tasks.
// Every call completes with the right result or throws "FFTW:nomem", and none ends its process. The
// parent never calls the library, so that a child's call can be the first of its process.

#include <dlfcn.h>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/global_control.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "driver_test_util.hpp"
#include "reference_dct.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/ryn_fft.hpp"

// FFTW's failed checks reach these first, as they reach the library's in a host that links it first;
// they note FFTW's allocator finding no memory and pass on to the library's handlers.
namespace {

using Handler = void (*)(const char*, int, const char*);

std::atomic<bool> allocationCheckFailed{false};

Handler libraryHandler(const char* name) { return reinterpret_cast<Handler>(dlsym(RTLD_NEXT, name)); }

// Resolved at load time: under the limit, looking them up could fail.
const Handler libraryDouble = libraryHandler("fftw_assertion_failed");
const Handler libraryFloat = libraryHandler("fftwf_assertion_failed");

void noteCheck(const char* s, const char* file) {
    const std::size_t length = file != nullptr ? std::strlen(file) : 0;
    if (s != nullptr && std::strcmp(s, "p") == 0 && length >= 7 && std::strcmp(file + length - 7, "alloc.c") == 0)
        allocationCheckFailed = true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void fftw_assertion_failed(const char* s, int line,
                                                                             const char* file) {
    noteCheck(s, file);
    libraryDouble(s, line, file);
}

extern "C" __attribute__((visibility("default"))) void fftwf_assertion_failed(const char* s, int line,
                                                                              const char* file) {
    noteCheck(s, file);
    libraryFloat(s, line, file);
}

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

constexpr unsigned kWatchdogSeconds = 60;
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMaxHeadroom = 32 * 1024 * kKiB;
// A scan ends after this much headroom in a row in which the call completed: a little more than the
// allocators' regions of a mebibyte, whose edges make failures recur.
constexpr uint64_t kCompletedStretch = 1280 * kKiB;

// How a child's call ended; kFailedAllocationSeen is added when FFTW's allocation check failed in it.
enum ChildCode : int {
    kCompleted = 0,
    kNoMemory,
    kWrongResult,
    kOtherRuntimeError,
    kOtherException,
    kNoLimit,
    kFailedAllocationSeen = 16,
};

// One call under test: call() runs it on data prepared in the parent, check() compares its result
// with the reference; prepare, when set, runs in the child before the limit.
struct Scenario {
    std::function<void()> call;
    std::function<::testing::AssertionResult()> check;
    std::function<void()> prepare;
};

// FFTW set up before the limit, and oneTBB kept on the calling thread: it cannot start workers under
// the limit (and a worker that fails to start another ends the process).
void setUpGatewayAndOneThread() {
    new tbb::global_control(tbb::global_control::max_allowed_parallelism, 1);  // for the child's life
    ryn_fft::fftwApi::getInstance();
}

int callUnderLimit(const Scenario& scenario, uint64_t headroom) {
    alarm(kWatchdogSeconds);
    if (scenario.prepare) scenario.prepare();
    if (!limitAddressSpace(headroom)) return kNoLimit;
    int code = kCompleted;
    try {
        scenario.call();
    } catch (const std::runtime_error& e) {
        code = std::strcmp(e.what(), "FFTW:nomem") == 0 ? kNoMemory : kOtherRuntimeError;
        if (code != kNoMemory) std::fprintf(stderr, "threw std::runtime_error: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "threw std::bad_alloc\n");
        code = kOtherException;
    } catch (...) {
        std::fprintf(stderr, "threw something else\n");
        code = kOtherException;
    }
    if (code == kCompleted) {
        const ::testing::AssertionResult right = scenario.check();
        if (!right) {
            std::fprintf(stderr, "%s\n", right.message());
            code = kWrongResult;
        }
    }
    return code + (allocationCheckFailed ? kFailedAllocationSeen : 0);
}

std::string describe(const ChildOutcome& outcome, uint64_t headroom) {
    std::string text = "headroom " + std::to_string(headroom >> 10) + " KiB: ";
    if (outcome.timedOut) text += "killed by the parent; ";
    if (WIFSIGNALED(outcome.status)) {
        const int sig = WTERMSIG(outcome.status);
        text += sig == SIGALRM ? "the child hung: its watchdog fired" : "killed by signal " + std::to_string(sig);
    } else {
        switch (WEXITSTATUS(outcome.status) % kFailedAllocationSeen) {
            case kWrongResult: text += "a completed call gave a wrong result"; break;
            case kOtherRuntimeError: text += "threw another std::runtime_error than FFTW:nomem"; break;
            case kOtherException: text += "threw something other than a std::runtime_error"; break;
            case kNoLimit: text += "the address-space limit could not be set"; break;
            default: text += "exit code " + std::to_string(WEXITSTATUS(outcome.status));
        }
    }
    return text + "; child's stderr:\n" + outcome.stderrText;
}

// What a scan of headrooms saw.
struct Scan {
    int completed = 0;
    int noMemory = 0;
    int failedAllocations = 0;  // children in which FFTW's allocation check failed
};

// Calls the scenario in one child per headroom, from none up in steps of step, until the call has
// completed over kCompletedStretch on end; every child must complete or throw "FFTW:nomem".
Scan scanHeadrooms(const Scenario& scenario, uint64_t step) {
    Scan scan;
    uint64_t completedSince = 0;
    for (uint64_t headroom = 0; headroom <= kMaxHeadroom && completedSince < kCompletedStretch; headroom += step) {
        const ChildOutcome outcome = runInChild([&] { return callUnderLimit(scenario, headroom); });
        const bool exited = !outcome.timedOut && WIFEXITED(outcome.status);
        const int code = exited ? WEXITSTATUS(outcome.status) % kFailedAllocationSeen : -1;
        const bool clean = (code == kCompleted || code == kNoMemory) &&
                           outcome.stderrText.find("terminate called") == std::string::npos;
        if (exited && WEXITSTATUS(outcome.status) >= kFailedAllocationSeen) ++scan.failedAllocations;
        EXPECT_TRUE(clean) << describe(outcome, headroom);
        if (!clean) break;
        if (code == kCompleted) {
            ++scan.completed;
            completedSince += step;
        } else {
            ++scan.noMemory;
            completedSince = 0;
        }
    }
    EXPECT_GT(scan.noMemory, 0) << "no child ran out of memory";
    EXPECT_GT(scan.completed, 0) << "no child completed";
    return scan;
}

#define RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT \
    if (kUnderAddressSanitizer) GTEST_SKIP() << kNoLimitUnderAddressSanitizer

// ---------------------------------------------------------------------------------------------
// Calls with the data of the parent and a check against a reference summed in the parent.

template <typename V>
struct Arrays {
    std::vector<V> in;
    std::vector<V> out;
};

template <typename V>
std::shared_ptr<Arrays<V>> randomArrays(u64 count, unsigned seed) {
    return std::make_shared<Arrays<V>>(Arrays<V>{randomValues<V>(count, seed), std::vector<V>(count)});
}

// A batch of complex FFTs: a single-vector and a chunk plan at chunk 4 unless the stride splits it.
template <typename T>
Scenario fftScenario(const fftwContext& ctx, u64 stride, u64 n, u64 howmany) {
    const auto a = randomArrays<std::complex<T>>(n * howmany, 7);
    const auto expected =
        std::make_shared<std::vector<cld>>(referenceHostOutput<2>(a->in.data(), HostLayout{stride, n, n, howmany}, -1));
    return {[=] { ryn_fft::korvanFFT1D<T, 2>(ctx, nullptr, a->in.data(), a->out.data(), stride, n, n, howmany, -1); },
            [=] { return closeTo(a->out.data(), *expected, n); },
            {}};
}

Scenario interleavedScenario(const fftwContext& ctx, u64 n, u64 m) {
    const auto a = randomArrays<std::complex<float>>(n * m, 8);
    const auto expected =
        std::make_shared<std::vector<cld>>(referenceHostOutput<2>(a->in.data(), HostLayout{1, n, n, m}, -1));
    return {[=] {
                ryn_fft::interleavedFFT1D<float, 2>(ctx, nullptr, reinterpret_cast<fftwf_complex*>(a->in.data()),
                                                    reinterpret_cast<fftwf_complex*>(a->out.data()), n, m, -1, false);
            },
            [=] { return closeTo(a->out.data(), *expected, n); },
            {}};
}

Scenario dcstScenario(const fftwContext& ctx, u64 n, u64 howmany) {
    const auto a = randomArrays<double>(n * howmany, 9);
    const auto expected = std::make_shared<std::vector<long double>>(
        referenceHostDCST(1, a->in.data(), HostLayout{1, n, n, howmany}, -1));
    return {[=] {
                ryn_fft::korvanDCST1D<double, 1>(ctx, nullptr, a->in.data(), a->out.data(), 1, n, n, howmany, -1,
                                                 false);
            },
            [=] { return closeTo(a->out.data(), *expected, n); },
            {}};
}

Scenario dctNDScenario(const std::vector<u64>& dims, bool orthonormal) {
    u64 total = 1;
    for (u64 d : dims) total *= d;
    const auto a = randomArrays<double>(total, 10);
    const auto expected = std::make_shared<std::vector<long double>>(
        referenceDctND(std::vector<long double>(a->in.begin(), a->in.end()), dims, false, orthonormal));
    return {[=] { ryn_fft::dctIIND(a->in.data(), a->out.data(), dims.data(), dims.size(), orthonormal); },
            [=] { return closeTo(a->out.data(), *expected, total); },
            {}};
}

// ---------------------------------------------------------------------------------------------

// The first call of the library in its process: the gateway sets FFTW up inside the call, and a work
// buffer that cannot be had unwinds through plan holders that have nothing to release yet.
TEST(OutOfMemory, FirstCallOfTheProcessCompletesOrThrowsNomem) {
    RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT;
    const struct {
        const char* name;
        Scenario scenario;
    } cases[] = {
        {"dctIIND", dctNDScenario({8, 6, 5}, false)},
        {"korvanDCST1D", dcstScenario(makeContext(1, 4), 64, 6)},
        {"korvanFFT1D", fftScenario<double>(makeContext(1, 4), 1, 64, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scan scan = scanHeadrooms(c.scenario, 64 * kKiB);
        EXPECT_GT(scan.failedAllocations, 0) << "FFTW's set-up or planner never ran out of memory";
        EXPECT_GT(scan.noMemory, scan.failedAllocations) << "the library's own allocations never failed";
    }
}

// Measured float plans, strided and interleaved: FFTW's allocator failing inside the planner is out
// of memory, never FFTW's assertion.
TEST(OutOfMemory, FailedAllocationInsideMeasuringIsNomem) {
    RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT;
    const fftwContext measuring(1, FFTW_MEASURE, fftwContext::EmbedCompact, false);
    const struct {
        const char* name;
        Scenario scenario;
    } cases[] = {
        {"korvanFFT1D, stride 16", fftScenario<float>(measuring, 16, 256, 16)},
        {"interleavedFFT1D", interleavedScenario(measuring, 256, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario warm = c.scenario;
        warm.prepare = setUpGatewayAndOneThread;
        const Scan scan = scanHeadrooms(warm, 128 * kKiB);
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
    const struct {
        const char* name;
        Scenario scenario;
    } cases[] = {
        {"korvanDCST1D split", dcstScenario(splitting, 256, 256)},
        {"dctIIND orthonormal", dctNDScenario({32, 32, 32}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario warm = c.scenario;
        warm.prepare = setUpGatewayAndOneThread;
        scanHeadrooms(warm, 64 * kKiB);
    }
}

}  // namespace
