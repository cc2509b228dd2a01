// Input and output arrays that share memory. The host-layout drivers serve the exact in-place call
// (in == out, m == n, one element type) and arrays that only touch; the interleaved FFTs and the
// N-dimensional DCT-II serve in == out and arrays whose spans only touch. Every other overlap is
// refused by the name of the function called, before anything is read, planned or written.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "dcst_test_util.hpp"
#include "dct_nd_call.hpp"
#include "error_text.hpp"
#include "fft_test_util.hpp"
#include "interleaved_test_util.hpp"
#include "reference_dct.hpp"
#include "refused_call.hpp"
#include "shape_table.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

// Where the two arrays of a call lie in one shared array of real values, and the call's layout.
struct Placement {
    u64 inAt, outAt;  // offsets in real values
    u64 stride, n, m, howmany;
    u64 threads = 1;
};

std::string describe(const Placement& p) {
    return "in at " + std::to_string(p.inAt) + " out at " + std::to_string(p.outAt) + " stride " +
           std::to_string(p.stride) + " n " + std::to_string(p.n) + " m " + std::to_string(p.m) + " howmany " +
           std::to_string(p.howmany) + " threads " + std::to_string(p.threads);
}

// Where the two arrays of a call lie in one shared array of real values, and how many real values
// each spans.
struct Spans {
    u64 inAt, inSize, outAt, outSize;
    u64 sharedSize() const { return std::max(inAt + inSize, outAt + outSize); }
};

Spans spansOf(const Placement& p, u64 inValueSize, u64 outValueSize) {
    return {p.inAt, p.howmany * p.m * inValueSize, p.outAt, p.howmany * p.n * outValueSize};
}

// Runs call(in, out) on the arrays of the spans and tells what it did to the shared array; the
// caller adds what its cache was asked.
template <typename T, typename In, typename Out, typename Call>
Outcome onSharedArray(const Spans& s, Call&& call) {
    HostArray<T> shared(s.sharedSize());
    shared.assign(randomValues<T>(shared.size(), 11));
    const std::vector<T> before = shared.values();
    Outcome o;
    o.error = errorText(
        [&] { call(reinterpret_cast<In*>(shared.data() + s.inAt), reinterpret_cast<Out*>(shared.data() + s.outAt)); });
    o.untouched = sameBits(before, shared.data()) && shared.guardsIntact();
    return o;
}

template <typename T, int kind>
RefusedCall fftCall(Driver driver, const Placement& p) {
    using K = FftKind<T, kind>;
    return {driverName(driver), FftKindNames::GetName<K>(0) + " " + describe(p), [=] {
                typename K::Cache cache;
                Outcome o = onSharedArray<T, typename K::In, typename K::Out>(
                    spansOf(p, sizeof(typename K::In) / sizeof(T), sizeof(typename K::Out) / sizeof(T)),
                    [&](auto* in, auto* out) {
                        callDriver<K>(driver, makeContext(p.threads, 4), &cache, in, out, p.stride, p.n, p.m, p.howmany,
                                      -1);
                    });
                o.cacheAsked = asked(cache);
                return o;
            }};
}

template <typename T, int kind>
RefusedCall dcstCall(bool complex, const Placement& p) {
    using K = DcstKind<T, kind>;
    const u64 w = complex ? 2 : 1;
    return {"korvanDCST1D", DcstKindNames::GetName<K>(0) + (complex ? " complex " : " real ") + describe(p), [=] {
                typename K::Cache cache;
                Outcome o = onSharedArray<T, T, T>(spansOf(p, w, w), [&](const T* in, T* out) {
                    ryn_fft::korvanDCST1D<T, kind>(makeContext(p.threads, 4), &cache, in, out, p.stride, p.n, p.m,
                                                   p.howmany, 1, complex);
                });
                o.cacheAsked = asked(cache);
                return o;
            }};
}

