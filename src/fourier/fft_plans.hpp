#pragma once

#include <complex>
#include <cstdint>

#include "ryn_fft/context.hpp"
#include "ryn_fft/fft.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_fft {

// Values per transform on the complex side of a real transform of length n: the compact half
// spectrum n/2+1, or n with full-length embedding. It is also the distance between transforms there.
inline uint64_t complexSideLength(const fftwContext& ctx, uint64_t n) {
    return ctx.getEmbedStyle() == fftwContext::EmbedCompact ? n / 2 + 1 : n;
}

// Input values one transform of length n reads: n, or the half spectrum for complex to real.
template <int kind>
constexpr uint64_t inputRowLength(uint64_t n) {
    return kind == 1 ? n / 2 + 1 : n;
}

// Output values one transform of length n writes into a compact work buffer.
template <int kind>
constexpr uint64_t outputRowLength(uint64_t n) {
    return kind == 0 ? n / 2 + 1 : n;
}

// FFTW's array view of the library's element arrays: complex values as (re, im) pairs.
template <typename T>
inline T* fftwArray(T* p) {
    return p;
}
template <typename T>
inline T (*fftwArray(std::complex<T>* p))[2] {
    return reinterpret_cast<T(*)[2]>(p);
}

// Distances between consecutive transforms of a batch of length-n transforms, input and output side.
template <int kind>
void batchDistances(const fftwContext& ctx, uint64_t n, uint64_t& idist, uint64_t& odist) {
    const uint64_t c = complexSideLength(ctx, n);
    idist = kind == 1 ? c : n;
    odist = kind == 0 ? c : n;
}

// The gateway's unplannable-shape error for an FFT of the kind: "<caller>: FFTW cannot plan a <shape><kind>
// transform of length <n>[ with <rows> rows]". A null plan is never executed.
[[noreturn]] void throwUnplannable(const char* caller, int kind, const char* shape, uint64_t n, uint64_t rows = 0);

// Throws std::runtime_error "<caller>: ..." unless n, m and n*m fit FFTW's int sizes, as a
// two-dimensional plan of m rows of n values needs.
void requireIntSizes(const char* caller, uint64_t n, uint64_t m);

// The planning environment of one call: its context and the host's cache (may be null).
template <typename T, int kind>
struct fftwPlanEnv {
    using In = typename fftKindTypes<T, kind>::fftwIn;
    using Out = typename fftKindTypes<T, kind>::fftwOut;
    using plan = typename fftwPlanType<T>::type;

    const fftwContext* ctx;
    fftPlanCache<T, kind>* cache;

    fftwPlanEnv(const fftwContext* ctx, fftPlanCache<T, kind>* cache) : ctx(ctx), cache(cache) {}

    // m transforms of length n, one after another at the distances of batchDistances. Finds the plan
    // in the cache or makes and offers it; p is always written (null when FFTW cannot plan). Answers
    // true when the caller owns p and must destroy it.
    bool createPlan1D(uint64_t n, uint64_t m, In* in, Out* out, int sign, plan& p) const;
    // One two-dimensional transform of m rows of n contiguous values. Throws std::runtime_error when
    // n, m or n*m does not fit FFTW's int sizes (requireIntSizes), before the cache is asked.
    bool createPlan2D(uint64_t n, uint64_t m, In* in, Out* out, int sign, plan& p) const;
};

extern template struct fftwPlanEnv<float, 0>;
extern template struct fftwPlanEnv<float, 1>;
extern template struct fftwPlanEnv<float, 2>;
extern template struct fftwPlanEnv<double, 0>;
extern template struct fftwPlanEnv<double, 1>;
extern template struct fftwPlanEnv<double, 2>;

}  // namespace ryn_fft
