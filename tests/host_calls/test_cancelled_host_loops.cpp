// Calls of every exported family made from inside a host's oneTBB loop that is cancelled, either
// before the call or by another iteration that throws while calls are under way. A call that returns
// must have computed every output value, on the calling thread and with its batch split over workers.

#include <gtest/gtest.h>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dcst_test_util.hpp"
#include "dct_nd_call.hpp"
#include "fft_test_util.hpp"
#include "reference_dct.hpp"

namespace {

using namespace ryn_test;
using C = std::complex<double>;

constexpr u64 k16 = u64{1} << 16;
constexpr u64 k17 = u64{1} << 17;
constexpr u64 k18 = u64{1} << 18;

unsigned nextSeed() {
    static unsigned seed = 900;
    return seed++;
}

// Any value left unwritten shows as an error of infinity.
template <typename V>
V notANumber() {
    const auto nan = std::numeric_limits<typename RealOf<V>::type>::quiet_NaN();
    if constexpr (isComplex<V>)
        return V(nan, nan);
    else
        return nan;
}

// One exported call on fixed input data. run() makes it into a fresh output array and tells whether
// every value matches the reference, which was computed beforehand outside any host loop.
struct HostCall {
    std::string name;
    std::function<::testing::AssertionResult()> run;
};

template <typename In, typename Out, typename Expected, typename MakeCall>
HostCall hostCall(std::string name, std::vector<In> input, std::vector<Expected> expected, u64 n, MakeCall call) {
    auto in = std::make_shared<const std::vector<In>>(std::move(input));
    auto want = std::make_shared<const std::vector<Expected>>(std::move(expected));
    return {std::move(name), [in, want, n, call] {
                std::vector<Out> out(want->size(), notANumber<Out>());
                call(*in, out.data());
                return closeTo(out.data(), *want, n);
            }};
}

template <int kind>
HostCall fftCall(Driver driver, const Call& c) {
    using K = FftKind<double, kind>;
    using In = typename K::In;
    constexpr int direction = kind == 1 ? 1 : -1;
    const HostLayout layout{c.stride, c.n, inputLength(kind, c.n), c.howmany};
    std::vector<In> in = randomValues<In>(layout.inSize(), nextSeed());
    auto expected = referenceHostOutput<kind>(in.data(), layout, direction);
    return hostCall<In, typename K::Out>(
        std::string(driverName(driver)) + " kind " + std::to_string(kind) + " " + describe(c), std::move(in),
        std::move(expected), c.n, [driver, c, layout](const std::vector<In>& x, typename K::Out* out) {
            callDriver<K>(driver, makeContext(c.threads, c.chunk), nullptr, x.data(), out, c.stride, c.n, layout.m,
                          c.howmany, direction);
        });
}

// DCT-II of real or interleaved complex data.
template <typename V>
HostCall dcstCall(const Call& c) {
    using K = DcstKind<double, 1>;
    const HostLayout layout{c.stride, c.n, c.n, c.howmany};
    std::vector<V> in = randomValues<V>(layout.inSize(), nextSeed());
    auto expected = referenceHostDCST(K::kind, in.data(), layout, -1);
    return hostCall<V, V>(std::string("korvanDCST1D DCT-II ") + (isComplex<V> ? "complex " : "real ") + describe(c),
                          std::move(in), std::move(expected), c.n, [c](const std::vector<V>& x, V* out) {
                              callDcst<K>(makeContext(c.threads, c.chunk), nullptr, x.data(), out, c.stride, c.n, c.n,
                                          c.howmany, -1);
                          });
}

// The orthonormal N-dimensional DCT-II or its inverse.
template <typename V>
HostCall dctNDCall(bool inverse, const std::vector<u64>& dims) {
    u64 total = 1;
    for (u64 d : dims) total *= d;
    std::vector<V> in = randomValues<V>(total, nextSeed());
    std::vector<Wide<V>> wide;
    for (const V& v : in) wide.push_back(widen(v));
    auto expected = referenceDctND(std::move(wide), dims, inverse, true);
    std::string name = std::string(inverse ? "idctIIND" : "dctIIND") + (isComplex<V> ? " complex" : " real") + " dims";
    for (u64 d : dims) name += " " + std::to_string(d);
    return hostCall<V, V>(
        std::move(name), std::move(in), std::move(expected), total,
        [inverse, dims](const std::vector<V>& x, V* out) { dctND(inverse, x.data(), out, dims, true); });
}

// Real to complex over m rows of n values in FFTW's layout, one- or two-dimensional: full spectra,
// whose mirrored halves the library completes.
HostCall interleavedR2CCall(int rank, u64 n, u64 m, u64 threads) {
    std::vector<double> in = randomValues<double>(n * m, nextSeed());
    std::vector<cld> expected;
    for (u64 r = 0; r < m; ++r) {
        const auto row = fftwR2C(std::vector<long double>(in.begin() + r * n, in.begin() + (r + 1) * n));
        expected.insert(expected.end(), row.begin(), row.end());
    }
    if (rank == 2) {
        std::vector<cld> column(m);
        for (u64 k = 0; k < n; ++k) {
            for (u64 r = 0; r < m; ++r) column[r] = expected[r * n + k];
            column = dftC2C(column, -1);
            for (u64 r = 0; r < m; ++r) expected[r * n + k] = column[r];
        }
    }
    return hostCall<double, C>(
        std::string(rank == 1 ? "interleavedFFT1D" : "interleavedFFT2D") + " kind 0 n " + std::to_string(n) + " m " +
            std::to_string(m) + " threads " + std::to_string(threads),
        std::move(in), std::move(expected), n * m, [rank, n, m, threads](const std::vector<double>& x, C* out) {
            std::vector<double> writable(x);  // the plan takes a writable input
            auto* spectrum = reinterpret_cast<double(*)[2]>(out);
            const ryn_fft::fftwContext ctx = makeContext(threads, 4);
            if (rank == 1)
                ryn_fft::interleavedFFT1D<double, 0>(ctx, nullptr, writable.data(), spectrum, n, m, -1, false);
            else
                ryn_fft::interleavedFFT2D<double, 0>(ctx, nullptr, writable.data(), spectrum, n, m, -1, false);
        });
}

// Shapes as {n, stride, howmany, chunk, threads}.
std::vector<HostCall> makeHostCalls() {
    std::vector<HostCall> calls;
    // On the calling thread, with vectors long enough that the copies in and out of the work buffers,
    // and the completion of real-to-complex spectra, run in parallel.
    for (Driver d : kBothDrivers) {
        calls.push_back(fftCall<2>(d, {k17, 1, 1, 4, 1}));
        calls.push_back(fftCall<0>(d, {k18, 1, 1, 4, 1}));
        calls.push_back(fftCall<1>(d, {k17, 1, 1, 4, 1}));
    }
    calls.push_back(fftCall<2>(Driver::Copy, {k16, 2, 2, 4, 1}));
    calls.push_back(fftCall<0>(Driver::Copy, {k17, 2, 2, 4, 1}));
    calls.push_back(dcstCall<double>({k17, 1, 1, 4, 1}));
    calls.push_back(dcstCall<C>({k16, 1, 1, 4, 1}));
    calls.push_back(dcstCall<double>({k16, 2, 2, 4, 1}));
    calls.push_back(dctNDCall<double>(false, {k17}));
    calls.push_back(dctNDCall<double>(true, {k17}));
    calls.push_back(dctNDCall<C>(false, {k16}));
    calls.push_back(interleavedR2CCall(1, k18, 1, 1));
    calls.push_back(interleavedR2CCall(2, k18, 2, 1));
    calls.push_back(interleavedR2CCall(1, k18, 1, 4));
    // One long transform whose plan runs its parallel loops on oneTBB.
    for (Driver d : kBothDrivers) calls.push_back(fftCall<2>(d, {k16, 1, 1, 4, 4}));
    // Batches split over workers, whose loop bodies copy vectors of 1 MiB and more.
    for (Driver d : kBothDrivers) {
        calls.push_back(fftCall<2>(d, {k16, 1, 4, 4, 4}));
        calls.push_back(fftCall<0>(d, {k17, 1, 2, 4, 4}));
    }
    calls.push_back(fftCall<1>(Driver::Copy, {k17, 1, 2, 4, 4}));
    calls.push_back(fftCall<2>(Driver::Copy, {k16, 2, 4, 4, 4}));
    calls.push_back(dcstCall<double>({k17, 1, 2, 4, 4}));
    calls.push_back(dcstCall<C>({k16, 1, 2, 4, 4}));
    return calls;
}

const std::vector<HostCall>& hostCalls() {
    static const std::vector<HostCall> calls = makeHostCalls();
    return calls;
}

TEST(CancelledHostLoops, CallAfterTheHostCancelledItsLoopComputesEveryValue) {
    for (const HostCall& c : hostCalls()) {
        SCOPED_TRACE(c.name);
        ::testing::AssertionResult result = ::testing::AssertionFailure() << "the host loop never made the call";
        tbb::task_group_context host;
        tbb::parallel_for(
            0, 1,
            [&](int) {
                host.cancel_group_execution();
                result = c.run();
            },
            host);
        EXPECT_TRUE(result);
    }
}

struct HostFault {};

// What the calls of one host loop did, gathered from its iterations.
struct Tally {
    std::atomic<int> returned{0};
    std::atomic<int> afterCancel{0};
    std::atomic<int> wrong{0};
    std::mutex firstWrongMutex;
    std::string firstWrong;

