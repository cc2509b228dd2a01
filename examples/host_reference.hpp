#pragma once

// What a host checks the library's results against: transforms summed directly in long double, one
// vector at a time, and the host layout's addressing of a vector.

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace ryn_host {

using LongComplex = std::complex<long double>;

// Values uniform in [-1, 1): T real, or std::complex of it (both parts drawn).
template <typename T>
void fillRandom(T* data, std::size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<T>(dist(gen));
}
template <typename T>
void fillRandom(std::complex<T>* data, std::size_t count, uint32_t seed) {
    fillRandom(reinterpret_cast<T*>(data), 2 * count, seed);
}

// Vector t of a host array in the library's layout: slab t / stride, column t % stride, its element j
// at slab * stride * len + j * stride + column.
template <typename E>
std::vector<E> gatherVector(const E* base, uint64_t stride, uint64_t len, uint64_t t) {
    const uint64_t first = (t / stride) * stride * len + t % stride;
    std::vector<E> v(len);
    for (uint64_t j = 0; j < len; ++j) v[j] = base[first + j * stride];
    return v;
}

// The bins 0 to count - 1, a whole spectrum's or its first values.
inline std::vector<uint64_t> firstBins(std::size_t count) {
    std::vector<uint64_t> bins(count);
    for (std::size_t k = 0; k < count; ++k) bins[k] = k;
    return bins;
}

// X_k = sum_j x_j exp(sign 2 pi i j k / n) at the bins k < n asked, in their order, with the exact
// angle index j k mod n. A few bins of a long vector cost n each, where its whole spectrum costs n^2.
template <typename E>
std::vector<LongComplex> directDftAt(const std::vector<E>& x, int sign, const std::vector<uint64_t>& bins) {
    const std::size_t n = x.size();
    const long double pi = std::acos(-1.0L);
    std::vector<LongComplex> twiddle(n);
    for (std::size_t i = 0; i < n; ++i) twiddle[i] = std::polar(1.0L, sign * 2 * pi * static_cast<long double>(i) / n);
    std::vector<LongComplex> y(bins.size());
    for (std::size_t b = 0; b < bins.size(); ++b) {
        const std::size_t k = bins[b];
        LongComplex sum = 0;
        std::size_t index = 0;
        for (std::size_t j = 0; j < n; ++j) {
            sum += LongComplex(x[j]) * twiddle[index];
            index += k;
            if (index >= n) index -= n;
        }
        y[b] = sum;
    }
    return y;
}

// The whole spectrum, X_0 to X_{n-1}.
template <typename E>
std::vector<LongComplex> directDft(const std::vector<E>& x, int sign) {
    return directDftAt(x, sign, firstBins(x.size()));
}

// FFTW's unnormalised r2r definitions of the kinds a host here uses: REDFT10 (DCT-II), REDFT01
// (DCT-III) and RODFT11 (DST-IV). Angles are taken from a table by their exact integer index.
template <typename T>
std::vector<long double> directR2r(fftw_r2r_kind kind, const std::vector<T>& x) {
    const std::size_t n = x.size();
    const long double pi = std::acos(-1.0L);
    std::vector<long double> y(n, 0.0L);
    if (kind == FFTW_REDFT10 || kind == FFTW_REDFT01) {
        // cos(pi i / 2n) for i < 4n.
        std::vector<long double> table(4 * n);
        for (std::size_t i = 0; i < 4 * n; ++i) table[i] = std::cos(pi * static_cast<long double>(i) / (2 * n));
        for (std::size_t k = 0; k < n; ++k) {
            long double sum = 0;
            for (std::size_t j = 0; j < n; ++j) {
                if (kind == FFTW_REDFT10)
                    sum += 2 * x[j] * table[(k * (2 * j + 1)) % (4 * n)];
                else
                    sum += (j == 0 ? 1 : 2) * x[j] * table[(j * (2 * k + 1)) % (4 * n)];
            }
            y[k] = sum;
        }
    } else if (kind == FFTW_RODFT11) {
        // sin(pi i / 4n) for i < 8n.
        std::vector<long double> table(8 * n);
        for (std::size_t i = 0; i < 8 * n; ++i) table[i] = std::sin(pi * static_cast<long double>(i) / (4 * n));
        for (std::size_t k = 0; k < n; ++k) {
            long double sum = 0;
            for (std::size_t j = 0; j < n; ++j) sum += 2 * x[j] * table[((2 * j + 1) * (2 * k + 1)) % (8 * n)];
            y[k] = sum;
        }
    } else {
        throw std::invalid_argument("directR2r: kind not summed here");
    }
    return y;
}

// Coefficient (k[0], k[1], k[2]) of the orthonormal 3-D DCT-II of a column-major array (dims[0]
// fastest): the product over dimensions of sqrt((k == 0 ? 1 : 2) / n) cos(pi k (2i + 1) / 2n), summed.
template <typename T>
long double orthonormalDct3(const T* x, const uint64_t dims[3], const uint64_t k[3]) {
    const long double pi = std::acos(-1.0L);
    std::vector<long double> basis[3];
    for (int d = 0; d < 3; ++d) {
        const long double n = static_cast<long double>(dims[d]);
        const long double scale = std::sqrt((k[d] == 0 ? 1.0L : 2.0L) / n);
        basis[d].resize(dims[d]);
        for (uint64_t i = 0; i < dims[d]; ++i)
            basis[d][i] = scale * std::cos(pi * static_cast<long double>(k[d] * (2 * i + 1)) / (2 * n));
    }
    long double sum = 0;
    for (uint64_t i2 = 0; i2 < dims[2]; ++i2)
        for (uint64_t i1 = 0; i1 < dims[1]; ++i1) {
            const T* row = x + (i2 * dims[1] + i1) * dims[0];
            long double rowSum = 0;
            for (uint64_t i0 = 0; i0 < dims[0]; ++i0) rowSum += row[i0] * basis[0][i0];
            sum += rowSum * basis[1][i1] * basis[2][i2];
        }
    return sum;
}

// Largest |a_k - b_k| over the first count values.
template <typename A, typename B>
double largestDifference(const A& a, const B& b, std::size_t count) {
    long double worst = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const long double d = std::abs(static_cast<LongComplex>(a[k]) - static_cast<LongComplex>(b[k]));
        if (d > worst) worst = d;
    }
    return static_cast<double>(worst);
}

}  // namespace ryn_host
