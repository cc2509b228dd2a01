#pragma once

// What both benchmarks share: the host arrays of the workload being run, the thread limits, direct
// FFTW plans describing a whole strided batch, the timing loop and the result check.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_plan_cache.hpp"
#include "host_reference.hpp"
#include "ryn_fft/ryn_fft.hpp"

namespace ryn_bench {

inline std::string join(std::initializer_list<std::string> parts) {
    std::string name;
    for (const auto& part : parts) name += (name.empty() ? "" : "/") + part;
    return name;
}

// A batch of vectors in the host layout: n elements `stride` apart, howmany vectors.
struct Workload {
    std::string family;  // fft, dcst
    std::string label;   // kind and precision
    uint64_t n, stride, howmany;

    std::string name() const {
        return join(
            {family, label, "n" + std::to_string(n), "s" + std::to_string(stride), "h" + std::to_string(howmany)});
    }
};

// FFTW-aligned storage of count elements.
template <typename E>
class HostArray {
public:
    explicit HostArray(std::size_t count)
        : count_(count), data_(static_cast<E*>(ryn_fft::fftwApi::malloc(count * sizeof(E)))) {}
    ~HostArray() { ryn_fft::fftwApi::free(data_); }
    HostArray(const HostArray&) = delete;
    HostArray& operator=(const HostArray&) = delete;

    E* data() const { return data_; }
    std::size_t size() const { return count_; }

private:
    std::size_t count_;
    E* data_;
};

// The input and output array of one workload, the same for every implementation run on it.
template <typename In, typename Out>
struct HostArrays {
    HostArrays(std::size_t inCount, std::size_t outCount) : in(inCount), out(outCount) { refill(); }
    // Measuring planners overwrite the arrays they plan on; the input is drawn again afterwards.
    void refill() { ryn_host::fillRandom(in.data(), in.size(), 12345); }
    void clearOutput() { std::fill(out.data(), out.data() + out.size(), Out{}); }

    HostArray<In> in;
    HostArray<Out> out;
};

// Only the workload being run holds memory: the arrays of the previous one go when the next asks.
struct CurrentArrays {
    std::string workload;
    std::shared_ptr<void> arrays;
};
inline CurrentArrays currentArrays;

template <typename In, typename Out>
HostArrays<In, Out>& arraysFor(const std::string& workload, std::size_t inCount, std::size_t outCount) {
    if (currentArrays.workload != workload || !currentArrays.arrays) {
        currentArrays.arrays.reset();
        currentArrays.arrays = std::make_shared<HostArrays<In, Out>>(inCount, outCount);
        currentArrays.workload = workload;
    }
    // Every benchmark starts from zeros, so that the output it checks is its own, not what the row
    // before it left in the same arrays.
    auto& arrays = *std::static_pointer_cast<HostArrays<In, Out>>(currentArrays.arrays);
    arrays.clearOutput();
    return arrays;
}

// oneTBB limited to `threads` for one benchmark.
class ThreadLimit {
public:
    explicit ThreadLimit(int threads) : limit(tbb::global_control::max_allowed_parallelism, threads) {}

private:
    tbb::global_control limit;
};

// A plan made by FFTW itself, destroyed through the library's gateway like every other plan.
template <typename Plan>
class DirectPlan {
public:
    explicit DirectPlan(Plan p) : p(p) {
        if (p == nullptr) throw std::runtime_error("FFTW made no direct plan");
    }
    ~DirectPlan() { ryn_fft::fftwApi::getInstance().destroyPlan(p); }
    DirectPlan(const DirectPlan&) = delete;
    DirectPlan& operator=(const DirectPlan&) = delete;
    Plan get() const { return p; }

private:
    Plan p;
};

// FFTW's planner gets `threads` threads in both precisions; called just before a direct plan is made.
inline void directPlanningThreads(int threads) {
    fftw_plan_with_nthreads(threads);
    fftwf_plan_with_nthreads(threads);
}

// The host layout of a batch as one guru64 problem: n elements `stride` apart; the columns of a slab
// (unit distance) and the slabs (stride * n apart) as the loops around it.
struct GuruLayout {
    fftw_iodim64 dim;
    fftw_iodim64 loops[2];
    int loopRank;