std::vector<RefusedCall> overlappingCalls() {
    std::vector<RefusedCall> calls;
    for (Driver d : kBothDrivers) {
        // Partial overlaps: the output starts inside the input, or the input inside the output; the
        // first with an aligned contiguous output, which the no-copy driver takes on its own path.
        calls.push_back(fftCall<double, 2>(d, {0, 4, 1, 8, 8, 4}));
        calls.push_back(fftCall<double, 2>(d, {10, 0, 1, 8, 8, 4}));
        calls.push_back(fftCall<float, 2>(d, {0, 6, 3, 8, 8, 6}));
        // in == out with m != n: vectors lie at different distances on the two sides.
        calls.push_back(fftCall<float, 2>(d, {0, 0, 1, 8, 6, 4}));
        calls.push_back(fftCall<double, 2>(d, {0, 0, 1, 8, 10, 4}));
        calls.push_back(fftCall<double, 2>(d, {0, 0, 3, 8, 6, 6}));
        calls.push_back(fftCall<double, 2>(d, {0, 0, 1, 64, 40, 256, 4}));  // split over workers
        // Real and complex sides of one array.
        calls.push_back(fftCall<double, 0>(d, {0, 0, 1, 8, 8, 4}));
        calls.push_back(fftCall<float, 0>(d, {0, 0, 2, 16, 16, 4}));
        calls.push_back(fftCall<double, 1>(d, {0, 0, 1, 8, 5, 4}));
        calls.push_back(fftCall<float, 1>(d, {0, 0, 1, 8, 8, 4}));
        // Only the last value read lies under the output: rows of m = 8, of which 4 are read.
        calls.push_back(fftCall<double, 2>(d, {0, 22, 1, 4, 8, 2}));
    }
    for (bool complex : {false, true}) {
        calls.push_back(dcstCall<double, 1>(complex, {0, 0, 1, 8, 6, 4}));
        calls.push_back(dcstCall<float, 4>(complex, {0, 0, 2, 8, 10, 4}));
        calls.push_back(dcstCall<double, 2>(complex, {0, 0, 1, 64, 32, 300, 4}));
        calls.push_back(dcstCall<float, 3>(complex, {0, 16, 1, 8, 8, 4}));
        calls.push_back(dcstCall<double, 7>(complex, {31, 0, 1, 8, 8, 4}));
    }
    // Real parts written over imaginary parts.
    calls.push_back(dcstCall<double, 1>(true, {0, 1, 1, 8, 8, 4}));
    return calls;
}

TEST(OverlappingArrays, RefusedByNameBeforeAnythingIsDone) { expectRefusedByName(overlappingCalls()); }

// ---------------------------------------------------------------------------------------------
// The interleaved FFTs and the N-dimensional DCT-II compare the whole spans of their two arrays.

const char* const kSpansOverlap = "the input and output arrays overlap; the only overlap served is in == out";

// Offsets {in, out} in real values of two spans of inSize and outSize real values that share memory
// other than in place: the output 1 to 3 values either way of the input (half a complex value, one,
// one and a half), and either array starting at the other's last value.
std::vector<std::pair<u64, u64>> partlyOverlapping(u64 inSize, u64 outSize) {
    std::vector<std::pair<u64, u64>> at;
    for (u64 d : {1, 2, 3}) {
        at.emplace_back(0, d);
        at.emplace_back(d, 0);
    }
    at.emplace_back(0, inSize - 1);
    at.emplace_back(outSize - 1, 0);
    return at;
}

// Spans that only touch, either way.
std::vector<std::pair<u64, u64>> touching(u64 inSize, u64 outSize) { return {{0, inSize}, {outSize, 0}}; }

std::string placedText(const std::pair<u64, u64>& at) {
    return " in at " + std::to_string(at.first) + " out at " + std::to_string(at.second);
}

// m transforms (rank 1) or m rows (rank 2) of length n, with an embedding style, on one thread.
template <typename T, int kind, int rank>
struct InterleavedCall {
    using K = FftKind<T, kind>;
    using In = typename K::In;
    using Out = typename K::Out;
    static constexpr const char* name = rank == 1 ? "interleavedFFT1D" : "interleavedFFT2D";
    // The style only places the complex side of a real transform.
    static constexpr int styles = kind == 2 ? 1 : 2;

    fftwContext ctx;
    u64 n, m;

    InterleavedCall(int style, u64 n, u64 m) : ctx(makeContext(1, 4)), n(n), m(m) {
        ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(style));
    }

    u64 inRow() const { return Interleaved<K>::inRow(ctx, n); }
    // The real values of each array: the complex side of kind 0 holds full spectra.
    Spans spans(const std::pair<u64, u64>& at) const {
        return {at.first, inRow() * m * sizeof(In) / sizeof(T), at.second, n * m * sizeof(Out) / sizeof(T)};
    }
    void run(typename K::CacheBase* cache, In* in, Out* out, int sign, bool planOnly) const {
        if (rank == 1)
            Interleaved<K>::run1D(ctx, cache, in, out, n, m, sign, planOnly);
        else
            Interleaved<K>::run2D(ctx, cache, in, out, n, m, sign, planOnly);
    }
    std::string text() const {
        return FftKindNames::GetName<K>(0) + " n " + std::to_string(n) + " m " + std::to_string(m) + " style " +
               std::to_string(ctx.getEmbedStyle());
    }
};

