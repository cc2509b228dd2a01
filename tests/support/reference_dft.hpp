#pragma once

// Independent references for the Fourier tests: directly summed DFTs in long double for small
// lengths, FFTW's double-precision planners called directly for long ones, the host's strided
// layout of vectors, random data and error bounds.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace ryn_test {

using u64 = std::uint64_t;
using cld = std::complex<long double>;

template <typename V>
struct RealOf {
    using type = V;
};
template <typename R>
struct RealOf<std::complex<R>> {
    using type = R;
};
template <typename V>
constexpr bool isComplex = !std::is_same_v<typename RealOf<V>::type, V>;

// Long-double counterpart of a value type: long double or cld.
template <typename V>
using Wide = std::conditional_t<isComplex<V>, cld, long double>;

template <typename V>
Wide<V> widen(const V& v) {
    if constexpr (isComplex<V>)
        return cld(v.real(), v.imag());
    else
        return static_cast<long double>(v);
}

// Number of input values per transform of a kind (0 r2c, 1 c2r, 2 c2c) of length n.
inline u64 inputLength(int kind, u64 n) { return kind == 1 ? n / 2 + 1 : n; }

// ---------------------------------------------------------------------------------------------
// Directly summed DFTs. FFTW's convention: X[k] = sum_j x[j] e^{s 2 pi i j k / n}, where FFTW takes
// s = -1 for the sign -1 and s = +1 for every other sign.

// w[k] = e^{s 2 pi i k / n}, reduced exactly so that large products j*k lose nothing.
inline std::vector<cld> twiddles(u64 n, int sign) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double s = sign == -1 ? -1.0L : 1.0L;
    std::vector<cld> w(n);
    for (u64 k = 0; k < n; ++k) {
        const long double a = 2.0L * pi * static_cast<long double>(k) / static_cast<long double>(n);
        w[k] = cld(std::cos(a), s * std::sin(a));
    }
    return w;
}

inline std::vector<cld> dftC2C(const std::vector<cld>& x, int sign) {
    const u64 n = x.size();
    const auto w = twiddles(n, sign);
    std::vector<cld> out(n);
    for (u64 k = 0; k < n; ++k) {
        cld sum = 0;
        for (u64 j = 0; j < n; ++j) sum += x[j] * w[(j * k) % n];
        out[k] = sum;
    }
    return out;
}

// The same DFT of n = n1 * n2 values by one split into direct sums, in n (n1 + n2) steps: long double
// throughout, for lengths too long for the direct sum where FFTW must not be called. With
// j = n2 j1 + j2 and k = k1 + n1 k2, X[k] = sum_j2 w_n^(j2 k1) w_n2^(j2 k2) sum_j1 x[j] w_n1^(j1 k1).
inline std::vector<cld> dftC2CSplit(const std::vector<cld>& x, u64 n1, int sign) {
    const u64 n = x.size();
    const u64 n2 = n / n1;
    if (n1 * n2 != n) throw std::logic_error("dftC2CSplit needs n1 to divide n");
    const auto w = twiddles(n, sign);
    std::vector<cld> inner(n), line(n1);  // inner[j2 * n1 + k1]
    for (u64 j2 = 0; j2 < n2; ++j2) {
        for (u64 j1 = 0; j1 < n1; ++j1) line[j1] = x[n2 * j1 + j2];
        line = dftC2C(line, sign);
        for (u64 k1 = 0; k1 < n1; ++k1) inner[j2 * n1 + k1] = line[k1] * w[(j2 * k1) % n];
    }
    std::vector<cld> out(n);
    line.resize(n2);
    for (u64 k1 = 0; k1 < n1; ++k1) {
        for (u64 j2 = 0; j2 < n2; ++j2) line[j2] = inner[j2 * n1 + k1];
        line = dftC2C(line, sign);
        for (u64 k2 = 0; k2 < n2; ++k2) out[k1 + n1 * k2] = line[k2];
    }
    return out;
}

// The full spectrum of n values of a real vector (sign -1).
inline std::vector<cld> dftR2C(const std::vector<long double>& x) {
    return dftC2C(std::vector<cld>(x.begin(), x.end()), -1);
}