    GuruLayout(uint64_t n, uint64_t stride, uint64_t howmany) {
        const auto s = static_cast<ptrdiff_t>(stride), len = static_cast<ptrdiff_t>(n);
        dim = {len, s, s};
        if (stride == 1) {
            loops[0] = {static_cast<ptrdiff_t>(howmany), len, len};
            loopRank = 1;
        } else {
            loops[0] = {s, 1, 1};
            loops[1] = {static_cast<ptrdiff_t>(howmany / stride), s * len, s * len};
            loopRank = 2;
        }
    }
};

// Settings of every registered benchmark: wall time (the work runs on several threads), Google
// Benchmark's default minimum time of 0.5 s per benchmark.
inline benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b) {
    return b->UseRealTime()->Unit(benchmark::kMillisecond);
}

template <typename Fn>
void registerBenchmark(const std::string& name, Fn&& fn) {
    configure(benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn)));
}

// Times run() and reports bytes (input + output as each implementation reads and writes them) and
// vectors per second; the vector rate compares implementations on the same workload.
template <typename Run>
void timeLoop(benchmark::State& state, std::size_t bytesPerRun, uint64_t vectorsPerRun, Run&& run) {
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    const auto iterations = static_cast<int64_t>(state.iterations());
    state.SetBytesProcessed(iterations * static_cast<int64_t>(bytesPerRun));
    state.SetItemsProcessed(iterations * static_cast<int64_t>(vectorsPerRun));
}

// A relative error, shown at the end of the benchmark's row (and in the label column of csv and json
// output) so that a fast wrong result shows. A label and not a counter: the console prints counters
// with SI prefixes, which turns 1.5e-16 into "150.322a".
inline void reportError(benchmark::State& state, double relErr) {
    char text[32];
    std::snprintf(text, sizeof text, "rel_err=%.2e", relErr);
    state.SetLabel(text);
}

// Largest difference of the outputs `bins` of vectors `sample` from reference(x, bins), the transform
// of the vector's input x at those bins, relative to the largest reference value.
template <typename In, typename Out, typename Reference>
void checkBins(benchmark::State& state, const In* in, const Out* out, uint64_t stride, uint64_t n,
               const std::vector<uint64_t>& bins, const std::vector<uint64_t>& sample, Reference&& reference) {
    double worst = 0;
    for (uint64_t t : sample) {
        const auto expected = reference(ryn_host::gatherVector(in, stride, n, t), bins);
        const auto vector = ryn_host::gatherVector(out, stride, n, t);
        std::vector<Out> computed(bins.size());
        long double scale = 0;
        for (std::size_t b = 0; b < bins.size(); ++b) {
            computed[b] = vector[bins[b]];
            scale = std::max(scale, std::abs(expected[b]));
        }
        worst =
            std::max(worst, ryn_host::largestDifference(computed, expected, bins.size()) / static_cast<double>(scale));
    }
    reportError(state, worst);
}

// The same for the first `count` outputs, against reference(x), the vector's whole transform.
template <typename In, typename Out, typename Reference>
void checkVectors(benchmark::State& state, const In* in, const Out* out, uint64_t stride, uint64_t n, uint64_t count,
                  const std::vector<uint64_t>& sample, Reference&& reference) {
    checkBins(state, in, out, stride, n, ryn_host::firstBins(count), sample,
              [&](const auto& x, const auto&) { return reference(x); });
}

// A host array as FFTW's planners and executors take it: FFTW's complex type for complex elements.
template <typename T>
T* fftwArray(T* p) {
    return p;
}
template <typename T>
T (*fftwArray(std::complex<T>* p))
[2] {
    return reinterpret_cast<T(*)[2]>(p);
}