template <typename T, int kind, int rank>
void addInterleavedRows(std::vector<RefusedCall>& rows, u64 n, u64 m) {
    using C = InterleavedCall<T, kind, rank>;
    for (int style = 0; style < C::styles; ++style) {
        const C call(style, n, m);
        const Spans whole = call.spans({0, 0});
        for (const auto& at : partlyOverlapping(whole.inSize, whole.outSize))
            for (bool planOnly : {false, true})
                rows.push_back({C::name, call.text() + placedText(at) + (planOnly ? " plan only" : ""),
                                [=] {
                                    typename C::K::Cache cache;
                                    Outcome o = onSharedArray<T, typename C::In, typename C::Out>(
                                        call.spans(at),
                                        [&](auto* in, auto* out) { call.run(&cache, in, out, -1, planOnly); });
                                    o.cacheAsked = asked(cache);
                                    return o;
                                },
                                kSpansOverlap});
    }
}

using Dims = std::vector<u64>;

// Real values of an array of dims of V.
template <typename V>
u64 dctNDSize(const Dims& dims) {
    return std::accumulate(dims.begin(), dims.end(), u64{sizeof(V) / sizeof(typename RealOf<V>::type)},
                           std::multiplies<u64>());
}

std::string dctNDText(const Dims& dims, bool orthonormal) {
    std::string text = "dims";
    for (u64 d : dims) text += " " + std::to_string(d);
    return text + (orthonormal ? " orthonormal" : " unscaled");
}

template <typename V>
void addDctNDRows(std::vector<RefusedCall>& rows, const Dims& dims) {
    using R = typename RealOf<V>::type;
    const u64 size = dctNDSize<V>(dims);
    for (bool inverse : {false, true})
        for (bool orthonormal : {false, true})
            for (const auto& at : partlyOverlapping(size, size))
                rows.push_back(
                    {inverse ? "idctIIND" : "dctIIND",
                     std::string(isComplex<V> ? "complex " : "real ") + dctNDText(dims, orthonormal) + placedText(at),
                     [=] {
                         return onSharedArray<R, V, V>({at.first, size, at.second, size}, [&](const V* in, V* out) {
                             dctND(inverse, in, out, dims, orthonormal);
                         });
                     },
                     kSpansOverlap});
}

std::vector<RefusedCall> overlappingSpanCalls() {
    std::vector<RefusedCall> rows;
    addInterleavedRows<double, 0, 1>(rows, 32, 4);
    addInterleavedRows<float, 1, 1>(rows, 32, 4);
    addInterleavedRows<double, 2, 1>(rows, 32, 4);
    addInterleavedRows<float, 2, 1>(rows, 5, 3);
    addInterleavedRows<float, 0, 2>(rows, 8, 6);
    addInterleavedRows<double, 1, 2>(rows, 8, 6);
    addInterleavedRows<double, 2, 2>(rows, 8, 6);
    addInterleavedRows<float, 1, 2>(rows, 7, 3);
    addDctNDRows<double>(rows, {16, 8});
    addDctNDRows<std::complex<double>>(rows, {16, 8});
    addDctNDRows<float>(rows, {5, 3, 4});
    addDctNDRows<std::complex<float>>(rows, {9});
    return rows;
}

TEST(OverlappingArrays, SpansRefusedByNameBeforeAnythingIsDone) { expectRefusedByName(overlappingSpanCalls()); }

// ---------------------------------------------------------------------------------------------
// Calls that are served: checked against the reference on a copy of the input taken before.

template <typename A, typename V, typename Expected>
void expectServed(const HostArray<A>& array, const V* out, const Expected& expected, u64 n) {
    EXPECT_TRUE(closeTo(out, expected, n));
    EXPECT_TRUE(array.guardsIntact());
}

// The table's shapes with m = n, and split and measured ones of this kind.
std::vector<Shape> inPlaceShapes() {
    std::vector<Shape> shapes;
    for (const Shape& s : kDriverShapes)
        if (s.mlen == MLen::Equal) shapes.push_back(s);
    const Shape more[] = {
        {16, MLen::Equal, 1, 1300, 4, 4, FFTW_MEASURE}, {12, MLen::Equal, 3, 600, 4, 4, FFTW_MEASURE},
        {64, MLen::Equal, 1, 6, 4, 1, FFTW_MEASURE},    {20, MLen::Equal, 1, 40, 3, 1, fftwContext::KV_FFTW_HYBRID},
        {24, MLen::Equal, 1, 9, 4, 1, FFTW_PATIENT},
    };
    shapes.insert(shapes.end(), std::begin(more), std::end(more));
    return shapes;
}

