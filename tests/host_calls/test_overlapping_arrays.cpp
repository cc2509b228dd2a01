// Input and output arrays that share memory. The host-layout drivers serve the exact in-place call
// (in == out, m == n, one element type) and arrays that only touch; every other overlap is refused
// before anything is read, planned or written.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "dcst_test_util.hpp"
#include "error_text.hpp"
#include "fft_test_util.hpp"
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

// Real values in the shared array of a placement: room for both arrays.
u64 sharedSize(const Placement& p, u64 inValueSize, u64 outValueSize) {
    return std::max(p.inAt + p.howmany * p.m * inValueSize, p.outAt + p.howmany * p.n * outValueSize);
}

// Runs call(in, out) on the arrays of a placement and tells what it did to the shared array.
template <typename T, typename In, typename Out, typename Cache, typename Call>
Outcome onSharedArray(const Placement& p, u64 inValueSize, u64 outValueSize, Cache& cache, Call&& call) {
    HostArray<T> shared(sharedSize(p, inValueSize, outValueSize));
    shared.assign(randomValues<T>(shared.size(), 11));
    const std::vector<T> before = shared.values();
    Outcome o;
    o.error = errorText([&] {
        call(reinterpret_cast<const In*>(shared.data() + p.inAt), reinterpret_cast<Out*>(shared.data() + p.outAt));
    });
    o.untouched = sameBits(before, shared.data()) && shared.guardsIntact();
    o.cacheAsked = asked(cache);
    return o;
}

template <typename T, int kind>
RefusedCall fftCall(Driver driver, const Placement& p) {
    using K = FftKind<T, kind>;
    return {driverName(driver), FftKindNames::GetName<K>(0) + " " + describe(p), [=] {
                typename K::Cache cache;
                return onSharedArray<T, typename K::In, typename K::Out>(
                    p, sizeof(typename K::In) / sizeof(T), sizeof(typename K::Out) / sizeof(T), cache,
                    [&](auto* in, auto* out) {
                        callDriver<K>(driver, makeContext(p.threads, 4), &cache, in, out, p.stride, p.n, p.m, p.howmany,
                                      -1);
                    });
            }};
}

template <typename T, int kind>
RefusedCall dcstCall(bool complex, const Placement& p) {
    using K = DcstKind<T, kind>;
    const u64 w = complex ? 2 : 1;
    return {"korvanDCST1D", DcstKindNames::GetName<K>(0) + (complex ? " complex " : " real ") + describe(p), [=] {
                typename K::Cache cache;
                return onSharedArray<T, T, T>(p, w, w, cache, [&](const T* in, T* out) {
                    ryn_fft::korvanDCST1D<T, kind>(makeContext(p.threads, 4), &cache, in, out, p.stride, p.n, p.m,
                                                   p.howmany, 1, complex);
                });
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
            HostArray<double> shared(sharedSize(p, 2, 2));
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

}  // namespace
