#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include <complex>
#include <cstdio>
#include <vector>

#include "child_process.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/fft.hpp"

namespace {

using ryn_fft::fftwContext;
using ryn_test::u64;

int threadsOfProcess() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// Calls whose plans FFTW makes for several threads: one long host-layout transform, and interleaved
// batches in both precisions, one of them measured (its planner runs threaded plans while it plans).
// Each is checked against directly summed DFTs.
::testing::AssertionResult threadedCallsAreRight(u64 threads) {
    const u64 n = 65536;
    const auto in = ryn_test::randomValues<std::complex<double>>(n, 7);
    std::vector<std::complex<double>> out(n);
    ryn_fft::korvanFFT1D<double, 2>(fftwContext(threads, FFTW_ESTIMATE, fftwContext::EmbedCompact, false), nullptr,
                                    in.data(), out.data(), 1, n, n, 1, -1);
    auto result = ryn_test::closeTo(
        out.data(), ryn_test::referenceHostOutput<2>(in.data(), ryn_test::HostLayout{1, n, n, 1}, -1), n);
    if (!result) return result << " (korvanFFT1D of one vector)";

    const auto interleaved = [threads](auto real, unsigned strategy, u64 length, u64 m) {
        using T = decltype(real);
        using Fftw = T[2];
        auto x = ryn_test::randomValues<std::complex<T>>(length * m, 8);
        const std::vector<ryn_test::cld> wide(x.begin(), x.end());
        std::vector<std::complex<T>> y(length * m);
        ryn_fft::interleavedFFT1D<T, 2>(fftwContext(threads, strategy, fftwContext::EmbedCompact, false), nullptr,
                                        reinterpret_cast<Fftw*>(x.data()), reinterpret_cast<Fftw*>(y.data()), length, m,
                                        -1, false);
        std::vector<ryn_test::cld> expected;
        for (u64 r = 0; r < m; ++r) {
            const auto row = ryn_test::dftC2C({wide.begin() + r * length, wide.begin() + (r + 1) * length}, -1);
            expected.insert(expected.end(), row.begin(), row.end());
        }
        return ryn_test::closeTo(y.data(), expected, length);
    };
    if (!(result = interleaved(double{}, FFTW_ESTIMATE, 256, 64))) return result << " (double, 256 x 64)";
    if (!(result = interleaved(float{}, FFTW_ESTIMATE, 256, 64))) return result << " (float, 256 x 64)";
    if (!(result = interleaved(double{}, FFTW_MEASURE, 1024, 16))) return result << " (measured double, 1024 x 16)";
    return result;
}

// The same calls in a forked child; exit code 0 when all were right.
int threadedCallsInChild(const char* where) {
    const auto result = threadedCallsAreRight(8);
    if (!result) std::fprintf(stderr, "%s: %s\n", where, result.message());
    return result ? 0 : 1;
}

void expectChildSucceeded(const ryn_test::ChildOutcome& child) {
    EXPECT_FALSE(child.timedOut) << "the child hung; " << child.stderrText;
    ASSERT_TRUE(WIFEXITED(child.status)) << "the child ended by signal " << WTERMSIG(child.status) << "; "
                                         << child.stderrText;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.stderrText;
}

// FFTW would start one thread per count it is given and never end them, so a context asking far more
// threads than the machine has must not reach it unbounded. The process may afterwards hold this
// thread, oneTBB's workers, at most the machine's concurrency, and a few of its own (the sanitizer's
// among them).
TEST(FftwThreads, ThousandThreadsAskedLeaveAboutTheMachinesOwn) {
    const u64 n = 65536;
    const auto in = ryn_test::randomValues<std::complex<double>>(n, 7);
    std::vector<std::complex<double>> out(n);
    const ryn_fft::fftwContext ctx(1024, FFTW_ESTIMATE, ryn_fft::fftwContext::EmbedCompact, false);
    ryn_fft::korvanFFT1D<double, 2>(ctx, nullptr, in.data(), out.data(), 1, n, n, 1, -1);

    const int machine = tbb::info::default_concurrency();
    EXPECT_LE(threadsOfProcess(), 2 * machine + 4) << "the machine runs " << machine << " threads at once";
    EXPECT_TRUE(ryn_test::closeTo(
        out.data(), ryn_test::referenceHostOutput<2>(in.data(), ryn_test::HostLayout{1, n, n, 1}, -1), n));
}

// FFTW's parallel loops run on oneTBB: inside an arena of one slot, plans made for 8 threads run on
// the calling thread, and no thread is started (FFTW's own would be).
TEST(FftwThreads, ThreadedPlansInAnArenaOfOneSlotStartNoThread) {
    expectChildSucceeded(ryn_test::runInChild([] {
        tbb::task_arena one(1);
        one.initialize();
        const int before = threadsOfProcess();
        int code = 0;
        one.execute([&] { code = threadedCallsInChild("in the arena"); });
        const int after = threadsOfProcess();
        if (after != before) std::fprintf(stderr, "%d threads before the calls, %d after\n", before, after);
        return after != before ? 2 : code;
    }));
}

// A child forked after this process ran threaded plans makes its own: they complete (FFTW's own
// threads, which the child does not have, would be waited for forever).
TEST(FftwThreads, AForkedChildRunsThreadedPlans) {
    ASSERT_TRUE(threadedCallsAreRight(8));
    expectChildSucceeded(ryn_test::runInChild([] { return threadedCallsInChild("in the forked child"); }));
}

}  // namespace
