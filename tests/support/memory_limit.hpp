#pragma once

// Calls in forked children whose address space is nearly exhausted, over a scan of headrooms: each
// child makes one call under the limit, and for some scenarios more once the limit is lifted again,
// and tells by its exit code how they ended. The parent prepares data and references and never calls
// the library, so that a child's call can be the first of its process. The executables link
// allocation_check.cpp, which sees FFTW's failed checks before the library does.

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace ryn_test {

// True once FFTW's allocator found no memory in this process.
bool fftwAllocationCheckFailed();
// True once FFTW's thread set-up (fftw_init_threads or fftwf_init_threads) threw in this process.
bool fftwSetUpThrew();

constexpr unsigned kWatchdogSeconds = 60;
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// How a child's calls ended (below kFailedAllocationSeen), with the flags of what FFTW saw in it.
enum ChildCode : int {
    kCompleted = 0,
    kNoMemory,
    kWrongResult,
    kOtherRuntimeError,
    kOtherException,
    kNoLimit,
    kWrongAfterLimit,
    kFailedAllocationSeen = 16,
    kFailedSetUpSeen = 32,
};

// One call under test: call() runs it on data prepared in the parent, check() compares its result
// with the reference; prepare, when set, runs in the child before the limit. afterLimit, when set,
// runs once the limit is lifted again, after the call completed or threw "FFTW:nomem": later calls
// of the process, which must all be right.
struct Scenario {
    std::function<void()> call;
    std::function<::testing::AssertionResult()> check;
    std::function<void()> prepare;
    std::function<::testing::AssertionResult()> afterLimit;
};

struct NamedScenario {
    const char* name;
    Scenario scenario;
};

// How a call ended, anything but completing or "FFTW:nomem" told on stderr.
inline int callEnding(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "FFTW:nomem") == 0) return kNoMemory;
        std::fprintf(stderr, "threw std::runtime_error: %s\n", e.what());
        return kOtherRuntimeError;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "threw std::bad_alloc\n");
        return kOtherException;
    } catch (...) {
        std::fprintf(stderr, "threw something else\n");
        return kOtherException;
    }
    return kCompleted;
}

// Each scenario's call and check in turn; the first that throws or is wrong fails, named.
inline std::function<::testing::AssertionResult()> inTurn(std::vector<NamedScenario> calls) {
    return [calls] {
        for (const NamedScenario& c : calls) {
            try {
                c.scenario.call();
            } catch (const std::exception& e) {
                return ::testing::AssertionFailure() << c.name << " threw: " << e.what();
            }
            const ::testing::AssertionResult right = c.scenario.check();
            if (!right) return ::testing::AssertionFailure() << c.name << ": " << right.message();
        }
        return ::testing::AssertionSuccess();
    };
}

// Whether check passes, its message told on stderr after when if not.
inline bool passes(const std::function<::testing::AssertionResult()>& check, const char* when) {
    const ::testing::AssertionResult right = check();
    if (!right) std::fprintf(stderr, "%s%s\n", when, right.message());
    return right;
}

// The child's body.
inline int callUnderLimit(const Scenario& scenario, uint64_t headroom) {
    alarm(kWatchdogSeconds);
    if (scenario.prepare) scenario.prepare();
    // Memory free at the top of the heap (which the parent's earlier work may have left) would serve
    // allocations beyond the limit: it is given back first, so the headroom is what the call can have.
    malloc_trim(0);
    rlimit before{};
    if (getrlimit(RLIMIT_AS, &before) != 0 || !limitAddressSpace(headroom)) return kNoLimit;
    int code = callEnding(scenario.call);
    if (code == kCompleted && !passes(scenario.check, "")) code = kWrongResult;
    if (scenario.afterLimit && (code == kCompleted || code == kNoMemory)) {
        if (setrlimit(RLIMIT_AS, &before) != 0) return kNoLimit;
        if (!passes(scenario.afterLimit, "after the limit was lifted: ")) code = kWrongAfterLimit;
    }
    return code | (fftwAllocationCheckFailed() ? kFailedAllocationSeen : 0) | (fftwSetUpThrew() ? kFailedSetUpSeen : 0);
}

