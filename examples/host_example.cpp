// How a host uses ryn_fft: transforms along each dimension of a column-major 3-D array, with the host's
// own thread-safe plan caches, checked against directly summed transforms.

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "host_plan_cache.hpp"
#include "host_reference.hpp"
#include "ryn_fft/ryn_fft.hpp"

namespace {

using Complex = std::complex<double>;
using Clock = std::chrono::steady_clock;

// The host's array: extents[0] varies fastest.
struct Shape {
    // Every extent must be nonzero, since howmany() divides by it.
    uint64_t extents[3];

    uint64_t total() const { return extents[0] * extents[1] * extents[2]; }
    // The library's view of dimension d: stride = product of the faster extents, n = its extent.
    uint64_t stride(int d) const {
        // For 250 x 180 x 64 the strides are 1, 250 and 45000; dimension 0 skips the loop and
        // keeps 1.
        uint64_t s = 1;
        for (int i = 0; i < d; ++i) s *= extents[i];
        return s;
    }
    // Each vector along d uses up extents[d] elements, so 250 x 180 x 64 holds 2880000 / 180 =
    // 16000 vectors along dimension 1.
    uint64_t howmany(int d) const { return total() / extents[d]; }
};

// Wall time on a monotonic clock, so work done on other threads is covered as long as run() waits
// for it.
template <typename F>
double secondsOf(F&& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The length of a is used for both, so b must hold at least as many elements.
template <typename E>
double largestDifference(const std::vector<E>& a, const std::vector<E>& b) {
    return ryn_host::largestDifference(a, b, a.size());
}

// A few vectors spread over the batch: the first, one inside, the last.
std::vector<uint64_t> sampleVectors(uint64_t howmany) { return {0, howmany / 3 + 1, howmany - 1}; }

// Ends the table row that the caller's printf left open. The casts make the counts match %llu
// whatever type uint64_t is.
void printCounts(const ryn_host::CacheStats& s) {
    std::printf("  %4llu/%llu\n", static_cast<unsigned long long>(s.hits), static_cast<unsigned long long>(s.misses));
}

// Forward (direction -1) and back (direction 1, divided by n) along every dimension of data.
void fftPass(const char* title, const ryn_fft::fftwContext& ctx, ryn_host::FftCache<double, 2>& cache,
             const Shape& shape, const std::vector<Complex>& data) {
    // Sized for the whole array once and overwritten by each dimension in turn.
    std::vector<Complex> spectrum(data.size()), back(data.size());
    std::printf("\n%s\n", title);
    std::printf("dim     n  stride  howmany   fwd+back ms     GB/s  round-trip err  err vs DFT  hits/misses\n");
    for (int d = 0; d < 3; ++d) {
        // The 256 x 256 x 64 cube gives strides 1, 256 and 65536, with 16384, 16384 and 65536
        // vectors.
        const uint64_t n = shape.extents[d], stride = shape.stride(d), howmany = shape.howmany(d);
        // The cache's counters run on across dimensions and passes, so a row's own hits and misses
        // are the difference of two snapshots around its calls.
        const ryn_host::CacheStats before = cache.stats();
        const double seconds = secondsOf([&] {
            ryn_fft::korvanFFT1D<double, 2>(ctx, &cache, data.data(), spectrum.data(), stride, n, n, howmany, -1);
            // Direction 1 includes the division by n, so `back` can be compared with the input
            // without further scaling.
            ryn_fft::korvanFFT1D<double, 2>(ctx, &cache, spectrum.data(), back.data(), stride, n, n, howmany, 1);
        });
        const ryn_host::CacheStats used = cache.stats() - before;

        double dftError = 0;
        // Only three vectors are summed directly: for 16384 vectors, numbers 0, 5462 and 16383.
        // The middle index is in range only when there are at least two vectors.
        for (uint64_t t : sampleVectors(howmany)) {
            const auto reference = ryn_host::directDft(ryn_host::gatherVector(data.data(), stride, n, t), -1);
            const auto computed = ryn_host::gatherVector(spectrum.data(), stride, n, t);
            dftError = std::max(dftError, ryn_host::largestDifference(computed, reference, n));
        }
        // Each call reads and writes the whole array once.
        const double bytes = 4.0 * static_cast<double>(data.size() * sizeof(Complex));
        // Times are in milliseconds and rates in units of 1e9 bytes per second; the errors are
        // absolute, not relative. The row stays open for printCounts.
        std::printf("%3d %5llu %7llu %8llu %13.2f %8.2f %15.2e %11.2e", d, static_cast<unsigned long long>(n),
                    static_cast<unsigned long long>(stride), static_cast<unsigned long long>(howmany), seconds * 1e3,
                    bytes / seconds / 1e9, largestDifference(back, data), dftError);
        printCounts(used);
    }
}

// DCT-II along one strided dimension and DCT-III with direction 1 (divided by 2n) back.
void dctPass(const char* title, const ryn_fft::fftwContext& ctx, ryn_host::DcstCache<double, 1>& dct2,
             ryn_host::DcstCache<double, 2>& dct3, const Shape& shape, int d, const std::vector<double>& data) {
    const uint64_t n = shape.extents[d], stride = shape.stride(d), howmany = shape.howmany(d);
    std::vector<double> coefficients(data.size()), back(data.size());
    // The two transforms use separate caches, one per kind, so both are read before the timing and
    // their differences are added for the row.
    const ryn_host::CacheStats before2 = dct2.stats(), before3 = dct3.stats();
    const double seconds = secondsOf([&] {
        // Kind 1 forward is left unscaled, which is why the directly summed REDFT10 below can
        // serve as its reference as it stands.
        ryn_fft::korvanDCST1D<double, 1>(ctx, &dct2, data.data(), coefficients.data(), stride, n, n, howmany, -1,
                                         false);
        // REDFT10 followed by REDFT01 multiplies the data by 2n, 360 for n = 180; direction 1
        // divides that out.
        ryn_fft::korvanDCST1D<double, 2>(ctx, &dct3, coefficients.data(), back.data(), stride, n, n, howmany, 1, false);
    });
    double sumError = 0;
    for (uint64_t t : sampleVectors(howmany)) {
        const auto reference = ryn_host::directR2r(FFTW_REDFT10, ryn_host::gatherVector(data.data(), stride, n, t));
        const auto computed = ryn_host::gatherVector(coefficients.data(), stride, n, t);
        sumError = std::max(sumError, ryn_host::largestDifference(computed, reference, n));
    }
    // Two calls, each reading and writing 2880000 doubles, make 92160000 bytes.
    const double bytes = 4.0 * static_cast<double>(data.size() * sizeof(double));
    std::printf("%-6s %3d %5llu %7llu %8llu %13.2f %8.2f %15.2e %11.2e", title, d, static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(stride), static_cast<unsigned long long>(howmany), seconds * 1e3,
                bytes / seconds / 1e9, largestDifference(back, data), sumError);
    printCounts((dct2.stats() - before2) + (dct3.stats() - before3));
}

// Transforms all three dimensions at once, with neither a context nor a cache passed in. Both
// calls ask for the orthonormal form, so the inverse returns the input with no factor left over.
void ndDctRoundTrip(const Shape& shape, const std::vector<double>& data) {
    std::vector<double> coefficients(data.size()), back(data.size());
    const double forward =
        secondsOf([&] { ryn_fft::dctIIND<double>(data.data(), coefficients.data(), shape.extents, 3, true); });
    const double inverse =
        secondsOf([&] { ryn_fft::idctIIND<double>(coefficients.data(), back.data(), shape.extents, 3, true); });
    double sumError = 0;
    // The fixed indices set minimum extents: at least 2, 3 and 8. The zero probe covers the
    // coefficient whose scaling differs from the rest in every dimension.
    const uint64_t probes[][3] = {{0, 0, 0}, {1, 2, 3}, {shape.extents[0] - 1, shape.extents[1] / 2, 7}};
    for (const auto& k : probes) {
        // In the 250 x 180 x 64 box, the last probe {249, 90, 7} is element 249 + 250 * (90 + 180
        // * 7) = 337749.
        const uint64_t at = k[0] + shape.extents[0] * (k[1] + shape.extents[1] * k[2]);
        const long double reference = ryn_host::orthonormalDct3(data.data(), shape.extents, k);
        sumError = std::max(sumError, static_cast<double>(std::abs(coefficients[at] - reference)));
    }
    std::printf("\nOrthonormal 3-D DCT-II (dctIIND) and its inverse (idctIIND), %llu x %llu x %llu double\n",
                static_cast<unsigned long long>(shape.extents[0]), static_cast<unsigned long long>(shape.extents[1]),
                static_cast<unsigned long long>(shape.extents[2]));
    std::printf("forward %.2f ms, inverse %.2f ms, round-trip err %.2e, err of 3 coefficients vs direct sum %.2e\n",
                forward * 1e3, inverse * 1e3, largestDifference(back, data), sumError);
}

}  // namespace

int main() {
    try {
        // hardware_concurrency() may return 0 when the count is unknown; the context then gets one
        // thread.
        const uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
        // All hardware threads; short lengths are measured once and kept in the caches.
        ryn_fft::fftwContext ctx(threads, ryn_fft::fftwContext::KV_FFTW_HYBRID, ryn_fft::fftwContext::EmbedCompact,
                                 false);

        const Shape cube{{256, 256, 64}};
        std::vector<Complex> data(cube.total());
        ryn_host::fillRandom(data.data(), data.size(), 1);
        std::printf("ryn_fft host example on %s, %llu threads\n", ryn_fft::fftwApi::getVersion(),
                    static_cast<unsigned long long>(threads));
        // The dimensions in this text are literals and must be changed together with `cube`; the
        // size is computed: 4194304 elements of 16 bytes are 64 MiB.
        std::printf("Array: 256 x 256 x 64 complex<double>, column-major, %.0f MiB; values uniform in [-1, 1)\n",
                    static_cast<double>(data.size() * sizeof(Complex)) / (1 << 20));
        std::printf(
            "korvanFFT1D forward and back along each dimension; GB/s = bytes read + written / time;\n"
            "errors are largest absolute differences (DFT: 3 vectors summed directly in long double)\n");

        // One cache serves both passes. The second is warm only because this object, with the
        // plans offered to it, is still there.
        ryn_host::FftCache<double, 2> fftCache;
        fftPass("Pass 1: cold cache (plans are made and offered to the host's cache)", ctx, fftCache, cube, data);
        fftPass("Pass 2: warm cache (every plan found)", ctx, fftCache, cube, data);

        // Here 250 and 180 are not powers of two, unlike the extents of the cube.
        const Shape box{{250, 180, 64}};
        std::vector<double> real(box.total());
        ryn_host::fillRandom(real.data(), real.size(), 2);
        std::printf(
            "\nkorvanDCST1D DCT-II, then DCT-III with direction 1, along dimension 1 of a 250 x 180 x 64 "
            "double array\n(err vs sum: 3 vectors against REDFT10 summed directly in long double)\n");
        std::printf(
            "pass   dim     n  stride  howmany   fwd+back ms     GB/s  round-trip err  err vs sum"
            "  hits/misses\n");
        // The kind is part of the cache's type, so DCT-II and DCT-III each need their own; both
        // live through the cold and the warm row.
        ryn_host::DcstCache<double, 1> dct2Cache;
        ryn_host::DcstCache<double, 2> dct3Cache;
        dctPass("cold", ctx, dct2Cache, dct3Cache, box, 1, real);
        dctPass("warm", ctx, dct2Cache, dct3Cache, box, 1, real);

        ndDctRoundTrip(box, real);
        return 0;
    } catch (const std::exception& e) {
        // Errors go to stderr, apart from the tables on stdout, and the exit code becomes 1.
        std::fprintf(stderr, "host_example: %s\n", e.what());
        return 1;
    }
}
