// Split batches in a process whose address space leaves room for about one work-buffer pair: every
// call either completes with the right result or throws "FFTW:nomem", and none ever hangs.

#include <fftw3.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/scalable_allocator.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "ryn_fft/dcst.hpp"
#include "ryn_fft/fft.hpp"
#include "ryn_fft/gateway.hpp"
#include "test_caches.hpp"

namespace {

using ryn_fft::fftwContext;

constexpr uint64_t kN = 65536;
constexpr uint64_t kHowmany = 256;
constexpr uint64_t kSpots[] = {0, 1, 97, 128, 255};  // vectors checked against FFTW called directly
constexpr int kCalls = 8;
constexpr unsigned kWatchdogSeconds = 40;

enum ChildCode : int {
    kOk = 0,
    kNoLimit = 10,
    kWrongResult,
    kOtherError,
    kNothingCompleted,
};

// Eight threads and chunk size 1: many bodies, each with a pair of one vector's buffers.
fftwContext splitContext() {
    fftwContext ctx(8, FFTW_ESTIMATE, fftwContext::EmbedCompact, false);
    ctx.setChunkSize(1);
    return ctx;
}

// Cheap deterministic values in [-1, 1): the arrays are far too large for a slow generator.
void fillValues(double* data, uint64_t count, uint64_t seed) {
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint64_t i = 0; i < count; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        data[i] = static_cast<double>(s >> 11) * 0x1p-52 - 1.0;
    }
}

// One transform family under test: the library's call and FFTW's own answer for one vector.
struct Batch {
    uint64_t inValues;   // doubles per input vector
    uint64_t outValues;  // doubles per output vector
    uint64_t pairBytes;  // one work-buffer pair of chunk size 1
    std::function<void(const double* in, double* out)> call;
    std::function<void(const double* in, double* out)> reference;
};

bool matches(const double* got, const double* want, uint64_t count) {
    double scale = 0, worst = 0;
    for (uint64_t i = 0; i < count; ++i) scale = std::max(scale, std::abs(want[i]));
    for (uint64_t i = 0; i < count; ++i) {
        const double err = std::abs(got[i] - want[i]);
        worst = std::isnan(err) ? std::numeric_limits<double>::infinity() : std::max(worst, err);
    }
    return worst <= 1e-11 * std::max(scale, 1.0);
}

// The child: fills and plans with memory to spare (the plans stay in the cache), gives tbbmalloc's
// cached blocks back, lowers the limit to about one more pair, then calls repeatedly.
int exhaustPool(const Batch& batch) {
    alarm(kWatchdogSeconds);
    ryn_fft::fftwApi::getInstance();
    std::vector<double> in(batch.inValues * kHowmany), out(batch.outValues * kHowmany);
    fillValues(in.data(), in.size(), batch.inValues);
    std::vector<std::vector<double>> expected;
    for (uint64_t v : kSpots) {
        expected.emplace_back(batch.outValues);
        batch.reference(in.data() + v * batch.inValues, expected.back().data());
    }
    batch.call(in.data(), out.data());  // warm-up: plans cached, workers started
    scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
    if (!ryn_test::limitAddressSpace(batch.pairBytes + batch.pairBytes / 2)) return kNoLimit;

    int completed = 0, nomem = 0;
    for (int call = 0; call < kCalls; ++call) {
        for (uint64_t v : kSpots)
            std::fill_n(out.data() + v * batch.outValues, batch.outValues, std::numeric_limits<double>::quiet_NaN());
        try {
            batch.call(in.data(), out.data());
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != "FFTW:nomem") {
                std::fprintf(stderr, "call %d threw: %s\n", call, e.what());
                return kOtherError;
            }
            ++nomem;
            continue;
        }
        for (size_t s = 0; s < std::size(kSpots); ++s)
            if (!matches(out.data() + kSpots[s] * batch.outValues, expected[s].data(), batch.outValues)) {
                std::fprintf(stderr, "call %d: vector %llu differs from FFTW\n", call,
                             static_cast<unsigned long long>(kSpots[s]));
                return kWrongResult;
            }
        ++completed;
    }
    std::fprintf(stderr, "%d calls completed, %d threw FFTW:nomem\n", completed, nomem);
    return completed > 0 ? kOk : kNothingCompleted;
}

