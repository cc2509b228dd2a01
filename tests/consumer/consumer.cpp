// A host program built against an installed ryn_fft: the full spectra of a real column-major
// 6 x 20 x 3 array along its second dimension, checked against DFTs summed directly.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <ryn_fft/ryn_fft.hpp>

int main() {
    const uint64_t nx = 6, ny = 20, nz = 3;
    std::vector<double> in(nx * ny * nz);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.7 * static_cast<double>(i)) + 0.25;
    std::vector<std::complex<double>> out(in.size());

    // Two oneTBB workers may share the batch; no plan cache.
    const ryn_fft::fftwContext ctx(2, FFTW_ESTIMATE, ryn_fft::fftwContext::EmbedCompact, false);
    ryn_fft::korvanFFT1D<double, 0>(ctx, nullptr, in.data(), out.data(), nx, ny, ny, nx * nz, -1);

    const long double pi = std::acos(-1.0L);
    double worst = 0;
    for (uint64_t z = 0; z < nz; ++z)
        for (uint64_t x = 0; x < nx; ++x)
            for (uint64_t k = 0; k < ny; ++k) {
                std::complex<long double> sum = 0;
                for (uint64_t j = 0; j < ny; ++j) {
                    const long double angle = -2 * pi * static_cast<long double>(j * k % ny) / ny;
                    sum += static_cast<long double>(in[(z * ny + j) * nx + x]) *
                           std::complex<long double>(std::cos(angle), std::sin(angle));
                }
                const std::complex<double> expected(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
                worst = std::max(worst, std::abs(out[(z * ny + k) * nx + x] - expected));
            }
    std::printf("largest error against the direct DFT: %.3g\n", worst);
    return worst < 1e-12 ? 0 : 1;
}
