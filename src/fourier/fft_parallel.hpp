#pragma once

#include <cstdint>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/partitioner.h>

#include "fourier/fft_loop_bodies.hpp"
#include "gateway/parallel_batches.hpp"
#include "movement/buffer_pool.hpp"
#include "ryn_fft/fft.hpp"

namespace ryn_fft {

// One sub-range of a batch split over oneTBB workers: borrows a buffer pair from the call's pool for
// the duration of the loop body, whose nested loops run isolated. Copies share the pool and the plans
// and own nothing.
template <typename T, int kind, typename Loop>
struct ParFFTBody {
    using In = typename fftKindTypes<T, kind>::hostIn;
    using Out = typename fftKindTypes<T, kind>::hostOut;
    using plan = typename fftwPlanType<T>::type;

    const In* in;
    Out* out;
    uint64_t stride;
    uint64_t n;
    uint64_t m;
    plan singlePlan;
    plan chunkPlan;
    MultiBufferMgr* mgr;
    uint64_t chunk;

    void operator()(const tbb::blocked_range<uint64_t>& range) const {
        withBorrowedPair(*mgr, [&](void* bufIn, void* bufOut) {
            Loop()(in, out, stride, n, m, singlePlan, chunkPlan, static_cast<In*>(bufIn), static_cast<Out*>(bufOut),
                   range.begin(), range.end(), chunk);
        });
    }
};

// Transforms vectors [0, howmany) split over oneTBB workers; the plans were made beforehand on a pair
// of mgr's pool. Returns when every vector is done, or throws what a body threw.
template <typename T, int kind>
void runParallelFFT(const typename fftKindTypes<T, kind>::hostIn* in, typename fftKindTypes<T, kind>::hostOut* out,
                    uint64_t m, MultiBufferMgr* mgr, uint64_t chunk, uint64_t stride, uint64_t n, uint64_t howmany,
                    typename fftwPlanType<T>::type singlePlan, typename fftwPlanType<T>::type chunkPlan) {
    if (stride == 1)
        parallelForBatch(howmany, stride, chunk,
                         ParFFTBody<T, kind, FFTLoopBody_StrideOne<T, kind>>{in, out, stride, n, m, singlePlan,
                                                                            chunkPlan, mgr, chunk});
    else
        parallelForBatch(howmany, stride, chunk,
                         ParFFTBody<T, kind, FFTLoopBody<T, kind>>{in, out, stride, n, m, singlePlan, chunkPlan,
                                                                  mgr, chunk});
}

}  // namespace ryn_fft