// The library's side: a context of `threads` threads and the chunk size, one untimed call that leaves
// the plans in the host's cache, then the timed calls of call(ctx).
template <typename Call>
void runLibraryBench(benchmark::State& state, int threads, uint64_t chunk, std::size_t bytesPerRun,
                     uint64_t vectorsPerRun, Call&& call) {
    ThreadLimit limit(threads);
    ryn_fft::fftwContext ctx(static_cast<uint64_t>(threads), FFTW_MEASURE, ryn_fft::fftwContext::EmbedCompact, false);
    ctx.setChunkSize(chunk);
    call(ctx);
    timeLoop(state, bytesPerRun, vectorsPerRun, [&] { call(ctx); });
}

// FFTW's side: makePlan() plans the whole batch on the host's arrays with `threads` planning threads,
// untimed (measuring overwrites them, so the input is drawn again); timed are the executions, each
// followed by after() (a host's own post-processing, if any).
template <typename Arrays, typename MakePlan, typename After>
void runDirectBench(benchmark::State& state, int threads, Arrays& arrays, std::size_t bytesPerRun,
                    uint64_t vectorsPerRun, MakePlan&& makePlan, After&& after) {
    ThreadLimit limit(threads);
    directPlanningThreads(threads);
    const DirectPlan<decltype(makePlan())> plan(makePlan());
    arrays.refill();
    timeLoop(state, bytesPerRun, vectorsPerRun, [&] {
        ryn_fft::fftwApi::getInstance().execute(plan.get(), fftwArray(arrays.in.data()), fftwArray(arrays.out.data()));
        after();
    });
}
template <typename Arrays, typename MakePlan>
void runDirectBench(benchmark::State& state, int threads, Arrays& arrays, std::size_t bytesPerRun,
                    uint64_t vectorsPerRun, MakePlan&& makePlan) {
    runDirectBench(state, threads, arrays, bytesPerRun, vectorsPerRun, std::forward<MakePlan>(makePlan), [] {});
}

// The rows of a workload: for every thread count, the library's drivers at every chunk size, then the
// direct plan. With no chunk sizes, the drivers take none (they run with the context's default) and
// their rows name none.
struct RowSet {
    std::vector<int> threads{1, 8};
    std::vector<uint64_t> chunks{4, 16};
};

// Named <workload>/T<t>/chunk<c>/<driver> (<workload>/T<t>/<driver> without chunk sizes) and
// <workload>/T<t>/<direct>.
template <typename Bench>
void registerSideBySide(const Bench& bench, const std::string& workload,
                        const std::vector<std::pair<std::string, typename Bench::Driver>>& drivers,
                        const std::string& direct, const RowSet& rows = {}) {
    const uint64_t defaultChunk = ryn_fft::fftwContext().getChunkSize();
    for (int threads : rows.threads) {
        const std::string prefix = join({workload, "T" + std::to_string(threads)});
        auto registerDrivers = [&](uint64_t chunk, const std::string& chunkPrefix) {
            for (const auto& [driverName, driver] : drivers)
                registerBenchmark(join({chunkPrefix, driverName}),
                                  [bench, threads, chunk, driver = driver](benchmark::State& s) {
                                      bench.runLibrary(s, threads, chunk, driver);
                                  });
        };
        if (rows.chunks.empty()) registerDrivers(defaultChunk, prefix);
        for (uint64_t chunk : rows.chunks) registerDrivers(chunk, join({prefix, "chunk" + std::to_string(chunk)}));
        registerBenchmark(join({prefix, direct}),
                          [bench, threads](benchmark::State& s) { bench.runDirect(s, threads); });
    }
}

// Common main: FFTW's threads set up, the benchmarks registered by registerAll, then run.
template <typename RegisterAll>
int benchmarkMain(int argc, char** argv, RegisterAll&& registerAll) {
    fftw_init_threads();
    fftwf_init_threads();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentArrays.arrays.reset();
    return 0;
}

}  // namespace ryn_bench
