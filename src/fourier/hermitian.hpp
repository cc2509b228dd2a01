#pragma once

#include <complex>
#include <cstdint>
#include <cstring>

#include "movement/contiguous.hpp"

// Completion of real-to-complex spectra by conjugate symmetry, X[n - k] = conj(X[k]).
namespace ryn_fft {

// Values of a length-n spectrum that FFTW computes; the others are their mirrors.
constexpr uint64_t halfSpectrumLength(uint64_t n) { return n / 2 + 1; }

// dst[k - begin] = conj(src[end - k]) for begin <= k < end.
template <typename C>
void reverseConjugateCopy(C* dst, const C* src, uint64_t begin, uint64_t end) {
    if (begin >= end) return;
    buffering::contiguous::conjugate_copy(dst, src + (end - begin), end - begin);
}

// Moves count rows stored half values apart to n values apart, in place (half <= n). Rows go from
// the last to the first, so no value is overwritten before it has moved.
template <typename C>
void spreadCompactRows(C* rows, uint64_t half, uint64_t n, uint64_t count) {
    if (half == n) return;
    for (uint64_t j = count; j-- > 1;) std::memmove(rows + j * n, rows + j * half, half * sizeof(C));
}

// Each of m rows n apart: row[k] = conj(row[n - k]) for n/2+1 <= k < n.
template <typename C>
void completeHermitianRows(C* out, uint64_t n, uint64_t m) {
    const uint64_t h = halfSpectrumLength(n);
    for (uint64_t r = 0; r < m; ++r) reverseConjugateCopy(out + r * n + h, out + r * n, h, n);
}

// The spectrum of a real m x n array, rows n apart: X[r][k] = conj(X[(m - r) % m][n - k]) for
// n/2+1 <= k < n. Only the values FFTW wrote are read, so the order of rows does not matter.
template <typename C>
void completeHermitian2D(C* out, uint64_t n, uint64_t m) {
    if (m == 0) return;
    const uint64_t h = halfSpectrumLength(n);
    reverseConjugateCopy(out + h, out, h, n);
    for (uint64_t r = 1; r < m; ++r) reverseConjugateCopy(out + r * n + h, out + (m - r) * n, h, n);
}

}  // namespace ryn_fft