// How a child ended, by signal or by its ChildCode, and what it told on stderr.
inline std::string describe(const ChildOutcome& outcome) {
    std::string text;
    if (outcome.timedOut) {
        text = "the child hung: the parent killed it";
    } else if (WIFSIGNALED(outcome.status)) {
        const int sig = WTERMSIG(outcome.status);
        text = sig == SIGALRM ? "the child hung: its watchdog fired"
                              : "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    } else {
        switch (WEXITSTATUS(outcome.status) % kFailedAllocationSeen) {
            case kWrongResult: text += "a completed call gave a wrong result"; break;
            case kOtherRuntimeError: text += "threw another std::runtime_error than FFTW:nomem"; break;
            case kOtherException: text += "threw something other than a std::runtime_error"; break;
            case kNoLimit: text += "the address-space limit could not be set"; break;
            case kWrongAfterLimit: text += "a later call, with memory to be had again, failed"; break;
            default: text += "exit code " + std::to_string(WEXITSTATUS(outcome.status));
        }
    }
    return text + "; child's stderr:\n" + outcome.stderrText;
}

inline std::string describe(const ChildOutcome& outcome, uint64_t headroom) {
    return "headroom " + std::to_string(headroom >> 10) + " KiB: " + describe(outcome);
}

// The headrooms of a scan: from first to last in steps of step. A scan with a completedStretch ends
// early after that much headroom in a row in which the call completed.
struct Headrooms {
    uint64_t first;
    uint64_t last;
    uint64_t step;
    uint64_t completedStretch = 0;
};

// What a scan of headrooms saw.
struct Scan {
    int completed = 0;
    int noMemory = 0;
    int failedAllocations = 0;  // children in which FFTW's allocation check failed
    int failedSetUps = 0;       // children in which FFTW's thread set-up threw
    int broken = 0;             // children that did not end cleanly
};

// Calls the scenario in one child per headroom; every child must complete or throw "FFTW:nomem"
// (and then make its later calls right). A child that hung or was killed ends the scan.
inline Scan scanHeadrooms(const Scenario& scenario, const Headrooms& headrooms) {
    Scan scan;
    int children = 0;
    std::string firstBroken;
    uint64_t completedSince = 0;
    for (uint64_t headroom = headrooms.first; headroom <= headrooms.last; headroom += headrooms.step) {
        if (headrooms.completedStretch != 0 && completedSince >= headrooms.completedStretch) break;
        const ChildOutcome outcome = runInChild([&] { return callUnderLimit(scenario, headroom); });
        ++children;
        const bool exited = !outcome.timedOut && WIFEXITED(outcome.status);
        const int code = exited ? WEXITSTATUS(outcome.status) % kFailedAllocationSeen : -1;
        const bool clean = (code == kCompleted || code == kNoMemory) &&
                           outcome.stderrText.find("terminate called") == std::string::npos;
        if (exited && (WEXITSTATUS(outcome.status) & kFailedAllocationSeen) != 0) ++scan.failedAllocations;
        if (exited && (WEXITSTATUS(outcome.status) & kFailedSetUpSeen) != 0) ++scan.failedSetUps;
        if (!clean) {
            if (scan.broken++ == 0) firstBroken = describe(outcome, headroom);
            if (!exited) break;
            continue;
        }
        if (code == kCompleted) {
            ++scan.completed;
            completedSince += headrooms.step;
        } else {
            ++scan.noMemory;
            completedSince = 0;
        }
    }
    EXPECT_EQ(scan.broken, 0) << scan.broken << " of " << children << " children did not end cleanly; the first, "
                              << firstBroken;
    return scan;
}

// From no headroom up until the call has completed over a little more than the allocators' regions
// of a mebibyte, whose edges make failures recur: some children must run out of memory and some
// complete. Where a call's allocations fail depends on what the process holds, so the scan finds it.
inline Scan scanToCompletion(const Scenario& scenario, uint64_t step) {
    const Scan scan = scanHeadrooms(scenario, {0, 32 * kMiB, step, 1280 * kKiB});
    EXPECT_GT(scan.noMemory, 0) << "no child ran out of memory";
    EXPECT_GT(scan.completed, 0) << "no child completed";
    return scan;
}