// The real backward transform of length n from the first n/2+1 values of x, as FFTW's c2r: the
// spectrum is taken as Hermitian, so the imaginary parts of x[0] and (n even) x[n/2] do not count.
inline std::vector<long double> dftC2R(const std::vector<cld>& x, u64 n) {
    if (x.size() < n / 2 + 1) throw std::logic_error("dftC2R needs n/2+1 values");
    const auto w = twiddles(n, 1);
    std::vector<long double> out(n);
    for (u64 j = 0; j < n; ++j) {
        long double sum = x[0].real();
        for (u64 k = 1; 2 * k < n; ++k) sum += 2.0L * (x[k] * w[(j * k) % n]).real();
        if (n % 2 == 0) sum += (j % 2 ? -1.0L : 1.0L) * x[n / 2].real();
        out[j] = sum;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The same transforms by FFTW in double precision, planned directly (estimate, new plans each
// call) on copies of the data; for lengths where the direct sum is too slow.

inline std::vector<cld> fftwC2C(const std::vector<cld>& x, int sign) {
    const int n = static_cast<int>(x.size());
    std::vector<std::complex<double>> in(x.begin(), x.end()), out(x.size());
    auto* i = reinterpret_cast<fftw_complex*>(in.data());
    auto* o = reinterpret_cast<fftw_complex*>(out.data());
    fftw_plan p = fftw_plan_dft_1d(n, i, o, sign == -1 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    if (p == nullptr) throw std::runtime_error("reference plan failed");
    fftw_execute(p);
    fftw_destroy_plan(p);
    return std::vector<cld>(out.begin(), out.end());
}

inline std::vector<cld> fftwR2C(const std::vector<long double>& x) {
    const u64 n = x.size();
    std::vector<double> in(x.begin(), x.end());
    std::vector<std::complex<double>> out(n / 2 + 1);
    fftw_plan p = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), reinterpret_cast<fftw_complex*>(out.data()),
                                       FFTW_ESTIMATE | FFTW_UNALIGNED);
    if (p == nullptr) throw std::runtime_error("reference plan failed");
    fftw_execute(p);
    fftw_destroy_plan(p);
    std::vector<cld> full(n);
    for (u64 k = 0; k < n; ++k) full[k] = k <= n / 2 ? cld(out[k]) : std::conj(cld(out[n - k]));
    return full;
}

inline std::vector<long double> fftwC2R(const std::vector<cld>& x, u64 n) {
    std::vector<std::complex<double>> in(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1));
    std::vector<double> out(n);
    fftw_plan p = fftw_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(in.data()), out.data(),
                                       FFTW_ESTIMATE | FFTW_UNALIGNED);
    if (p == nullptr) throw std::runtime_error("reference plan failed");
    fftw_execute(p);
    fftw_destroy_plan(p);
    return std::vector<long double>(out.begin(), out.end());
}

// Above this length the references use FFTW directly instead of the O(n^2) sum.
constexpr u64 kDirectSumLimit = 512;

// The n outputs of one transform of a kind from its input values (input length of them), in FFTW's
// terms: kind 0 is always forward and kind 1 always backward, kind 2 takes sign as FFTW does.
template <int kind>
auto unscaledTransform(const std::vector<std::conditional_t<kind == 0, long double, cld>>& x, u64 n, int sign) {
    const bool direct = n <= kDirectSumLimit;
    if constexpr (kind == 0)
        return direct ? dftR2C(x) : fftwR2C(x);
    else if constexpr (kind == 1)
        return direct ? dftC2R(x, n) : fftwC2R(x, n);
    else
        return direct ? dftC2C(x, sign) : fftwC2C(x, sign);
}

// The same for the host-layout drivers, whose direction 1 also divides by n.
template <int kind>
auto referenceTransform(const std::vector<std::conditional_t<kind == 0, long double, cld>>& x, u64 n, int direction) {
    auto out = unscaledTransform<kind>(x, n, direction);
    if (direction == 1)
        for (auto& v : out) v /= static_cast<long double>(n);
    return out;
}

