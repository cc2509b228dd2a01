#pragma once

#include <cstdint>

#include "ryn_fft/context.hpp"
#include "ryn_fft/export.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_fft {

// DCT or DST of one kind (0..7: DCT-I, DCT-II, DCT-III, DCT-IV, DST-I, DST-II, DST-III, DST-IV, FFTW's
// REDFT00, REDFT10, REDFT01, REDFT11, RODFT00, RODFT10, RODFT01, RODFT11) along one dimension of the
// host's arrays, laid out as for korvanFFT1D. complex: interleaved (re, im) pairs of T, both parts
// transformed. direction 1 divides the result by FFTW's logical size of the kind (2n-2, 2n or 2n+2).
// In place (in == out) with m == n; any other overlap of the arrays is a std::runtime_error.
template <typename T, int kind>
RYN_FFT_API void korvanDCST1D(fftwContext ctx, dcstPlanCacheInterface<T, kind>* cache, const T* in, T* out,
                              uint64_t stride, uint64_t n, uint64_t m, uint64_t howmany, int32_t direction,
                              bool complex);

#define RYN_FFT_DECLARE_DCST(T, kind)                                                                               \
    extern template RYN_FFT_API void korvanDCST1D<T, kind>(fftwContext, dcstPlanCacheInterface<T, kind>*, const T*, \
                                                           T*, uint64_t, uint64_t, uint64_t, uint64_t, int32_t, bool);
#define RYN_FFT_DECLARE_DCST_KINDS(T) \
    RYN_FFT_DECLARE_DCST(T, 0)        \
    RYN_FFT_DECLARE_DCST(T, 1)        \
    RYN_FFT_DECLARE_DCST(T, 2)        \
    RYN_FFT_DECLARE_DCST(T, 3)        \
    RYN_FFT_DECLARE_DCST(T, 4)        \
    RYN_FFT_DECLARE_DCST(T, 5)        \
    RYN_FFT_DECLARE_DCST(T, 6)        \
    RYN_FFT_DECLARE_DCST(T, 7)
RYN_FFT_DECLARE_DCST_KINDS(float)
RYN_FFT_DECLARE_DCST_KINDS(double)
#undef RYN_FFT_DECLARE_DCST_KINDS
#undef RYN_FFT_DECLARE_DCST

}  // namespace ryn_fft
