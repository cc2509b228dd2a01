#pragma once

#include <complex>
#include <cstdint>

#include "ryn_fft/export.hpp"

namespace ryn_fft {

// N-dimensional DCT-II of a column-major array (dims[0] varies fastest), unscaled as FFTW's REDFT10
// along every dimension, or orthonormal. in and out may be the same array.
template <typename T>
RYN_FFT_API void dctIIND(const T* in, T* out, const uint64_t* dims, uint64_t ndims, bool orthonormal);

// The inverse of dctIIND with the same orthonormal flag.
template <typename T>
RYN_FFT_API void idctIIND(const T* in, T* out, const uint64_t* dims, uint64_t ndims, bool orthonormal);

#define RYN_FFT_DECLARE_DCT_ND(T)                                                               \
    extern template RYN_FFT_API void dctIIND<T>(const T*, T*, const uint64_t*, uint64_t, bool); \
    extern template RYN_FFT_API void idctIIND<T>(const T*, T*, const uint64_t*, uint64_t, bool);
RYN_FFT_DECLARE_DCT_ND(float)
RYN_FFT_DECLARE_DCT_ND(double)
RYN_FFT_DECLARE_DCT_ND(std::complex<float>)
RYN_FFT_DECLARE_DCT_ND(std::complex<double>)
#undef RYN_FFT_DECLARE_DCT_ND

}  // namespace ryn_fft
