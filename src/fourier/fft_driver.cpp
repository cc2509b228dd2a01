#include <complex>
#include <cstdint>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/partitioner.h>

#include "fourier/fft_plan_pair.hpp"
#include "gateway/exported_call.hpp"
#include "gateway/host_call.hpp"
#include "gateway/parallel_batches.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"
#include "movement/element_ops.hpp"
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

// FFTW's backward transforms are unnormalised: divides count values by n, split over oneTBB workers
// for more than 8192 of them when the call may use several threads.
template <typename T>
void scaleInverseFFT(T* data, uint64_t n, uint64_t count, bool parallel) {
    using R = ryn_fft::real_type_t<T>;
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

// The four paths of the drivers: one buffer pair on the calling thread, a pool of pairs about one per
// busy worker, and their no-copy forms, whose input buffers sit beside the host's output array.
template <typename T, int kind>
void runFFTSerial(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                  typename fftKindTypes<T, kind>::hostOut* out, uint64_t m, const char* caller = "korvanFFT1D") {
    pair.template planAndRun<alignedBufferPair>(in, out, m, caller);
}

template <typename T, int kind>
void runFFTPooled(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                  typename fftKindTypes<T, kind>::hostOut* out, uint64_t m, const char* caller = "korvanFFT1D") {
    pair.template planAndRun<MultiBufferMgr>(in, out, m, caller);
}

template <typename T, int kind>
void runFFTSerialNoCopy(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                        typename fftKindTypes<T, kind>::hostOut* out, uint64_t m,
                        const char* caller = "korvanFFT1DNoCopy") {
    pair.template planAndRun<alignedBuffer>(in, out, m, caller);
}

template <typename T, int kind>
void runFFTPooledNoCopy(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                        typename fftKindTypes<T, kind>::hostOut* out, uint64_t m,
                        const char* caller = "korvanFFT1DNoCopy") {
    pair.template planAndRun<MultipleInputOnlyBufferMgr>(in, out, m, caller);
}

namespace {

// Address and stride part of the no-copy test: contiguous rows and a 16-byte aligned output.
template <typename V>
bool isStrideOneAligned(const V* out, uint64_t stride) {
    return stride == 1 && reinterpret_cast<uintptr_t>(out) % 16 == 0;
}

// True when plans may write straight into out: every row contiguous and 16-byte aligned, as are the
// buffers the plans are made on.
template <typename V>
bool isStrideOneAligned(const V* out, uint64_t stride, uint64_t n, uint64_t howmany) {
    return isStrideOneAligned(out, stride) && (howmany <= 1 || (n * sizeof(V)) % 16 == 0);
}

// Both drivers from the checks on: an empty batch's return, the context copy, one plan pair on the
// path that runs, and the division after the buffers and owned plans are gone.
template <typename T, int kind, bool noCopy>
void runDriver(const char* caller, fftwContext& ctx, fftPlanCache<T, kind>* cache,
               const typename fftKindTypes<T, kind>::hostIn* in, typename fftKindTypes<T, kind>::hostOut* out,
               uint64_t stride, uint64_t n, uint64_t m, uint64_t howmany, int32_t direction) {
    using Types = fftKindTypes<T, kind>;
    if (!checkHostBatch(caller, ctx,
                        {in, out, stride, n, m, howmany, inputRowLength<kind>(n), sizeof(typename Types::hostIn),
                         sizeof(typename Types::hostOut), kind == 2}))
        return;
    const bool threaded = ctx.getNumThreads() > 1;
    const bool parallel = prepareHostContext(ctx, n, howmany);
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
        // Here rather than with the pair, so that a failed destruction reaches the caller.
        pair.destroyPlans();
    }
    if (direction == 1) scaleInverseFFT(out, n, n * howmany, threaded);
}

}  // namespace

template <typename T, int kind>
void korvanFFT1D(fftwContext ctx, fftPlanCache<T, kind>* cache, const typename fftKindTypes<T, kind>::hostIn* in,
                 typename fftKindTypes<T, kind>::hostOut* out, uint64_t stride, uint64_t n, uint64_t m,
                 uint64_t howmany, int32_t direction) {
    exportedCall("korvanFFT1D", [&](const char* caller) {
        runDriver<T, kind, false>(caller, ctx, cache, in, out, stride, n, m, howmany, direction);
    });
}

// Own path only for contiguous, aligned rows; anything else goes unchanged to the copying path (whose
// checks then apply, reported under this function's name), before even the test of an empty batch. So
// does a call in place whose plans may be measured: the planner would write into out, the host's
// unread input. (The chunks of the own path write only rows they have already read.)
template <typename T, int kind>
void korvanFFT1DNoCopy(fftwContext ctx, fftPlanCache<T, kind>* cache, const typename fftKindTypes<T, kind>::hostIn* in,
                       typename fftKindTypes<T, kind>::hostOut* out, uint64_t stride, uint64_t n, uint64_t m,
                       uint64_t howmany, int32_t direction) {
    exportedCall("korvanFFT1DNoCopy", [&](const char* caller) {
        const bool inPlace = static_cast<const void*>(in) == static_cast<const void*>(out);
        if (!isStrideOneAligned(out, stride, n, howmany) || (inPlace && planningMayWrite(ctx, n))) {
            runDriver<T, kind, false>(caller, ctx, cache, in, out, stride, n, m, howmany, direction);
            return;
        }
        runDriver<T, kind, true>(caller, ctx, cache, in, out, 1, n, m, howmany, direction);
    });
}

#define RYN_FFT_DEFINE_DRIVERS(T, kind)                                                                             \
    template RYN_FFT_API void korvanFFT1D<T, kind>(                                                                 \
        fftwContext, fftPlanCache<T, kind>*, const fftKindTypes<T, kind>::hostIn*, fftKindTypes<T, kind>::hostOut*, \
        uint64_t, uint64_t, uint64_t, uint64_t, int32_t);                                                           \
    template RYN_FFT_API void korvanFFT1DNoCopy<T, kind>(                                                           \
        fftwContext, fftPlanCache<T, kind>*, const fftKindTypes<T, kind>::hostIn*, fftKindTypes<T, kind>::hostOut*, \
        uint64_t, uint64_t, uint64_t, uint64_t, int32_t);

RYN_FFT_DEFINE_DRIVERS(float, 0)
RYN_FFT_DEFINE_DRIVERS(float, 1)
RYN_FFT_DEFINE_DRIVERS(float, 2)
RYN_FFT_DEFINE_DRIVERS(double, 0)
RYN_FFT_DEFINE_DRIVERS(double, 1)
RYN_FFT_DEFINE_DRIVERS(double, 2)
#undef RYN_FFT_DEFINE_DRIVERS

}  // namespace ryn_fft