    void record(const ::testing::AssertionResult& r, bool cancelled) {
        if (cancelled) ++afterCancel;
        if (!r && wrong++ == 0) {
            const std::lock_guard<std::mutex> lock(firstWrongMutex);
            firstWrong = r.message();
        }
        ++returned;
    }
};

// One iteration throws once a call has returned; the others go on making calls until one of theirs
// began after the host's loop was cancelled, so calls run both across the cancellation and after it.
TEST(CancelledHostLoops, CallsBesideAThrowingIterationComputeEveryValue) {
    if (tbb::this_task_arena::max_concurrency() < 2) GTEST_SKIP() << "the host loop needs two threads";
    constexpr int kIterations = 32;
    constexpr int kMaxRounds = 8;
    for (const HostCall& c : hostCalls()) {
        SCOPED_TRACE(c.name);
        Tally tally;
        tbb::task_group_context host;
        EXPECT_THROW(tbb::parallel_for(
                         0, kIterations,
                         [&](int i) {
                             if (i == 0) {
                                 const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                 while (tally.returned.load() == 0 && std::chrono::steady_clock::now() < deadline)
                                     std::this_thread::yield();
                                 throw HostFault{};
                             }
                             for (int round = 0; round < kMaxRounds; ++round) {
                                 const bool cancelled = host.is_group_execution_cancelled();
                                 tally.record(c.run(), cancelled);
                                 if (cancelled) break;
                             }
                         },
                         host),
                     HostFault);
        EXPECT_EQ(tally.wrong.load(), 0) << "of " << tally.returned.load()
                                         << " calls that returned; the first: " << tally.firstWrong;
        EXPECT_GT(tally.afterCancel.load(), 0) << "no call began after the cancellation";
    }
}

}  // namespace