// Complex to complex in place with both drivers, serial and split, every stride; the no-copy driver
// also with strategies that measure on the arrays they plan.
template <typename T>
void expectFftInPlaceServed() {
    using K = FftKind<T, 2>;
    using C = std::complex<T>;
    unsigned seed = 1;
    for (const Shape& s : inPlaceShapes()) {
        const HostLayout layout{s.stride, s.n, s.n, s.howmany};
        SCOPED_TRACE(describe(s, s.n));
        const std::vector<C> input = randomValues<C>(layout.outSize(), seed++);
        for (int direction : {-1, 1}) {
            SCOPED_TRACE("direction " + std::to_string(direction));
            const auto expected = referenceHostOutput<2>(input.data(), layout, direction);
            // The no-copy driver first: a measuring planner measures only the first plan of a shape in
            // the process, later ones follow FFTW's wisdom without running the transform.
            for (Driver driver : {Driver::NoCopy, Driver::Copy}) {
                SCOPED_TRACE(driverName(driver));
                for (CacheUse use : {CacheUse::None, CacheUse::Accepting}) {
                    SCOPED_TRACE(cacheName(use));
                    auto cache = makeCache<K>(use);
                    // A second call with the accepting cache runs on the plans the first left there.
                    for (int call = 0; call < (cache ? 2 : 1); ++call) {
                        HostArray<C> array(layout.outSize());
                        array.assign(input);
                        callDriver<K>(driver, makeContext(s.threads, s.chunk, s.strategy), cache.get(), array.data(),
                                      array.data(), s.stride, s.n, s.n, s.howmany, direction);
                        expectServed(array, array.data(), expected, s.n);
                    }
                }
            }
        }
    }
}

TEST(OverlappingArrays, ComplexFftInPlaceMatchesReference) {
    expectFftInPlaceServed<float>();
    expectFftInPlaceServed<double>();
}

template <typename K>
class DcstInPlaceTest : public ::testing::Test {};
TYPED_TEST_SUITE(DcstInPlaceTest, AllDcstKinds, DcstKindNames);

// Every kind in place, real and interleaved complex, serial and split, every stride.
TYPED_TEST(DcstInPlaceTest, MatchesReference) {
    using K = TypeParam;
    using T = typename K::Real;
    unsigned seed = 1;
    for (const Shape& s : inPlaceShapes()) {
        if (K::kind == 0 && s.n < 2) continue;  // FFTW has no DCT-I of one point
        const HostLayout layout{s.stride, s.n, s.n, s.howmany};
        SCOPED_TRACE(describe(s, s.n));
        auto run = [&](auto value) {
            using V = decltype(value);
            SCOPED_TRACE(isComplex<V> ? "complex" : "real");
            const std::vector<V> input = randomValues<V>(layout.outSize(), seed++);
            for (int direction : {-1, 1}) {
                SCOPED_TRACE("direction " + std::to_string(direction));
                HostArray<V> array(layout.outSize());
                array.assign(input);
                typename K::Cache cache;
                callDcst<K>(makeContext(s.threads, s.chunk, s.strategy), &cache, array.data(), array.data(), s.stride,
                            s.n, s.n, s.howmany, direction);
                expectServed(array, array.data(), referenceHostDCST(K::kind, input.data(), layout, direction), s.n);
            }
        };
        run(T{});
        run(std::complex<T>{});
    }
}

// Arrays that touch without sharing a value read and a value written are no overlap: the output
// right after the last input value read (of rows of m > n, or of the last slab's columns), or the
// input right after the output.
TEST(OverlappingArrays, TouchingArraysAreServed) {
    using C = std::complex<double>;
    using K = FftKind<double, 2>;
    struct Case {
        Placement p;
        u64 readValues;  // complex values from in to the last one read
    };
    const Case cases[] = {
        {{0, 2 * 12, 1, 4, 8, 2}, 12},
        {{0, 2 * 33, 3, 4, 7, 6}, 33},
        {{2 * 4 * 4, 0, 1, 4, 4, 4}, 16},
    };
    for (const Case& c : cases) {
        const Placement& p = c.p;
        SCOPED_TRACE(describe(p));
        const HostLayout layout{p.stride, p.n, p.m, p.howmany};
        for (Driver driver : kBothDrivers) {
            SCOPED_TRACE(driverName(driver));
            HostArray<double> shared(spansOf(p, 2, 2).sharedSize());
            shared.assign(randomValues<double>(shared.size(), 11));
            const auto* in = reinterpret_cast<const C*>(shared.data() + p.inAt);
            auto* out = reinterpret_cast<C*>(shared.data() + p.outAt);
            const auto expected = referenceHostOutput<2>(in, layout, -1);
            const std::vector<double> before = shared.values();
            callDriver<K>(driver, makeContext(1, 4), nullptr, in, out, p.stride, p.n, p.m, p.howmany, -1);
            expectServed(shared, out, expected, p.n);
            if (p.inAt == 0) {
                EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2 * c.readValues, shared.data()))
                    << "input read was written";
            }
        }
    }
}

