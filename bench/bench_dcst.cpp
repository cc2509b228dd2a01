// korvanDCST1D against one direct FFTW guru64 r2r plan of the whole strided batch, and the orthonormal
// dctIIND against one rank-3 REDFT10 plan followed by the orthonormal scaling, on the same host arrays.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.hpp"

namespace {

// FFTW's r2r kind of the library's DCT/DST kind.
constexpr fftw_r2r_kind kR2rKinds[8] = {FFTW_REDFT00, FFTW_REDFT10, FFTW_REDFT01, FFTW_REDFT11,
                                        FFTW_RODFT00, FFTW_RODFT10, FFTW_RODFT01, FFTW_RODFT11};

// One strided real-to-real workload, run through the library and through one FFTW plan. `kind`
// serves both as the library's kind and as the index into kR2rKinds: 1 picks FFTW_REDFT10, 7 picks
// FFTW_RODFT11. Objects are copied into the registered closures, so a temporary may register
// itself, but the cache it points to is not owned and must outlive the benchmark run.
template <typename T, int kind>
class DcstBench {
public:
    using Driver = void (*)(ryn_fft::fftwContext, ryn_fft::dcstPlanCacheInterface<T, kind>*, const T*, T*, uint64_t,
                            uint64_t, uint64_t, uint64_t, int32_t, bool);

    DcstBench(ryn_bench::Workload w, ryn_fft::dcstPlanCacheInterface<T, kind>* cache) : w(std::move(w)), cache(cache) {}

    // The default RowSet applies: for each of 1 and 8 threads, a driver row at chunk sizes 4 and
    // 16 and one direct row, six rows per workload.
    void registerAll() const {
        ryn_bench::registerSideBySide(*this, w.name(), {{"korvanDCST1D", ryn_fft::korvanDCST1D<T, kind>}},
                                      "direct_guru64_r2r");
    }

    void runLibrary(benchmark::State& state, int threads, uint64_t chunk, Driver driver) const {
        // Fetched before the timing starts, because the lookup may allocate and zeroes the output.
        auto& a = arrays();
        ryn_bench::runLibraryBench(state, threads, chunk, bytes(), w.howmany, [&](const ryn_fft::fftwContext& ctx) {
            // Direction -1 leaves the coefficients unscaled, as FFTW's r2r plan does, so both
            // sides can be checked against the same reference.
            driver(ctx, cache, a.in.data(), a.out.data(), w.stride, w.n, w.n, w.howmany, -1, false);
        });
        check(state, a);
    }

    void runDirect(benchmark::State& state, int threads) const {
        auto& a = arrays();
        const ryn_bench::GuruLayout layout(w.n, w.stride, w.howmany);
        // Planning is wrapped in a lambda because runDirectBench must set the planner's thread
        // count first; it then refills the input that FFTW_MEASURE overwrote.
        ryn_bench::runDirectBench(state, threads, a, bytes(), w.howmany, [&] {
            // With n 1000, stride 100 and howmany 10000, the transform steps by 100, the inner
            // loop covers 100 adjacent columns and the outer one 100 slabs, 100000 elements apart.
            return ryn_fft::fftwApi::getInstance().plan(1, &layout.dim, layout.loopRank, layout.loops, a.in.data(),
                                                        a.out.data(), &kR2rKinds[kind], FFTW_MEASURE);
        });
        check(state, a);
    }

private:
    ryn_bench::HostArrays<T, T>& arrays() const {
        // The name is the lookup key, and the stored arrays are cast back from void, so equal
        // names must mean equal element types and sizes.
        return ryn_bench::arraysFor<T, T>(w.name(), w.howmany * w.n, w.howmany * w.n);
    }

    std::size_t bytes() const { return 2 * w.howmany * w.n * sizeof(T); }

    void check(benchmark::State& state, const ryn_bench::HostArrays<T, T>& a) const {
        // Compares all n outputs of the first and last vectors. The reference is computed from the
        // input after the timed runs, so a run must leave its input intact.
        ryn_bench::checkVectors(state, a.in.data(), a.out.data(), w.stride, w.n, w.n, {0, w.howmany - 1},
                                [](const auto& x) { return ryn_host::directR2r(kR2rKinds[kind], x); });
    }

    ryn_bench::Workload w;
    ryn_fft::dcstPlanCacheInterface<T, kind>* cache;  // the host's; warm after each benchmark's first call
};

// The orthonormal 3-D DCT-II of a cube, single-threaded.
class NdDctBench {
public:
    static constexpr uint64_t kEdge = 128;

