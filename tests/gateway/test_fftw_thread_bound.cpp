#include <dirent.h>
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include <oneapi/tbb/info.h>

#include "reference_dft.hpp"
#include "ryn_fft/fft.hpp"

namespace {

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

// FFTW starts one thread per count it is given and never ends them, so a context asking far more
// threads than the machine has must not reach it unbounded. The process may afterwards hold this
// thread, FFTW's workers and oneTBB's workers, each at most the machine's concurrency, and a few of
// its own (the sanitizer's among them).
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

}  // namespace