#define RYN_TEST_NEEDS_ADDRESS_SPACE_LIMIT \
    if (kUnderAddressSanitizer) GTEST_SKIP() << kNoLimitUnderAddressSanitizer

// ---------------------------------------------------------------------------------------------
// Calls with the data of the parent and a check against a reference summed in the parent.

template <typename In, typename Out>
struct Arrays {
    std::vector<In> in;
    std::vector<Out> out;
};

template <typename In, typename Out = In>
std::shared_ptr<Arrays<In, Out>> randomArrays(u64 inCount, u64 outCount, unsigned seed) {
    return std::make_shared<Arrays<In, Out>>(
        Arrays<In, Out>{randomValues<In>(inCount, seed), std::vector<Out>(outCount)});
}

// A batch of forward FFTs of a kind (0 real-to-complex, 2 complex-to-complex) over the host layout.
template <typename T, int kind>
Scenario fftScenario(const ryn_fft::fftwContext& ctx, u64 stride, u64 n, u64 howmany,
                     std::shared_ptr<ryn_fft::fftPlanCache<T, kind>> cache = nullptr) {
    using Types = ryn_fft::fftKindTypes<T, kind>;
    const HostLayout layout{stride, n, n, howmany};
    const auto a = randomArrays<typename Types::hostIn, typename Types::hostOut>(layout.inSize(), layout.outSize(), 7);
    const auto expected = std::make_shared<std::vector<cld>>(referenceHostOutput<kind>(a->in.data(), layout, -1));
    return {[=] {
                ryn_fft::korvanFFT1D<T, kind>(ctx, cache.get(), a->in.data(), a->out.data(), stride, n, n, howmany, -1);
            },
            [=] { return closeTo(a->out.data(), *expected, n); },
            {},
            {}};
}

// m forward complex FFTs of length n by interleavedFFT1D.
template <typename T>
Scenario interleavedScenario(const ryn_fft::fftwContext& ctx, u64 n, u64 m,
                             std::shared_ptr<ryn_fft::fftPlanCache<T, 2>> cache = nullptr) {
    using Types = ryn_fft::fftKindTypes<T, 2>;
    const auto a = randomArrays<std::complex<T>>(n * m, n * m, 8);
    const auto expected =
        std::make_shared<std::vector<cld>>(referenceHostOutput<2>(a->in.data(), HostLayout{1, n, n, m}, -1));
    return {[=] {
                ryn_fft::interleavedFFT1D<T, 2>(
                    ctx, cache.get(), reinterpret_cast<typename Types::fftwIn*>(a->in.data()),
                    reinterpret_cast<typename Types::fftwOut*>(a->out.data()), n, m, -1, false);
            },
            [=] { return closeTo(a->out.data(), *expected, n); },
            {},
            {}};
}

// A batch of DCT-IIs of contiguous vectors, of V real or complex (interleaved pairs).
template <typename V>
Scenario dctScenario(const ryn_fft::fftwContext& ctx, u64 n, u64 howmany) {
    using T = typename RealOf<V>::type;
    const auto a = randomArrays<V>(n * howmany, n * howmany, 9);
    const auto expected =
        std::make_shared<std::vector<Wide<V>>>(referenceHostDCST(1, a->in.data(), HostLayout{1, n, n, howmany}, -1));
    return {[=] {
                ryn_fft::korvanDCST1D<T, 1>(ctx, nullptr, reinterpret_cast<const T*>(a->in.data()),
                                            reinterpret_cast<T*>(a->out.data()), 1, n, n, howmany, -1, isComplex<V>);
            },
            [=] { return closeTo(a->out.data(), *expected, n); },
            {},
            {}};
}

inline Scenario dctNDScenario(const std::vector<u64>& dims, bool orthonormal) {
    u64 total = 1;
    for (u64 d : dims) total *= d;
    const auto a = randomArrays<double>(total, total, 10);
    const auto expected = std::make_shared<std::vector<long double>>(
        referenceDctND(std::vector<long double>(a->in.begin(), a->in.end()), dims, false, orthonormal));
    return {[=] { ryn_fft::dctIIND(a->in.data(), a->out.data(), dims.data(), dims.size(), orthonormal); },
            [=] { return closeTo(a->out.data(), *expected, total); },
            {},
            {}};
}

}  // namespace ryn_test