    void registerAll() const {
        // The edge and thread count are spelled out here; they must be kept in step with kEdge and
        // the limit of 1 used by both runs.
        const std::string prefix = "dct_nd/f64/128x128x128/orthonormal/T1";
        ryn_bench::registerBenchmark(prefix + "/dctIIND", [](benchmark::State& s) { runLibrary(s); });
        // dctIIND plans every dimension with FFTW_ESTIMATE; the rank-3 plan is timed both ways.
        ryn_bench::registerBenchmark(prefix + "/direct_rank3_redft10_measure+scaling",
                                     [](benchmark::State& s) { runDirect(s, FFTW_MEASURE); });
        ryn_bench::registerBenchmark(prefix + "/direct_rank3_redft10_estimate+scaling",
                                     [](benchmark::State& s) { runDirect(s, FFTW_ESTIMATE); });
    }

private:
    static constexpr uint64_t kDims[3] = {kEdge, kEdge, kEdge};
    static constexpr uint64_t kTotal = kEdge * kEdge * kEdge;

    static ryn_bench::HostArrays<double, double>& arrays() {
        // All three rows share this key, so consecutive rows reuse the arrays and only the output
        // is cleared.
        return ryn_bench::arraysFor<double, double>("dct_nd", kTotal, kTotal);
    }

    static void runLibrary(benchmark::State& state) {
        auto& a = arrays();
        // dctIIND is given no context or thread count, so the oneTBB limit is set around it here.
        ryn_bench::ThreadLimit limit(1);
        // No untimed call comes first, so any planning inside dctIIND counts towards its time.
        ryn_bench::timeLoop(state, 2 * kTotal * sizeof(double), 1,
                            [&] { ryn_fft::dctIIND<double>(a.in.data(), a.out.data(), kDims, 3, true); });
        check(state, a);
    }

    static void runDirect(benchmark::State& state, unsigned flags) {
        auto& a = arrays();
        // The orthonormal factor of an index along one dimension: 1/sqrt(4n) at 0, 1/sqrt(2n) elsewhere.
        std::vector<double> factor(kEdge, 1.0 / std::sqrt(2.0 * kEdge));
        // For 128 ones, unscaled REDFT10 gives 256 at index 0; 256 / sqrt(512) is about 11.31, or
        // sqrt(128), so the vector's norm is kept.
        factor[0] = 1.0 / std::sqrt(4.0 * kEdge);
        const auto edge = static_cast<ptrdiff_t>(kEdge);
        // Slowest dimension first, with strides 16384, 128 and 1 in elements.
        const fftw_iodim64 dims[3] = {{edge, edge * edge, edge * edge}, {edge, edge, edge}, {edge, 1, 1}};
        const fftw_r2r_kind kinds[3] = {FFTW_REDFT10, FFTW_REDFT10, FFTW_REDFT10};
        ryn_bench::runDirectBench(
            state, 1, a, 2 * kTotal * sizeof(double), 1,
            [&] {
                // Rank 0 and a null loop array mean a single transform with no batch around it.
                return ryn_fft::fftwApi::getInstance().plan(3, dims, 0, nullptr, a.in.data(), a.out.data(), kinds,
                                                            flags);
            },
            [&] {
                double* out = a.out.data();
                // This scaling is part of the timed run. It does not accumulate, since each
                // execution rewrites the output from the unscaled input.
                for (uint64_t k = 0; k < kEdge; ++k)
                    for (uint64_t j = 0; j < kEdge; ++j) {
                        const double outer = factor[k] * factor[j];
                        double* row = out + (k * kEdge + j) * kEdge;
                        for (uint64_t i = 0; i < kEdge; ++i) row[i] *= outer * factor[i];
                    }
            });
        check(state, a);
    }

    static void check(benchmark::State& state, const ryn_bench::HostArrays<double, double>& a) {
        double worst = 0, scale = 0;
        const uint64_t probes[][3] = {{0, 0, 0}, {1, 2, 3}, {kEdge - 1, kEdge / 2, 5}};
        for (const auto& k : probes) {
            const long double expected = ryn_host::orthonormalDct3(a.in.data(), kDims, k);
            // The first index varies fastest: probe {1, 2, 3} is element 1 + 128 * (2 + 128 * 3) =
            // 49409.
            const double computed = a.out.data()[k[0] + kEdge * (k[1] + kEdge * k[2])];
            worst = std::max(worst, static_cast<double>(std::abs(computed - expected)));
            scale = std::max(scale, static_cast<double>(std::abs(expected)));
        }
        // The worst error is divided by the largest expected value of all probes, so one tiny
        // coefficient cannot inflate the result.
        ryn_bench::reportError(state, worst / scale);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The host's plan caches, one per precision and kind benchmarked.
    ryn_host::DcstCache<double, 1> dct2Double;
    ryn_host::DcstCache<float, 7> dst4Float;
    // The caches are captured by reference; benchmarkMain registers and runs everything before it
    // returns, so they are still alive for every row.
    return ryn_bench::benchmarkMain(argc, argv, [&] {
        DcstBench<double, 1>({"dcst", "dct2_f64", 1000, 100, 10000}, &dct2Double).registerAll();
        DcstBench<float, 7>({"dcst", "dst4_f32", 512, 1, 16384}, &dst4Float).registerAll();
        NdDctBench().registerAll();
    });
}
