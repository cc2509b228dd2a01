#pragma once

// Shared pieces of the Fourier tests: the six (precision, kind) instances as gtest types, calls of
// the two host drivers, and a cache that throws something foreign.

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <type_traits>

#include "driver_test_util.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/fft.hpp"
#include "test_caches.hpp"

namespace ryn_test {

template <typename T, int K>
struct FftKind {
    using Real = T;
    static constexpr int kind = K;
    using Types = ryn_fft::fftKindTypes<T, K>;
    using In = typename Types::hostIn;
    using Out = typename Types::hostOut;
    using FftwIn = typename Types::fftwIn;
    using FftwOut = typename Types::fftwOut;
    using Cache = FftTestCache<T, K>;
    using CacheBase = ryn_fft::fftPlanCache<T, K>;
};

using AllFftKinds = ::testing::Types<FftKind<float, 0>, FftKind<float, 1>, FftKind<float, 2>, FftKind<double, 0>,
                                     FftKind<double, 1>, FftKind<double, 2>>;

struct FftKindNames {
    template <typename K>
    static std::string GetName(int) {
        return std::string(std::is_same_v<typename K::Real, float> ? "float" : "double") + "_kind" +
               std::to_string(K::kind);
    }
};

enum class Driver { Copy, NoCopy };
inline const char* driverName(Driver d) { return d == Driver::Copy ? "korvanFFT1D" : "korvanFFT1DNoCopy"; }
constexpr Driver kBothDrivers[] = {Driver::Copy, Driver::NoCopy};

template <typename K>
void callDriver(Driver d, const ryn_fft::fftwContext& ctx, typename K::CacheBase* cache, const typename K::In* in,
                typename K::Out* out, u64 stride, u64 n, u64 m, u64 howmany, int direction) {
    using T = typename K::Real;
    if (d == Driver::Copy)
        ryn_fft::korvanFFT1D<T, K::kind>(ctx, cache, in, out, stride, n, m, howmany, direction);
    else
        ryn_fft::korvanFFT1DNoCopy<T, K::kind>(ctx, cache, in, out, stride, n, m, howmany, direction);
}

// Thrown by a cache, derived from nothing of the standard library.
struct ForeignError {};

// Logs like the test caches and throws ForeignError at every offer.
template <typename T, int kind>
class ForeignThrowingCache : public FftTestCache<T, kind> {
public:
    using plan = typename FftTestCache<T, kind>::plan;
    bool insertPlan(const ryn_fft::fftwPlanKey& key, plan&) override {
        this->log.offers.push_back(key);
        throw ForeignError{};
    }
};

}  // namespace ryn_test
