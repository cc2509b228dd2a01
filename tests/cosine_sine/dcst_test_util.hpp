#pragma once

// Shared pieces of the DCT/DST tests: the sixteen (precision, kind) instances as gtest types, calls
// of korvanDCST1D on real or interleaved complex host arrays, and cache-log checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <string>
#include <type_traits>

#include "driver_test_util.hpp"
#include "reference_dct.hpp"
#include "ryn_fft/dcst.hpp"
#include "test_caches.hpp"

namespace ryn_test {

template <typename T, int K>
struct DcstKind {
    using Real = T;
    static constexpr int kind = K;
    using Cache = DcstTestCache<T, K>;
    using CacheBase = ryn_fft::dcstPlanCacheInterface<T, K>;
};

template <typename T>
using DcstKindsOf = ::testing::Types<DcstKind<T, 0>, DcstKind<T, 1>, DcstKind<T, 2>, DcstKind<T, 3>, DcstKind<T, 4>,
                                     DcstKind<T, 5>, DcstKind<T, 6>, DcstKind<T, 7>>;
using AllDcstKinds =
    ::testing::Types<DcstKind<float, 0>, DcstKind<float, 1>, DcstKind<float, 2>, DcstKind<float, 3>, DcstKind<float, 4>,
                     DcstKind<float, 5>, DcstKind<float, 6>, DcstKind<float, 7>, DcstKind<double, 0>,
                     DcstKind<double, 1>, DcstKind<double, 2>, DcstKind<double, 3>, DcstKind<double, 4>,
                     DcstKind<double, 5>, DcstKind<double, 6>, DcstKind<double, 7>>;

struct DcstKindNames {
    template <typename K>
    static std::string GetName(int) {
        return std::string(std::is_same_v<typename K::Real, float> ? "float_" : "double_") + dcstKindText(K::kind);
    }
};

// The shape of a call: transform length, stride, number of vectors, chunk size and thread count.
struct Call {
    u64 n, stride, howmany, chunk, threads;
};

inline std::string describe(const Call& c) {
    return "n " + std::to_string(c.n) + " stride " + std::to_string(c.stride) + " howmany " +
           std::to_string(c.howmany) + " chunk " + std::to_string(c.chunk) + " threads " + std::to_string(c.threads);
}

// korvanDCST1D of K on host arrays of V: T for real data, std::complex<T> for interleaved complex.
template <typename K, typename V>
void callDcst(const ryn_fft::fftwContext& ctx, typename K::CacheBase* cache, const V* in, V* out, u64 stride, u64 n,
              u64 m, u64 howmany, int direction) {
    using T = typename K::Real;
    static_assert(std::is_same_v<typename RealOf<V>::type, T>, "host arrays of the kind's precision");
    ryn_fft::korvanDCST1D<T, K::kind>(ctx, cache, reinterpret_cast<const T*>(in), reinterpret_cast<T*>(out), stride, n,
                                      m, howmany, direction, isComplex<V>);
}

inline ryn_fft::dcstPlanKey makeKey(u64 n, u64 rank, u64 howmany, u64 flags) {
    ryn_fft::dcstPlanKey k;
    k.n = n;
    k.rank = rank;
    k.howmany = howmany;
    k.flags = flags;
    return k;
}

// The keys of a log, for messages.
inline std::string keysText(const std::vector<ryn_fft::dcstPlanKey>& keys) {
    std::string s;
    for (const auto& k : keys) s += keyText(k) + " ";
    return s;
}

}  // namespace ryn_test
