#pragma once

#include <cstdint>

namespace ryn_fft {

// Scales along one dimension (length n, stride in elements) of a column-major array of total
// elements: index 0 along the dimension is divided by sqrt(4n) when dir is -1, by sqrt(n) otherwise,
// every other index by sqrt(2n). Turns FFTW's REDFT10 into the orthonormal DCT-II (dir -1) and prepares
// REDFT01's input for the orthonormal DCT-III (dir 1). out may equal in. Requires stride, n >= 1 and
// total a multiple of stride*n. T: float, double, std::complex<float>, std::complex<double>.
template <typename T>
void apply_scaling(T* out, const T* in, uint64_t stride, uint64_t total, uint64_t n, int dir);

}  // namespace ryn_fft
