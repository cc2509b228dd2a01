#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/partitioner.h>

#include "fourier/fft_plan_pair.hpp"
#include "gateway/parallel_batches.hpp"
#include "gateway/thread_split.hpp"
#include "ryn_fft/fft.hpp"

namespace {

template <typename R>
inline void divideBy(R& x, R d) {
    x /= d;
}
// Each part divided on its own: no complex division.
template <typename R>
inline void divideBy(std::complex<R>& z, R d) {
    z = std::complex<R>(z.real() / d, z.imag() / d);
}

template <typename T>
struct realOf {
    using type = T;
};
template <typename R>
struct realOf<std::complex<R>> {
    using type = R;
};

// FFTW's backward transforms are unnormalised: divides count values by n, split over oneTBB workers
// for more than 8192 of them when the call may use several threads.
template <typename T>
void scaleInverseFFT(T* data, uint64_t n, uint64_t count, bool parallel) {
    using R = typename realOf<T>::type;
    const R d = static_cast<R>(n);
    constexpr uint64_t kParallelAbove = 8192;
    constexpr std::size_t kGrain = 4096;
    if (count > kParallelAbove && parallel) {
        ryn_fft::parallelForIsolated(
            tbb::blocked_range<T*>(data, data + count, kGrain),
            [d](const tbb::blocked_range<T*>& r) {
                for (T* p = r.begin(); p != r.end(); ++p) divideBy(*p, d);
            },
            tbb::auto_partitioner());
        return;
    }
    for (uint64_t i = 0; i < count; ++i) divideBy(data[i], d);
}

}  // namespace

namespace ryn_fft {

namespace {

// Arguments outside the drivers' contract, rejected before anything is read, written, planned or
// asked of the cache.
void checkBatch(const char* caller, const fftwContext& ctx, uint64_t stride, uint64_t howmany) {
    const std::string name(caller);
    if (stride == 0) throw std::runtime_error(name + ": stride must be at least 1");
    if (ctx.getChunkSize() == 0) throw std::runtime_error(name + ": the context's chunk size must be at least 1");
    if (stride > 1 && howmany % stride != 0)
        throw std::runtime_error(name + ": howmany (" + std::to_string(howmany) + ") is not a multiple of stride (" +
                                 std::to_string(stride) + "): the last slab would be partial");
}

// The drivers' own copy of the context: buffers are theirs to overwrite while planning and hold
// compact half spectra. Answers whether the batch is split over workers.
bool adjustContext(fftwContext& ctx, uint64_t n, uint64_t howmany) {
    ctx.setMayOverwrite(true);
    ctx.setEmbedStyle(fftwContext::EmbedCompact);
    return splitThreads(ctx, n, howmany);
}

// Both drivers from the test of n on: the checks, the context copy, one plan pair on the path that
// runs, and the division after the buffers and owned plans are gone.
template <typename T, int kind, bool noCopy>
void runDriver(const char* caller, fftwContext& ctx, fftPlanCache<T, kind>* cache,
               const typename fftKindTypes<T, kind>::hostIn* in, typename fftKindTypes<T, kind>::hostOut* out,
               uint64_t stride, uint64_t n, uint64_t m, uint64_t howmany, int32_t direction) {
    if (n == 0) return;
    checkBatch(caller, ctx, stride, howmany);
    const bool threaded = ctx.getNumThreads() > 1;
    const bool parallel = adjustContext(ctx, n, howmany);
    {
        FFTPlanPair<T, kind> pair(&ctx, cache, n, stride, howmany, direction);
        if constexpr (noCopy) {
            if (parallel)
                runFFTPooledNoCopy(pair, in, out, m, caller);
            else
                runFFTSerialNoCopy(pair, in, out, m, caller);
        } else {
            if (parallel)
                runFFTPooled(pair, in, out, m, caller);
            else
                runFFTSerial(pair, in, out, m, caller);
        }
    }
    if (direction == 1) scaleInverseFFT(out, n, n * howmany, threaded);
}

}  // namespace

template <typename T, int kind>
void korvanFFT1D(fftwContext ctx, fftPlanCache<T, kind>* cache, const typename fftKindTypes<T, kind>::hostIn* in,
                 typename fftKindTypes<T, kind>::hostOut* out, uint64_t stride, uint64_t n, uint64_t m,
                 uint64_t howmany, int32_t direction) {
    runDriver<T, kind, false>("korvanFFT1D", ctx, cache, in, out, stride, n, m, howmany, direction);
}

// Own path only for contiguous, aligned rows; anything else goes unchanged to korvanFFT1D (whose
// checks then apply), before even the test of n.
template <typename T, int kind>
void korvanFFT1DNoCopy(fftwContext ctx, fftPlanCache<T, kind>* cache,
                       const typename fftKindTypes<T, kind>::hostIn* in, typename fftKindTypes<T, kind>::hostOut* out,
                       uint64_t stride, uint64_t n, uint64_t m, uint64_t howmany, int32_t direction) {
    if (!isStrideOneAligned(out, stride, n, howmany)) {
        korvanFFT1D<T, kind>(ctx, cache, in, out, stride, n, m, howmany, direction);
        return;
    }
    runDriver<T, kind, true>("korvanFFT1DNoCopy", ctx, cache, in, out, 1, n, m, howmany, direction);
}

#define RYN_FFT_DEFINE_DRIVERS(T, kind)                                                                        \
    template RYN_FFT_API void korvanFFT1D<T, kind>(fftwContext, fftPlanCache<T, kind>*,                      \
                                                   const fftKindTypes<T, kind>::hostIn*,                     \
                                                   fftKindTypes<T, kind>::hostOut*, uint64_t, uint64_t,      \
                                                   uint64_t, uint64_t, int32_t);                             \
    template RYN_FFT_API void korvanFFT1DNoCopy<T, kind>(fftwContext, fftPlanCache<T, kind>*,                \
                                                         const fftKindTypes<T, kind>::hostIn*,               \
                                                         fftKindTypes<T, kind>::hostOut*, uint64_t, uint64_t, \
                                                         uint64_t, uint64_t, int32_t);

RYN_FFT_DEFINE_DRIVERS(float, 0)
RYN_FFT_DEFINE_DRIVERS(float, 1)
RYN_FFT_DEFINE_DRIVERS(float, 2)
RYN_FFT_DEFINE_DRIVERS(double, 0)
RYN_FFT_DEFINE_DRIVERS(double, 1)
RYN_FFT_DEFINE_DRIVERS(double, 2)
#undef RYN_FFT_DEFINE_DRIVERS

}  // namespace ryn_fft
