#pragma once

#include <complex>
#include <cstdint>

#include "ryn_fft/context.hpp"
#include "ryn_fft/export.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_fft {

// Array types of an FFT kind: 0 real to complex, 1 complex to real, 2 complex to complex.
template <typename T, int kind>
struct fftKindTypes;
template <typename T>
struct fftKindTypes<T, 0> {
    using fftwIn = T;
    using fftwOut = T[2];
    using hostIn = T;
    using hostOut = std::complex<T>;
};
template <typename T>
struct fftKindTypes<T, 1> {
    using fftwIn = T[2];
    using fftwOut = T;
    using hostIn = std::complex<T>;
    using hostOut = T;
};
template <typename T>
struct fftKindTypes<T, 2> {
    using fftwIn = T[2];
    using fftwOut = T[2];
    using hostIn = std::complex<T>;
    using hostOut = std::complex<T>;
};

template <typename T, int kind>
using fftPlanCache = fftwPlanCacheInterface<T, kind, fftwPlanKey>;

// The interleaved FFTs run one plan on the caller's arrays. Backward transforms are unscaled (divide
// by n, or by n*m for interleavedFFT2D, to invert), and complex-to-real calls may overwrite their input
// unless the strategy holds FFTW_PRESERVE_INPUT. The context's may-overwrite flag lets a measuring
// planner work on (and write) the caller's arrays only in a planOnly call; a call that executes
// measures on a scratch input, so that it transforms the input it was given (the planner may still
// write the output array). See the README.

// m transforms of length n laid out one after another in FFTW's own layout (complex values as
// (re, im) pairs). Kind 0 delivers the full spectrum of n values per transform. planOnly makes (and
// offers to the cache) the plan without transforming.
template <typename T, int kind>
RYN_FFT_API void interleavedFFT1D(const fftwContext& ctx, fftPlanCache<T, kind>* cache,
                                  typename fftKindTypes<T, kind>::fftwIn* in,
                                  typename fftKindTypes<T, kind>::fftwOut* out, uint64_t n, uint64_t m, int sign,
                                  bool planOnly);

// One two-dimensional transform of m rows of n contiguous values.
template <typename T, int kind>
RYN_FFT_API void interleavedFFT2D(const fftwContext& ctx, fftPlanCache<T, kind>* cache,
                                  typename fftKindTypes<T, kind>::fftwIn* in,
                                  typename fftKindTypes<T, kind>::fftwOut* out, uint64_t n, uint64_t m, int sign,
                                  bool planOnly);

// Transforms every vector along one dimension of the host's arrays. Vector t (slab t / stride,
// column t % stride) has input element j < m at in[slab*stride*m + j*stride + column] and output
// element j < n at out[slab*stride*n + j*stride + column]. The first min(m, input length) inputs are
// read (input length n, or n/2+1 for kind 1), the rest taken as zeros; n outputs are written, the
// full spectrum for kind 0. direction -1 forward, +1 backward and divided by n. Input read and output
// written must not overlap, but for kind 2 in place (in == out with m == n); std::runtime_error else.
template <typename T, int kind>
RYN_FFT_API void korvanFFT1D(fftwContext ctx, fftPlanCache<T, kind>* cache,
                             const typename fftKindTypes<T, kind>::hostIn* in,
                             typename fftKindTypes<T, kind>::hostOut* out, uint64_t stride, uint64_t n, uint64_t m,
                             uint64_t howmany, int32_t direction);

// As korvanFFT1D; with stride 1 and a 16-byte aligned output whose rows stay aligned, the plans write
// straight into the host's output.
template <typename T, int kind>
RYN_FFT_API void korvanFFT1DNoCopy(fftwContext ctx, fftPlanCache<T, kind>* cache,
                                   const typename fftKindTypes<T, kind>::hostIn* in,
                                   typename fftKindTypes<T, kind>::hostOut* out, uint64_t stride, uint64_t n,
                                   uint64_t m, uint64_t howmany, int32_t direction);

#define RYN_FFT_DECLARE_FFT(T, kind)                                                                                 \
    extern template RYN_FFT_API void interleavedFFT1D<T, kind>(                                                      \
        const fftwContext&, fftPlanCache<T, kind>*, fftKindTypes<T, kind>::fftwIn*, fftKindTypes<T, kind>::fftwOut*, \
        uint64_t, uint64_t, int, bool);                                                                              \
    extern template RYN_FFT_API void interleavedFFT2D<T, kind>(                                                      \
        const fftwContext&, fftPlanCache<T, kind>*, fftKindTypes<T, kind>::fftwIn*, fftKindTypes<T, kind>::fftwOut*, \
        uint64_t, uint64_t, int, bool);                                                                              \
    extern template RYN_FFT_API void korvanFFT1D<T, kind>(                                                           \
        fftwContext, fftPlanCache<T, kind>*, const fftKindTypes<T, kind>::hostIn*, fftKindTypes<T, kind>::hostOut*,  \
        uint64_t, uint64_t, uint64_t, uint64_t, int32_t);                                                            \
    extern template RYN_FFT_API void korvanFFT1DNoCopy<T, kind>(                                                     \
        fftwContext, fftPlanCache<T, kind>*, const fftKindTypes<T, kind>::hostIn*, fftKindTypes<T, kind>::hostOut*,  \
        uint64_t, uint64_t, uint64_t, uint64_t, int32_t);

RYN_FFT_DECLARE_FFT(float, 0)
RYN_FFT_DECLARE_FFT(float, 1)
RYN_FFT_DECLARE_FFT(float, 2)
RYN_FFT_DECLARE_FFT(double, 0)
RYN_FFT_DECLARE_FFT(double, 1)
RYN_FFT_DECLARE_FFT(double, 2)
#undef RYN_FFT_DECLARE_FFT

}  // namespace ryn_fft
