#include <complex>
#include <cstdint>
#include <string>

#include "fourier/fft_plans.hpp"
#include "fourier/hermitian.hpp"
#include "gateway/checked_size.hpp"
#include "gateway/exported_call.hpp"
#include "gateway/host_call.hpp"
#include "gateway/plan_pair.hpp"
#include "ryn_fft/fft.hpp"
#include "ryn_fft/gateway.hpp"

namespace ryn_fft {

namespace {

// One plan over the caller's arrays, executed once unless planOnly; real-to-complex results are
// completed to full spectra, rows n apart in every embedding style.
template <typename T, int kind, int rank>
void interleavedFFT(const char* caller, const fftwContext& ctx, fftPlanCache<T, kind>* cache,
                    typename fftKindTypes<T, kind>::fftwIn* in, typename fftKindTypes<T, kind>::fftwOut* out,
                    uint64_t n, uint64_t m, int sign, bool planOnly) {
    if (n == 0 || m == 0) return;
    // The planner takes the arrays too, so planOnly is no exception.
    requireArrays(caller, in, out);
    // Each array holds at most n*m complex values; a plane's sizes must also fit FFTW's int.
    if ((CheckedSize(n) * m * sizeof(std::complex<T>)).overflows())
        throwSizeOverflow(caller, "n " + std::to_string(n) + ", m " + std::to_string(m));
    if (rank == 2) requireIntSizes(caller, n, m);
    // Whole arrays: the input of every row, and n*m output values, as kind 0 completes full spectra.
    const uint64_t inValues = (kind == 1 ? complexSideLength(ctx, n) : n) * m;
    requireApartOrInPlace(caller, in, inValues * sizeof(*in), out, n * m * sizeof(*out));
    // FFTW's measuring planners write what they plan on. A call that executes must transform the input
    // it was given, so it plans as without leave to overwrite (FFTW's wisdom alone, then a measuring
    // planner on a scratch input); only planOnly lends the caller's arrays when the context allows it.
    // Keys do not record the flag, so either way the call looks up and offers the same key.
    fftwContext planning = ctx;
    if (!planOnly) planning.setMayOverwrite(false);
    const fftwPlanEnv<T, kind> env(&planning, cache);
    using Plan = typename fftwPlanType<T>::type;
    OwnedPlan<Plan> owned;
    const Plan p = owned.make([&](Plan& made) {
        return rank == 1 ? env.createPlan1D(n, m, in, out, sign, made) : env.createPlan2D(n, m, in, out, sign, made);
    });
    if (p == nullptr) throwUnplannable(caller, kind, rank == 1 ? "" : "two-dimensional ", n, rank == 1 ? 0 : m);
    if (!planOnly) fftwApi::getInstance().execute(p, in, out);
    // Here rather than with the holder, so that a failed destruction reaches the caller.
    owned.reset();
    if (planOnly) return;
    if constexpr (kind == 0) {
        auto* spectrum = reinterpret_cast<std::complex<T>*>(out);
        // The plan packs compact rows n/2+1 apart.
        if (ctx.getEmbedStyle() == fftwContext::EmbedCompact) spreadCompactRows(spectrum, halfSpectrumLength(n), n, m);
        if (rank == 1)
            completeHermitianRows(spectrum, n, m);
        else
            completeHermitian2D(spectrum, n, m);
    }
}

}  // namespace

template <typename T, int kind>
void interleavedFFT1D(const fftwContext& ctx, fftPlanCache<T, kind>* cache, typename fftKindTypes<T, kind>::fftwIn* in,
                      typename fftKindTypes<T, kind>::fftwOut* out, uint64_t n, uint64_t m, int sign, bool planOnly) {
    exportedCall("interleavedFFT1D", [&](const char* caller) {
        interleavedFFT<T, kind, 1>(caller, ctx, cache, in, out, n, m, sign, planOnly);
    });
}

template <typename T, int kind>
void interleavedFFT2D(const fftwContext& ctx, fftPlanCache<T, kind>* cache, typename fftKindTypes<T, kind>::fftwIn* in,
                      typename fftKindTypes<T, kind>::fftwOut* out, uint64_t n, uint64_t m, int sign, bool planOnly) {
    exportedCall("interleavedFFT2D", [&](const char* caller) {
        interleavedFFT<T, kind, 2>(caller, ctx, cache, in, out, n, m, sign, planOnly);
    });
}

#define RYN_FFT_DEFINE_INTERLEAVED(T, kind)                                                                          \
    template RYN_FFT_API void interleavedFFT1D<T, kind>(                                                             \
        const fftwContext&, fftPlanCache<T, kind>*, fftKindTypes<T, kind>::fftwIn*, fftKindTypes<T, kind>::fftwOut*, \
        uint64_t, uint64_t, int, bool);                                                                              \
    template RYN_FFT_API void interleavedFFT2D<T, kind>(                                                             \
        const fftwContext&, fftPlanCache<T, kind>*, fftKindTypes<T, kind>::fftwIn*, fftKindTypes<T, kind>::fftwOut*, \
        uint64_t, uint64_t, int, bool);

RYN_FFT_DEFINE_INTERLEAVED(float, 0)
RYN_FFT_DEFINE_INTERLEAVED(float, 1)
RYN_FFT_DEFINE_INTERLEAVED(float, 2)
RYN_FFT_DEFINE_INTERLEAVED(double, 0)
RYN_FFT_DEFINE_INTERLEAVED(double, 1)
RYN_FFT_DEFINE_INTERLEAVED(double, 2)
#undef RYN_FFT_DEFINE_INTERLEAVED

}  // namespace ryn_fft