// Interleaved FFTs on arrays whose spans touch, either way, against the direct sums, with the input
// left as it was but where FFTW may destroy it; in place as well where no other test makes the call
// in place with the estimating strategy (every kind but one-dimensional complex to complex).
template <typename T, int kind, int rank>
void expectInterleavedServed(u64 n, u64 m) {
    using C = InterleavedCall<T, kind, rank>;
    using In = typename C::In;
    using Out = typename C::Out;
    const int sign = kind == 1 ? 1 : -1;
    unsigned seed = 40;
    for (int style = 0; style < C::styles; ++style) {
        const C call(style, n, m);
        const Spans whole = call.spans({0, 0});
        auto placements = touching(whole.inSize, whole.outSize);
        if (kind != 2 || rank == 2) placements.emplace_back(0, 0);
        for (const auto& at : placements) {
            SCOPED_TRACE(std::string(C::name) + " " + call.text() + placedText(at));
            const Spans s = call.spans(at);
            HostArray<T> shared(s.sharedSize());
            In* in = reinterpret_cast<In*>(shared.data() + s.inAt);
            Out* out = reinterpret_cast<Out*>(shared.data() + s.outAt);
            const u64 row = call.inRow();
            typename Interleaved<typename C::K>::Expected expected;
            if (rank == 2) {
                expected = Interleaved<typename C::K>::input2D(in, n, m, row, sign, seed++);
            } else {
                const auto x = randomValues<In>(row * m, seed++);
                std::copy(x.begin(), x.end(), in);
                expected = Interleaved<typename C::K>::expected1D(in, n, m, row, sign);
            }
            const std::vector<In> inCopy(in, in + row * m);
            call.run(nullptr, in, out, sign, false);
            expectServed(shared, out, expected, rank == 2 ? n * m : n);
            // Only FFTW's complex-to-real transforms may destroy their input.
            if (kind != 1 && at.first != at.second) {
                EXPECT_TRUE(sameBits(inCopy, in)) << "the input was written";
            }
        }
    }
}

TEST(OverlappingArrays, InterleavedFftOnTouchingOrSameArrays) {
    expectInterleavedServed<double, 0, 1>(32, 4);
    expectInterleavedServed<float, 1, 1>(32, 4);
    expectInterleavedServed<double, 2, 1>(32, 4);
    expectInterleavedServed<float, 0, 2>(8, 6);
    expectInterleavedServed<double, 1, 2>(8, 6);
    expectInterleavedServed<float, 2, 2>(7, 3);
}

// dctIIND and idctIIND on arrays whose spans touch, either way, against the separable reference.
TEST(OverlappingArrays, DctNDOnTouchingArrays) {
    unsigned seed = 60;
    auto run = [&](auto value, const Dims& dims) {
        using V = decltype(value);
        using R = typename RealOf<V>::type;
        const u64 size = dctNDSize<V>(dims);
        const u64 total = size / (sizeof(V) / sizeof(R));
        for (bool inverse : {false, true})
            for (bool orthonormal : {false, true})
                for (const auto& at : touching(size, size)) {
                    SCOPED_TRACE(std::string(inverse ? "idctIIND " : "dctIIND ") +
                                 (isComplex<V> ? "complex " : "real ") + dctNDText(dims, orthonormal) + placedText(at));
                    HostArray<R> shared(2 * size);
                    V* in = reinterpret_cast<V*>(shared.data() + at.first);
                    V* out = reinterpret_cast<V*>(shared.data() + at.second);
                    const std::vector<V> x = randomValues<V>(total, seed++);
                    std::copy(x.begin(), x.end(), in);
                    dctND(inverse, in, out, dims, orthonormal);
                    const auto expected =
                        referenceDctND(std::vector<Wide<V>>(x.begin(), x.end()), dims, inverse, orthonormal);
                    expectServed(shared, out, expected, total);
                    EXPECT_TRUE(sameBits(x, in)) << "the input was written";
                }
    };
    run(double{}, {16, 8});
    run(std::complex<float>{}, {5, 3, 4});
}

}  // namespace
