#pragma once

// Calls of interleavedFFT1D and interleavedFFT2D on a (precision, kind) instance, and their
// references by directly summed DFTs.

#include <algorithm>
#include <complex>
#include <type_traits>
#include <vector>

#include "fft_test_util.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/context.hpp"
#include "ryn_fft/fft.hpp"

namespace ryn_test {

// Calls and references of one (precision, kind) instance.
template <typename K>
struct Interleaved {
    using T = typename K::Real;
    using In = typename K::In;
    using Out = typename K::Out;
    static constexpr int kind = K::kind;

    // Values per row on the input side: the complex side of a complex-to-real transform is n/2+1
    // values long with the compact style and n with the full one.
    static u64 inRow(const ryn_fft::fftwContext& ctx, u64 n) {
        return kind == 1 && ctx.getEmbedStyle() == ryn_fft::fftwContext::EmbedCompact ? n / 2 + 1 : n;
    }

    static void run1D(const ryn_fft::fftwContext& ctx, typename K::CacheBase* cache, In* in, Out* out, u64 n, u64 m,
                      int sign, bool planOnly) {
        ryn_fft::interleavedFFT1D<T, kind>(ctx, cache, reinterpret_cast<typename K::FftwIn*>(in),
                                           reinterpret_cast<typename K::FftwOut*>(out), n, m, sign, planOnly);
    }
    static void run2D(const ryn_fft::fftwContext& ctx, typename K::CacheBase* cache, In* in, Out* out, u64 n, u64 m,
                      int sign, bool planOnly) {
        ryn_fft::interleavedFFT2D<T, kind>(ctx, cache, reinterpret_cast<typename K::FftwIn*>(in),
                                           reinterpret_cast<typename K::FftwOut*>(out), n, m, sign, planOnly);
    }

    using Expected = std::vector<std::conditional_t<kind == 1, long double, cld>>;

    // m transforms of length n, rows `row` values apart on the input side, n apart on the output side.
    static Expected expected1D(const In* in, u64 n, u64 m, u64 row, int sign) {
        Expected all;
        for (u64 r = 0; r < m; ++r) {
            std::vector<Wide<In>> x(in + r * row, in + r * row + inputLength(kind, n));
            auto y = unscaledTransform<kind>(x, n, sign);
            all.insert(all.end(), y.begin(), y.end());
        }
        return all;
    }

    // Puts random input of a two-dimensional transform of m rows of n values into in (rows `row`
    // apart) and answers its output: the full spectrum for kind 0, and for kind 1, whose input is the
    // half spectrum of a real array, n*m times that array.
    static Expected input2D(In* in, u64 n, u64 m, u64 row, int sign, unsigned seed) {
        Expected expected;
        if constexpr (kind == 1) {
            const auto y = randomValues<T>(n * m, seed);
            const auto spectrum = dft2D(std::vector<cld>(y.begin(), y.end()), n, m, -1);
            for (u64 r = 0; r < m; ++r)
                for (u64 k = 0; k < row; ++k) {
                    const cld v = k < n ? spectrum[r * n + k] : cld(0);
                    in[r * row + k] = In(static_cast<T>(v.real()), static_cast<T>(v.imag()));
                }
            for (T v : y) expected.push_back(static_cast<long double>(v) * static_cast<long double>(n * m));
        } else {
            const auto values = randomValues<In>(row * m, seed);
            std::copy(values.begin(), values.end(), in);
            std::vector<cld> x;
            for (u64 i = 0; i < n * m; ++i) x.push_back(cld(widen(in[i])));
            expected = dft2D(x, n, m, kind == 0 ? -1 : sign);
        }
        return expected;
    }
};

}  // namespace ryn_test
