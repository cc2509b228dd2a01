// korvanFFT1D and korvanFFT1DNoCopy against one direct FFTW guru64 plan of the whole strided batch, on
// the same host arrays and with the same thread count; interleavedFFT1D against the same direct plan of
// a batch in FFTW's own layout.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.hpp"

namespace {

template <typename T, int kind>
class FftBench {
public:
    using In = typename ryn_fft::fftKindTypes<T, kind>::hostIn;
    using Out = typename ryn_fft::fftKindTypes<T, kind>::hostOut;
    // A library call on the host arrays: (ctx, cache, in, out, stride, n, m, howmany, direction).
    using Driver = std::function<void(const ryn_fft::fftwContext&, ryn_fft::fftPlanCache<T, kind>*, In*, Out*, uint64_t,
                                      uint64_t, uint64_t, uint64_t, int32_t)>;
    using Drivers = std::vector<std::pair<std::string, Driver>>;

    FftBench(ryn_bench::Workload w, ryn_fft::fftPlanCache<T, kind>* cache) : w(std::move(w)), cache(cache) {}

    static std::pair<std::string, Driver> korvanFFT1D() { return {"korvanFFT1D", ryn_fft::korvanFFT1D<T, kind>}; }

    // The batch as FFTW lays it out, m transforms of n values one after another, is the host layout of
    // stride 1: only workloads of stride 1 have this row.
    static std::pair<std::string, Driver> interleavedFFT1D() {
        return {"interleavedFFT1D", [](const ryn_fft::fftwContext& ctx, ryn_fft::fftPlanCache<T, kind>* c, In* in,
                                       Out* out, uint64_t, uint64_t n, uint64_t, uint64_t howmany, int32_t direction) {
                    ryn_fft::interleavedFFT1D<T, kind>(ctx, c, ryn_bench::fftwArray(in), ryn_bench::fftwArray(out), n,
                                                       howmany, direction, false);
                }};
    }

    void registerAll(const Drivers& drivers, const ryn_bench::RowSet& rows = {}) const {
        // FFTW's real-to-complex plan writes n/2+1 values of each output row, the library all n.
        ryn_bench::registerSideBySide(*this, w.name(), drivers,
                                      kind == 0 ? "direct_guru64_halfspectrum" : "direct_guru64", rows);
    }

    // Both host-layout drivers; off stride 1 the no-copy driver hands the whole call to korvanFFT1D.
    void registerAll() const {
        Drivers drivers{korvanFFT1D()};
        if (w.stride == 1) drivers.emplace_back("korvanFFT1DNoCopy", ryn_fft::korvanFFT1DNoCopy<T, kind>);
        registerAll(drivers);
    }

    void runLibrary(benchmark::State& state, int threads, uint64_t chunk, const Driver& driver) const {
        auto& a = arrays();
        ryn_bench::runLibraryBench(state, threads, chunk, bytes(w.n), w.howmany, [&](const ryn_fft::fftwContext& ctx) {
            driver(ctx, cache, a.in.data(), a.out.data(), w.stride, w.n, w.n, w.howmany, -1);
        });
        check(state, a, w.n);
    }

    void runDirect(benchmark::State& state, int threads) const {
        auto& a = arrays();
        const uint64_t outputs = kind == 0 ? w.n / 2 + 1 : w.n;
        const ryn_bench::GuruLayout layout(w.n, w.stride, w.howmany);
        ryn_bench::runDirectBench(state, threads, a, bytes(outputs), w.howmany, [&] {
            return ryn_fft::fftwApi::getInstance().plan(1, &layout.dim, layout.loopRank, layout.loops,
                                                        ryn_bench::fftwArray(a.in.data()),
                                                        ryn_bench::fftwArray(a.out.data()), FFTW_FORWARD, FFTW_MEASURE);
        });
        check(state, a, outputs);
    }

private:
    ryn_bench::HostArrays<In, Out>& arrays() const {
        return ryn_bench::arraysFor<In, Out>(w.name(), w.howmany * w.n, w.howmany * w.n);
    }

    // Input plus output bytes of one run that writes `outputs` values per vector.
    std::size_t bytes(uint64_t outputs) const { return w.howmany * (w.n * sizeof(In) + outputs * sizeof(Out)); }

    // The first, middle and last vector; every output of short vectors, and a few spread over the
    // spectrum of long ones, whose direct sums cost n per output.
    void check(benchmark::State& state, const ryn_bench::HostArrays<In, Out>& a, uint64_t outputs) const {
        const std::vector<uint64_t> bins =
            w.n <= 8192 ? ryn_host::firstBins(outputs)
                        : std::vector<uint64_t>{0, 1, 997, outputs / 3, outputs / 2, outputs - 2, outputs - 1};
        std::vector<uint64_t> sample{0};
        for (uint64_t t : {w.howmany / 2, w.howmany - 1})
            if (t != sample.back()) sample.push_back(t);
        ryn_bench::checkBins(state, a.in.data(), a.out.data(), w.stride, w.n, bins, sample,
                             [](const auto& x, const auto& at) { return ryn_host::directDftAt(x, -1, at); });
    }

    ryn_bench::Workload w;
    ryn_fft::fftPlanCache<T, kind>* cache;  // the host's; warm after each benchmark's first call
};

}  // namespace

int main(int argc, char** argv) {
    // The host's plan caches, one per precision and kind benchmarked.
    ryn_host::FftCache<double, 2> c2cDouble;
    ryn_host::FftCache<double, 0> r2cDouble;
    ryn_host::FftCache<float, 2> c2cFloat;
    using C2cDouble = FftBench<double, 2>;
    return ryn_bench::benchmarkMain(argc, argv, [&] {
        C2cDouble({"fft", "c2c_f64", 1024, 1, 8192}, &c2cDouble).registerAll();
        C2cDouble({"fft", "c2c_f64", 1024, 512, 8192}, &c2cDouble).registerAll();
        FftBench<double, 0>({"fft", "r2c_f64", 4096, 1, 2048}, &r2cDouble).registerAll();
        FftBench<float, 2>({"fft", "c2c_f32", 256, 64, 65536}, &c2cFloat).registerAll();
        C2cDouble({"fft", "c2c_f64", 16, 1, 262144}, &c2cDouble).registerAll();
        // One long vector, whose plan the library gives the context's threads: FFTW's threads share the
        // transform, and the chunk size has nothing to divide.
        for (uint64_t n : {uint64_t{65536}, uint64_t{1} << 20})
            C2cDouble({"fft", "c2c_f64", n, 1, 1}, &c2cDouble).registerAll({C2cDouble::korvanFFT1D()}, {{1, 8}, {4}});
        // The interleaved call runs one plan of the whole batch on the context's threads.
        C2cDouble({"fft", "c2c_f64", 256, 1, 64}, &c2cDouble)
            .registerAll({C2cDouble::interleavedFFT1D()}, {{1, 4}, {}});
        C2cDouble({"fft", "c2c_f64", 1024, 1, 512}, &c2cDouble)
            .registerAll({C2cDouble::interleavedFFT1D()}, {{1, 8}, {}});
    });
}
