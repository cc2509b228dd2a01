#pragma once

// Independent references for the DCT/DST tests: FFTW's eight r2r definitions summed directly in
// long double for short vectors, FFTW's double-precision r2r planner called directly for long ones,
// the host layout's expected output (truncation and zero padding to the transform length, real and
// interleaved complex data) and a separable N-dimensional DCT-II with its inverse.

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "reference_dft.hpp"

namespace ryn_test {

// The library's kinds 0..7 and what each is called.
inline const char* dcstKindText(int kind) {
    static const char* const names[8] = {"REDFT00", "REDFT10", "REDFT01", "REDFT11",
                                         "RODFT00", "RODFT10", "RODFT01", "RODFT11"};
    return names[kind];
}

inline fftw_r2r_kind fftwR2RKind(int kind) {
    static const fftw_r2r_kind kinds[8] = {FFTW_REDFT00, FFTW_REDFT10, FFTW_REDFT01, FFTW_REDFT11,
                                           FFTW_RODFT00, FFTW_RODFT10, FFTW_RODFT01, FFTW_RODFT11};
    return kinds[kind];
}

// FFTW's logical size N of a kind: what a call with direction 1 divides by.
inline u64 logicalSize(int kind, u64 n) {
    if (kind == 0) return 2 * n - 2;
    if (kind == 4) return 2 * n + 2;
    return 2 * n;
}

// The kind that undoes a kind up to its logical size.
inline int inverseKind(int kind) {
    static const int inverse[8] = {0, 2, 1, 3, 4, 6, 5, 7};
    return inverse[kind];
}

// cos(pi num / den) and sin(pi num / den) with num reduced exactly modulo 2 den.
inline long double cosPi(u64 num, u64 den) {
    const long double pi = 3.141592653589793238462643383279502884L;
    return std::cos(pi * static_cast<long double>(num % (2 * den)) / static_cast<long double>(den));
}
inline long double sinPi(u64 num, u64 den) {
    const long double pi = 3.141592653589793238462643383279502884L;
    return std::sin(pi * static_cast<long double>(num % (2 * den)) / static_cast<long double>(den));
}

// The n x n matrix of a kind's definition, Y = M X, row k, column j:
//   REDFT00  Y_k = X_0 + (-1)^k X_{n-1} + 2 sum_{j=1}^{n-2} X_j cos(pi j k / (n-1))
//   REDFT10  Y_k = 2 sum_j X_j cos(pi (j+1/2) k / n)
//   REDFT01  Y_k = X_0 + 2 sum_{j>=1} X_j cos(pi j (k+1/2) / n)
//   REDFT11  Y_k = 2 sum_j X_j cos(pi (j+1/2)(k+1/2) / n)
//   RODFT00  Y_k = 2 sum_j X_j sin(pi (j+1)(k+1) / (n+1))
//   RODFT10  Y_k = 2 sum_j X_j sin(pi (j+1/2)(k+1) / n)
//   RODFT01  Y_k = (-1)^k X_{n-1} + 2 sum_{j=0}^{n-2} X_j sin(pi (j+1)(k+1/2) / n)
//   RODFT11  Y_k = 2 sum_j X_j sin(pi (j+1/2)(k+1/2) / n)
class R2RMatrix {
public:
    R2RMatrix(int kind, u64 n) : n_(n), m_(n * n) {
        if (kind == 0 && n < 2) throw std::logic_error("REDFT00 needs at least two points");
        for (u64 k = 0; k < n; ++k)
            for (u64 j = 0; j < n; ++j) m_[k * n + j] = entry(kind, n, j, k);
    }

    std::vector<long double> operator()(const std::vector<long double>& x) const {
        std::vector<long double> y(n_, 0.0L);
        for (u64 k = 0; k < n_; ++k) {
            long double sum = 0;
            for (u64 j = 0; j < n_; ++j) sum += m_[k * n_ + j] * x[j];
            y[k] = sum;
        }
        return y;
    }

private:
    static long double entry(int kind, u64 n, u64 j, u64 k) {
        const long double sign = k % 2 ? -1.0L : 1.0L;
        switch (kind) {
            case 0:
                if (j == 0) return 1.0L;
                if (j == n - 1) return sign;
                return 2.0L * cosPi(j * k, n - 1);
            case 1: return 2.0L * cosPi((2 * j + 1) * k, 2 * n);
            case 2: return j == 0 ? 1.0L : 2.0L * cosPi(j * (2 * k + 1), 2 * n);
            case 3: return 2.0L * cosPi((2 * j + 1) * (2 * k + 1), 4 * n);
            case 4: return 2.0L * sinPi((j + 1) * (k + 1), n + 1);
            case 5: return 2.0L * sinPi((2 * j + 1) * (k + 1), 2 * n);
            case 6: return j == n - 1 ? sign : 2.0L * sinPi((j + 1) * (2 * k + 1), 2 * n);
            case 7: return 2.0L * sinPi((2 * j + 1) * (2 * k + 1), 4 * n);
        }
        throw std::logic_error("no such kind");
    }

