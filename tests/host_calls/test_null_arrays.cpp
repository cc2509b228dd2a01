// Null arrays: a call with something to transform refuses a null input, output or dims array by name
// before it reads, plans, writes or asks the cache anything; a call with nothing to transform does
// nothing and asks the cache nothing, whatever its pointers, stride or chunk size.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <numeric>
#include <string>
#include <vector>

#include "dcst_test_util.hpp"
#include "dct_nd_call.hpp"
#include "error_text.hpp"
#include "fft_test_util.hpp"
#include "refused_call.hpp"

namespace {

using namespace ryn_test;

// Which pointer of a call is null, if any.
enum class Null { None, In, Out, Both, Dims };

std::string nullText(Null which) {
    switch (which) {
        case Null::None: return "real arrays";
        case Null::In: return "null in";
        case Null::Out: return "null out";
        case Null::Both: return "null in and out";
        case Null::Dims: return "null dims";
    }
    return "";
}

// The refusal a call with something to transform gives; both null names the input.
std::string reasonOf(Null which) {
    if (which == Null::Out) return "the output array is null";
    if (which == Null::Dims) return "the dims array is null";
    return "the input array is null";
}

// Runs call(in, out) with the arrays of which null and the others host arrays of inValues and
// outValues, and tells whether the others kept every bit.
template <typename In, typename Out, typename Call>
Outcome withNullArrays(Null which, u64 inValues, u64 outValues, Call&& call) {
    HostArray<In> in(inValues);
    in.assign(randomValues<In>(inValues, 7));
    const std::vector<In> inBefore = in.values();
    HostArray<Out> out(outValues);
    const In* i = which == Null::In || which == Null::Both ? nullptr : in.data();
    Out* o = which == Null::Out || which == Null::Both ? nullptr : out.data();
    Outcome outcome;
    outcome.error = errorText([&] { call(i, o); });
    outcome.untouched = sameBits(inBefore, in.data()) && in.guardsIntact() && out.untouched();
    return outcome;
}

struct Layout {
    u64 stride, n, howmany;
    u64 threads = 1;
    u64 chunk = 4;
};

std::string describe(Null which, const Layout& l) {
    return nullText(which) + " stride " + std::to_string(l.stride) + " n " + std::to_string(l.n) + " howmany " +
           std::to_string(l.howmany) + " threads " + std::to_string(l.threads) + " chunk " + std::to_string(l.chunk);
}

// Vectors the host arrays hold: the batch, or one slab of an empty batch, so that a stray write into
// the arrays shows.
u64 vectorsHeld(const Layout& l) { return std::max(l.howmany, l.stride); }

template <typename T, int kind>
RefusedCall fftRow(Driver driver, Null which, const Layout& l) {
    using K = FftKind<T, kind>;
    const u64 m = inputLength(kind, l.n);
    return {driverName(driver), FftKindNames::GetName<K>(0) + " " + describe(which, l),
            [=] {
                typename K::Cache cache;
                Outcome o = withNullArrays<typename K::In, typename K::Out>(
                    which, vectorsHeld(l) * m, vectorsHeld(l) * l.n,
                    [&](const typename K::In* in, typename K::Out* out) {
                        callDriver<K>(driver, makeContext(l.threads, l.chunk), &cache, in, out, l.stride, l.n, m,
                                      l.howmany, -1);
                    });
                o.cacheAsked = asked(cache);
                return o;
            },
            reasonOf(which)};
}

template <typename T, int kind, typename V>
RefusedCall dcstRow(Null which, const Layout& l) {
    using K = DcstKind<T, kind>;
    return {"korvanDCST1D", DcstKindNames::GetName<K>(0) + (isComplex<V> ? " complex " : " real ") + describe(which, l),
            [=] {
                typename K::Cache cache;
                const u64 values = vectorsHeld(l) * l.n;
                Outcome o = withNullArrays<V, V>(which, values, values, [&](const V* in, V* out) {
                    callDcst<K>(makeContext(l.threads, l.chunk), &cache, in, out, l.stride, l.n, l.n, l.howmany, 1);
                });
                o.cacheAsked = asked(cache);
                return o;
            },
            reasonOf(which)};
}

template <typename T, int kind, int rank>
RefusedCall interleavedRow(Null which, u64 n, u64 m, bool planOnly) {
    using K = FftKind<T, kind>;
    using In = typename K::FftwIn;
    using Out = typename K::FftwOut;
    return {rank == 1 ? "interleavedFFT1D" : "interleavedFFT2D",
            FftKindNames::GetName<K>(0) + " " + nullText(which) + " n " + std::to_string(n) + " m " +
                std::to_string(m) + (planOnly ? " plan only" : ""),
            [=] {
                typename K::Cache cache;
                const ryn_fft::fftwContext ctx;
                Outcome o = withNullArrays<typename K::In, typename K::Out>(
                    which, n * m, n * m, [&](const typename K::In* in, typename K::Out* out) {
                        // The interleaved calls take a mutable input, which FFTW's planner may use.
                        auto* i = reinterpret_cast<In*>(const_cast<typename K::In*>(in));
                        auto* q = reinterpret_cast<Out*>(out);
                        if (rank == 1)
                            ryn_fft::interleavedFFT1D<T, kind>(ctx, &cache, i, q, n, m, -1, planOnly);
                        else
                            ryn_fft::interleavedFFT2D<T, kind>(ctx, &cache, i, q, n, m, -1, planOnly);
                    });
                o.cacheAsked = asked(cache);
                return o;
            },
            reasonOf(which)};
}

template <typename V>
RefusedCall dctNDRow(bool inverse, Null which, std::vector<u64> dims) {
    std::string text = nullText(which) + " dims";
    for (u64 d : dims) text += " " + std::to_string(d);
    const u64 total = std::accumulate(dims.begin(), dims.end(), u64{1}, std::multiplies<u64>());
    return {inverse ? "idctIIND" : "dctIIND", text,
            [=] {
                const u64* d = which == Null::Dims ? nullptr : dims.data();
                return withNullArrays<V, V>(
                    which, total, total, [&](const V* in, V* out) { dctND(inverse, in, out, d, dims.size(), true); });
            },
            reasonOf(which)};
}

constexpr Null kNullArrays[] = {Null::In, Null::Out, Null::Both};

std::vector<RefusedCall> nullArrayCalls() {
    std::vector<RefusedCall> rows;
    for (Null w : kNullArrays) {
        for (Driver d : kBothDrivers) {
            // Contiguous (the no-copy driver's own path for an aligned or null output), strided (handed
            // to the copying path), and split over workers.
            rows.push_back(fftRow<double, 2>(d, w, {1, 8, 4}));
            rows.push_back(fftRow<float, 0>(d, w, {2, 8, 4}));
            rows.push_back(fftRow<double, 1>(d, w, {1, 16, 1300, 4}));
        }
        rows.push_back(dcstRow<double, 1, double>(w, {1, 8, 4}));
        rows.push_back(dcstRow<float, 6, std::complex<float>>(w, {3, 8, 6}));
        rows.push_back(dcstRow<double, 2, double>(w, {1, 64, 300, 4}));
        for (bool planOnly : {false, true}) {
            rows.push_back(interleavedRow<double, 2, 1>(w, 8, 3, planOnly));
            rows.push_back(interleavedRow<float, 0, 1>(w, 8, 1, planOnly));
            rows.push_back(interleavedRow<double, 1, 2>(w, 8, 4, planOnly));
            rows.push_back(interleavedRow<float, 2, 2>(w, 4, 4, planOnly));
        }
        for (bool inverse : {false, true}) {
            rows.push_back(dctNDRow<double>(inverse, w, {4, 3}));
            rows.push_back(dctNDRow<std::complex<float>>(inverse, w, {5}));
        }
    }
    for (bool inverse : {false, true}) {
        rows.push_back(dctNDRow<float>(inverse, Null::Dims, {4, 3}));
        rows.push_back(dctNDRow<std::complex<double>>(inverse, Null::Dims, {2, 2, 2}));
    }
    return rows;
}

TEST(NullArrays, RefusedByNameBeforeAnythingIsDone) { expectRefusedByName(nullArrayCalls()); }

// No length, no vectors, no rows or no dimensions: nothing is read or written and the host's cache
// is not asked, so null pointers are no fault. An empty batch of the host-layout drivers returns before
// any check, whatever its stride or the context's chunk size (0 included).
TEST(NullArrays, EmptyCallsDoNothing) {
    std::vector<RefusedCall> rows;
    for (Null w : {Null::None, Null::In, Null::Out, Null::Both}) {
        for (Driver d : kBothDrivers) {
            rows.push_back(fftRow<double, 2>(d, w, {1, 0, 4}));
            rows.push_back(fftRow<float, 1>(d, w, {3, 0, 6, 1, 0}));
        }
        rows.push_back(dcstRow<double, 3, double>(w, {1, 0, 4}));
        rows.push_back(dcstRow<float, 6, std::complex<float>>(w, {2, 0, 4, 1, 0}));
        for (u64 stride : {1, 2, 7}) {
            for (u64 chunk : {4, 0}) {
                const Layout empty{stride, 8, 0, stride == 2 ? 4u : 1u, chunk};
                for (Driver d : kBothDrivers) {
                    rows.push_back(fftRow<float, 0>(d, w, empty));
                    rows.push_back(fftRow<double, 1>(d, w, empty));
                    rows.push_back(fftRow<double, 2>(d, w, empty));
                }
                rows.push_back(dcstRow<double, 1, double>(w, empty));
                rows.push_back(dcstRow<float, 0, std::complex<float>>(w, empty));
                rows.push_back(dcstRow<double, 7, std::complex<double>>(w, empty));
                rows.push_back(dcstRow<double, 5, double>(w, empty));
            }
        }
        if (w == Null::None) continue;
        for (bool planOnly : {false, true}) {
            rows.push_back(interleavedRow<double, 2, 1>(w, 0, 3, planOnly));
            rows.push_back(interleavedRow<float, 0, 1>(w, 8, 0, planOnly));
            rows.push_back(interleavedRow<double, 1, 2>(w, 8, 0, planOnly));
            rows.push_back(interleavedRow<float, 2, 2>(w, 0, 4, planOnly));
        }
        for (bool inverse : {false, true}) {
            rows.push_back(dctNDRow<double>(inverse, w, {4, 0, 3}));
            rows.push_back(dctNDRow<std::complex<float>>(inverse, w, {}));
        }
    }
    for (bool inverse : {false, true}) rows.push_back(dctNDRow<double>(inverse, Null::Dims, {}));
    expectNothingDone(rows);
}

}  // namespace
