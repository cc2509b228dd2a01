#pragma once

#include <cstdint>

namespace ryn_fft {

// One dimension (length n, stride in elements) of dctIIND (dir -1) or idctIIND (dir 1) over a
// column-major array of total elements: REDFT10, or REDFT01 divided by 2n, with the orthonormal scaling
// after the forward transform or before the inverse one. src is read only; out may equal src.
template <typename T>
void dctIIAlongDim(const T* src, T* out, uint64_t total, uint64_t stride, uint64_t n, int dir, bool orthonormal);

}  // namespace ryn_fft