std::string describe(const ryn_test::ChildOutcome& outcome) {
    std::string text;
    if (WIFSIGNALED(outcome.status)) {
        const int sig = WTERMSIG(outcome.status);
        text = sig == SIGALRM ? "the child hung: its watchdog fired" : "killed by signal " + std::to_string(sig);
    } else if (WIFEXITED(outcome.status)) {
        switch (WEXITSTATUS(outcome.status)) {
            case kOk: text = "ok"; break;
            case kNoLimit: text = "the address-space limit could not be set"; break;
            case kWrongResult: text = "a completed call gave a wrong result"; break;
            case kOtherError: text = "a call threw something else than FFTW:nomem"; break;
            case kNothingCompleted: text = "no call completed under the limit"; break;
            default: text = "exit code " + std::to_string(WEXITSTATUS(outcome.status));
        }
    }
    if (outcome.timedOut) text += " (killed by the parent)";
    return text + "; child's stderr:\n" + outcome.stderrText;
}

void expectNoHang(const Batch& batch) {
    if (ryn_test::kUnderAddressSanitizer) GTEST_SKIP() << ryn_test::kNoLimitUnderAddressSanitizer;
    const ryn_test::ChildOutcome outcome = ryn_test::runInChild([&] { return exhaustPool(batch); });
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == kOk) << describe(outcome);
}

void fftwComplexForward(const double* in, double* out) {
    auto* i = reinterpret_cast<fftw_complex*>(const_cast<double*>(in));
    auto* o = reinterpret_cast<fftw_complex*>(out);
    fftw_plan p = fftw_plan_dft_1d(int(kN), i, o, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
}

TEST(SplitBatchUnderMemoryLimit, ComplexFFTCompletesOrThrowsNomem) {
    ryn_test::FftTestCache<double, 2> cache;
    using C = std::complex<double>;
    const Batch batch{2 * kN, 2 * kN, 2 * kN * sizeof(C),
                      [&](const double* in, double* out) {
                          ryn_fft::korvanFFT1D<double, 2>(splitContext(), &cache, reinterpret_cast<const C*>(in),
                                                          reinterpret_cast<C*>(out), 1, kN, kN, kHowmany, -1);
                      },
                      fftwComplexForward};
    expectNoHang(batch);
}

// Work buffers for the input only: every body writes the host's output (16-byte aligned here).
TEST(SplitBatchUnderMemoryLimit, ComplexFFTNoCopyCompletesOrThrowsNomem) {
    ryn_test::FftTestCache<double, 2> cache;
    using C = std::complex<double>;
    const Batch batch{2 * kN, 2 * kN, kN * sizeof(C),
                      [&](const double* in, double* out) {
                          ryn_fft::korvanFFT1DNoCopy<double, 2>(splitContext(), &cache, reinterpret_cast<const C*>(in),
                                                                reinterpret_cast<C*>(out), 1, kN, kN, kHowmany, -1);
                      },
                      fftwComplexForward};
    expectNoHang(batch);
}

// Twice as long as the FFT's vectors, so that the copies of one vector are as large and as parallel.
TEST(SplitBatchUnderMemoryLimit, DCTCompletesOrThrowsNomem) {
    constexpr uint64_t n = 2 * kN;
    ryn_test::DcstTestCache<double, 1> cache;
    const Batch batch{
        n, n, 2 * n * sizeof(double),
        [&](const double* in, double* out) {
            ryn_fft::korvanDCST1D<double, 1>(splitContext(), &cache, in, out, 1, n, n, kHowmany, -1, false);
        },
        [](const double* in, double* out) {
            fftw_plan p = fftw_plan_r2r_1d(int(n), const_cast<double*>(in), out, FFTW_REDFT10, FFTW_ESTIMATE);
            fftw_execute(p);
            fftw_destroy_plan(p);
        }};
    expectNoHang(batch);
}

}  // namespace
