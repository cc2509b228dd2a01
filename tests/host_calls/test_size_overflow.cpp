// Sizes whose products leave 64 bits: every family refuses them by name before it reads, plans,
// writes or asks the cache anything. The arrays are small: a call that went on would write past them
// or crash.

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "dcst_test_util.hpp"
#include "dct_nd_call.hpp"
#include "error_text.hpp"
#include "fft_test_util.hpp"
#include "refused_call.hpp"

namespace {

using namespace ryn_test;

constexpr u64 kValues = 64;
constexpr u64 pow2(unsigned e) { return u64{1} << e; }

std::string sizesText(u64 stride, u64 n, u64 m, u64 howmany, u64 chunk) {
    return "stride " + std::to_string(stride) + " n " + std::to_string(n) + " m " + std::to_string(m) + " howmany " +
           std::to_string(howmany) + " chunk " + std::to_string(chunk);
}

template <typename T, int kind>
RefusedCall fftRow(Driver driver, u64 stride, u64 n, u64 m, u64 howmany, u64 chunk = 4) {
    using K = FftKind<T, kind>;
    return {driverName(driver), FftKindNames::GetName<K>(0) + " " + sizesText(stride, n, m, howmany, chunk), [=] {
                HostArray<typename K::In> in(kValues);
                in.assign(randomValues<typename K::In>(kValues, 3));
                HostArray<typename K::Out> out(kValues);
                typename K::Cache cache;
                Outcome o;
                o.error = errorText([&] {
                    callDriver<K>(driver, makeContext(1, chunk), &cache, in.data(), out.data(), stride, n, m, howmany,
                                  -1);
                });
                o.untouched = out.untouched();
                o.cacheAsked = asked(cache);
                return o;
            }};
}

template <typename T, int kind>
RefusedCall dcstRow(bool complex, u64 stride, u64 n, u64 m, u64 howmany, u64 chunk = 4) {
    using K = DcstKind<T, kind>;
    return {"korvanDCST1D",
            DcstKindNames::GetName<K>(0) + (complex ? " complex " : " real ") + sizesText(stride, n, m, howmany, chunk),
            [=] {
                HostArray<T> in(2 * kValues);
                in.assign(randomValues<T>(2 * kValues, 4));
                HostArray<T> out(2 * kValues);
                typename K::Cache cache;
                Outcome o;
                o.error = errorText([&] {
                    ryn_fft::korvanDCST1D<T, kind>(makeContext(1, chunk), &cache, in.data(), out.data(), stride, n, m,
                                                   howmany, 1, complex);
                });
                o.untouched = out.untouched();
                o.cacheAsked = asked(cache);
                return o;
            }};
}

template <typename V>
RefusedCall dctNDRow(bool inverse, std::vector<u64> dims) {
    std::string text = "dims";
    for (u64 d : dims) text += " " + std::to_string(d);
    return {inverse ? "idctIIND" : "dctIIND", text, [=] {
                HostArray<V> in(kValues);
                in.assign(randomValues<V>(kValues, 5));
                HostArray<V> out(kValues);
                Outcome o;
                o.error = errorText([&] { dctND(inverse, in.data(), out.data(), dims, false); });
                o.untouched = out.untouched();
                return o;
            }};
}

template <typename T, int kind, int rank>
RefusedCall interleavedRow(u64 n, u64 m) {
    using K = FftKind<T, kind>;
    return {rank == 1 ? "interleavedFFT1D" : "interleavedFFT2D",
            FftKindNames::GetName<K>(0) + " n " + std::to_string(n) + " m " + std::to_string(m), [=] {
                HostArray<typename K::In> in(kValues);
                in.assign(randomValues<typename K::In>(kValues, 6));
                HostArray<typename K::Out> out(kValues);
                typename K::Cache cache;
                auto* i = reinterpret_cast<typename K::FftwIn*>(in.data());
                auto* q = reinterpret_cast<typename K::FftwOut*>(out.data());
                const ryn_fft::fftwContext ctx;
                Outcome o;
                o.error = errorText([&] {
                    if (rank == 1)
                        ryn_fft::interleavedFFT1D<T, kind>(ctx, &cache, i, q, n, m, -1, false);
                    else
                        ryn_fft::interleavedFFT2D<T, kind>(ctx, &cache, i, q, n, m, -1, false);
                });
                o.untouched = out.untouched();
                o.cacheAsked = asked(cache);
                return o;
            }};
}

std::vector<RefusedCall> overflowingCalls() {
    std::vector<RefusedCall> rows;
    for (Driver d : kBothDrivers) {
        // The host's arrays: both extents, the output's alone, the input's alone, a slab's stride*n.
        rows.push_back(fftRow<double, 2>(d, 1, 16, 16, pow2(60)));
        rows.push_back(fftRow<double, 2>(d, 1, pow2(60), 1, 1));
        rows.push_back(fftRow<float, 0>(d, 1, 16, pow2(62), 4));
        rows.push_back(fftRow<double, 1>(d, pow2(32), pow2(32), 1, pow2(32)));
        // Only the input work buffer: a chunk of two complex-to-real rows of n/2+1 complex values
        // leaves 64 bits where the host's output of n real values per vector, and its input of one
        // value per vector, do not.
        rows.push_back(fftRow<double, 1>(d, 1, pow2(60) - 1, 1, 2, 2));
        rows.push_back(fftRow<float, 1>(d, 2, pow2(61) - 2, 1, 2, 2));
    }
    rows.push_back(dcstRow<double, 1>(false, 1, 16, 16, pow2(60)));
    rows.push_back(dcstRow<float, 5>(false, 1, 8, pow2(62), 8));
    rows.push_back(dcstRow<double, 3>(false, pow2(32), pow2(32), 1, pow2(32)));
    // Two values of T per complex element: the real call of the same sizes would fit.
    rows.push_back(dcstRow<float, 4>(true, 1, pow2(61), 1, 1));
    rows.push_back(dcstRow<double, 7>(true, 2, 8, pow2(59), 2));
    // The element count wraps to 0 (2^64); the count fits but not its bytes.
    rows.push_back(dctNDRow<float>(false, {pow2(32), pow2(32)}));
    rows.push_back(dctNDRow<double>(true, {pow2(32), pow2(31), 2}));
    rows.push_back(dctNDRow<std::complex<double>>(false, {pow2(31), pow2(31)}));
    rows.push_back(dctNDRow<std::complex<float>>(true, {pow2(21), pow2(21), pow2(21)}));
    // 64-bit products, then FFTW's int sizes of a plane.
    rows.push_back(interleavedRow<double, 2, 1>(pow2(31), pow2(31)));
    rows.push_back(interleavedRow<float, 0, 1>(pow2(62), 4));
    rows.push_back(interleavedRow<double, 0, 2>(pow2(40), pow2(40)));
    rows.push_back(interleavedRow<double, 2, 2>(65536, 65536));
    rows.push_back(interleavedRow<float, 1, 2>(pow2(31), 1));
    return rows;
}

TEST(SizeOverflow, RefusedByNameBeforeAnythingIsDone) { expectRefusedByName(overflowingCalls()); }

// A length or count of 0 leaves nothing to transform, however large the other sizes' products would
// be: an empty batch beside a slab or chunk whose work buffers would leave 64 bits, a length of 0
// beside huge ones.
TEST(SizeOverflow, EmptyCallBesideHugeSizesDoesNothing) {
    std::vector<RefusedCall> rows;
    for (Driver d : kBothDrivers) {
        rows.push_back(fftRow<double, 2>(d, 4, pow2(60), 0, 0));
        rows.push_back(fftRow<float, 1>(d, pow2(40), pow2(30), 0, 0, pow2(40)));
    }
    rows.push_back(dcstRow<double, 0>(true, 4, pow2(59), 0, 0));
    for (bool inverse : {false, true}) rows.push_back(dctNDRow<double>(inverse, {pow2(40), pow2(40), 0}));
    expectNothingDone(rows);
}

}  // namespace