// The two-dimensional DFT of m rows of n values (row r at x[r*n]), by transforms of the rows and then
// of the columns.
inline std::vector<cld> dft2D(const std::vector<cld>& x, u64 n, u64 m, int sign) {
    std::vector<cld> out(n * m), line;
    for (u64 r = 0; r < m; ++r) {
        line.assign(x.begin() + static_cast<std::ptrdiff_t>(r * n), x.begin() + static_cast<std::ptrdiff_t>(r * n + n));
        line = dftC2C(line, sign);
        std::copy(line.begin(), line.end(), out.begin() + static_cast<std::ptrdiff_t>(r * n));
    }
    line.resize(m);
    for (u64 k = 0; k < n; ++k) {
        for (u64 r = 0; r < m; ++r) line[r] = out[r * n + k];
        line = dftC2C(line, sign);
        for (u64 r = 0; r < m; ++r) out[r * n + k] = line[r];
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The host's strided layout. Vector t has slab t / stride and column t % stride; its input value j
// is at in[slab*stride*m + j*stride + column], its output value j at out[slab*stride*n + j*stride +
// column]. With stride 1 the vectors are rows of m inputs and n outputs.

struct HostLayout {
    u64 stride;
    u64 n;
    u64 m;
    u64 howmany;

    u64 inIndex(u64 t, u64 j) const { return (t / stride) * stride * m + j * stride + t % stride; }
    u64 outIndex(u64 t, u64 j) const { return (t / stride) * stride * n + j * stride + t % stride; }
    // Array sizes for whole slabs.
    u64 inSize() const { return howmany * m; }
    u64 outSize() const { return howmany * n; }

    // The input of vector t as the transform sees it: the first min(m, length) values, then zeros.
    template <typename V>
    std::vector<Wide<V>> readInput(const V* in, u64 t, u64 length) const {
        std::vector<Wide<V>> x(length, Wide<V>(0));
        for (u64 j = 0; j < length && j < m; ++j) x[j] = widen(in[inIndex(t, j)]);
        return x;
    }

    // Output vector t of a host output array.
    template <typename V>
    std::vector<V> readOutput(const V* out, u64 t) const {
        std::vector<V> y(n);
        for (u64 j = 0; j < n; ++j) y[j] = out[outIndex(t, j)];
        return y;
    }

    template <typename V, typename W>
    void writeOutput(V* out, u64 t, const std::vector<W>& y) const {
        for (u64 j = 0; j < n; ++j) out[outIndex(t, j)] = y[j];
    }
};

// The expected host output array (long double) of a host-layout call of a kind.
template <int kind, typename In>
auto referenceHostOutput(const In* in, const HostLayout& layout, int direction) {
    using Out = std::conditional_t<kind == 1, long double, cld>;
    std::vector<Out> out(layout.outSize());
    for (u64 t = 0; t < layout.howmany; ++t)
        layout.writeOutput(
            out.data(), t,
            referenceTransform<kind>(layout.readInput(in, t, inputLength(kind, layout.n)), layout.n, direction));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Random data: real values, and both parts of complex values, uniform in [-1, 1).

template <typename V>
std::vector<V> randomValues(u64 count, unsigned seed) {
    using R = typename RealOf<V>::type;
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<V> v(count);
    for (auto& x : v) {
        if constexpr (isComplex<V>) {
            const double re = dist(gen);
            x = V(static_cast<R>(re), static_cast<R>(dist(gen)));
        } else {
            x = static_cast<R>(dist(gen));
        }
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// Error bounds. An FFT of length n in precision R errs by a few eps(R)*log2(n) of the size of the
// data; the bound is taken relative to the largest reference value (at least the data's 2-norm).

template <typename R>
long double tolerance(u64 n) {
    return 16.0L * static_cast<long double>(std::numeric_limits<R>::epsilon()) *
           (1.0L + std::log2(static_cast<long double>(n < 1 ? 1 : n)));
}

// Every got[i] within tolerance<R>(n) * max|expected| of expected[i]. Squared magnitudes are
// compared, which spares a long-double hypot per value.
template <typename V, typename W>
::testing::AssertionResult closeTo(const V* got, const std::vector<W>& expected, u64 n) {
    using R = typename RealOf<V>::type;
    long double scale = 0;
    for (const auto& e : expected) scale = std::max(scale, std::norm(e));
    scale = scale == 0 ? 1 : std::sqrt(scale);
    const long double bound = tolerance<R>(n) * scale;
    long double worst = 0;
    u64 worstAt = 0;
    for (u64 i = 0; i < expected.size(); ++i) {
        long double err = std::norm(widen(got[i]) - expected[i]);
        if (std::isnan(err)) err = std::numeric_limits<long double>::infinity();
        if (err > worst) {
            worst = err;
            worstAt = i;
        }
    }
    worst = std::sqrt(worst);
    if (worst <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "largest error " << static_cast<double>(worst) << " at index " << worstAt
                                         << " (got " << widen(got[worstAt]) << ", expected " << expected[worstAt]
                                         << "), bound " << static_cast<double>(bound) << " over " << expected.size()
                                         << " values";
}

}  // namespace ryn_test