    u64 n_;
    std::vector<long double> m_;
};

// FFTW's own double-precision r2r of one vector, planned afresh on copies of the data.
inline std::vector<long double> fftwR2R(int kind, const std::vector<long double>& x) {
    std::vector<double> in(x.begin(), x.end()), out(x.size());
    fftw_plan p = fftw_plan_r2r_1d(static_cast<int>(x.size()), in.data(), out.data(), fftwR2RKind(kind), FFTW_ESTIMATE);
    if (p == nullptr) throw std::runtime_error("reference r2r plan failed");
    fftw_execute(p);
    fftw_destroy_plan(p);
    return std::vector<long double>(out.begin(), out.end());
}

// One kind of length n applied to many vectors: the direct sum up to kDirectSumLimit, FFTW above.
class R2RReference {
public:
    R2RReference(int kind, u64 n) : kind_(kind), n_(n) {
        if (n <= kDirectSumLimit) matrix_.emplace_back(kind, n);
    }

    std::vector<long double> operator()(const std::vector<long double>& x) const {
        return matrix_.empty() ? fftwR2R(kind_, x) : matrix_.front()(x);
    }

    // Complex vectors: the real parts and the imaginary parts transformed on their own.
    std::vector<cld> operator()(const std::vector<cld>& x) const {
        std::vector<long double> re(x.size()), im(x.size());
        for (u64 j = 0; j < x.size(); ++j) {
            re[j] = x[j].real();
            im[j] = x[j].imag();
        }
        const auto yr = (*this)(re), yi = (*this)(im);
        std::vector<cld> y(n_);
        for (u64 k = 0; k < n_; ++k) y[k] = cld(yr[k], yi[k]);
        return y;
    }

private:
    int kind_;
    u64 n_;
    std::vector<R2RMatrix> matrix_;  // empty above the direct-sum limit
};

// The expected host output array of a DCT/DST call over the host layout: every vector's first
// min(m, n) inputs padded with zeros to n, transformed, divided by the logical size for direction 1.
// V is the real type or std::complex of it (interleaved complex data).
template <typename V>
std::vector<Wide<V>> referenceHostDCST(int kind, const V* in, const HostLayout& layout, int direction) {
    std::vector<Wide<V>> out(layout.outSize());
    if (layout.howmany == 0) return out;
    const R2RReference transform(kind, layout.n);
    const long double divisor = direction == 1 ? static_cast<long double>(logicalSize(kind, layout.n)) : 1.0L;
    for (u64 t = 0; t < layout.howmany; ++t) {
        auto y = transform(layout.readInput(in, t, layout.n));
        for (auto& v : y) v /= divisor;
        layout.writeOutput(out.data(), t, y);
    }
    return out;
}

// Separable N-dimensional DCT-II (forward) or its inverse on a column-major array (dims[0] fastest),
// in long double. Forward: FFTW's REDFT10 along every dimension, or the orthonormal DCT-II
// (Y_0 / sqrt(4n), Y_k / sqrt(2n)). Inverse: REDFT01 divided by 2n, or the orthonormal DCT-III
// (REDFT01 of X_0 / sqrt(n), X_k / sqrt(2n)).
template <typename W>
std::vector<W> referenceDctND(std::vector<W> x, const std::vector<u64>& dims, bool inverse, bool orthonormal) {
    u64 stride = 1;
    for (const u64 n : dims) {
        const R2RReference transform(inverse ? 2 : 1, n);
        const long double nn = static_cast<long double>(n);
        const long double first = inverse ? std::sqrt(nn) : std::sqrt(4.0L * nn);
        const long double other = std::sqrt(2.0L * nn);
        const u64 blocks = x.size() / (stride * n);
        std::vector<W> v(n);
        for (u64 b = 0; b < blocks; ++b)
            for (u64 c = 0; c < stride; ++c) {
                const u64 base = b * stride * n + c;
                for (u64 r = 0; r < n; ++r) v[r] = x[base + r * stride];
                if (inverse && orthonormal)
                    for (u64 r = 0; r < n; ++r) v[r] /= r == 0 ? first : other;
                v = transform(v);
                for (u64 r = 0; r < n; ++r) {
                    if (!inverse && orthonormal) v[r] /= r == 0 ? first : other;
                    if (inverse && !orthonormal) v[r] /= 2.0L * nn;
                    x[base + r * stride] = v[r];
                }
            }
        stride *= n;
    }
    return x;
}

}  // namespace ryn_test
