#pragma once

#include <cstdint>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/partitioner.h>

#include "cosine_sine/dcst_loop_bodies.hpp"
#include "gateway/parallel_batches.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_fft {

// One sub-range of a split batch: runs Loop on it, its nested loops isolated, with a buffer pair
// borrowed from the call's pool.
template <typename T, int kind, typename Loop>
struct ParDCSTBody {
    using plan = typename fftwPlanType<T>::type;

    ParDCSTBody(const T* in, T* out, uint64_t stride, uint64_t n, uint64_t m, plan singlePlan, plan chunkPlan,
                MultiBufferMgr* mgr, uint64_t batch, bool complex)
        : in(in), out(out), stride(stride), n(n), m(m), singlePlan(singlePlan), chunkPlan(chunkPlan), mgr(mgr),
          batch(batch), complex(complex) {}

    void operator()(const tbb::blocked_range<uint64_t>& r) const {
        withBorrowedPair(*mgr, [&](void* bufIn, void* bufOut) {
            Loop()(in, out, stride, n, m, singlePlan, chunkPlan, static_cast<T*>(bufIn), static_cast<T*>(bufOut),
                   r.begin(), r.end(), batch, complex);
        });
    }

    const T* in;
    T* out;
    uint64_t stride;
    uint64_t n;
    uint64_t m;
    plan singlePlan;
    plan chunkPlan;
    MultiBufferMgr* mgr;
    uint64_t batch;
    bool complex;
};

// Splits the vectors [0, howmany) over oneTBB's workers; the simple partitioner hands no body more
// than the grain, so each borrowed pair serves a bounded amount of work.
template <typename T, int kind>
void runParallelDCST(const T* in, T* out, uint64_t m, MultiBufferMgr* mgr, uint64_t chunk, uint64_t stride,
                     uint64_t n, uint64_t howmany, typename fftwPlanType<T>::type singlePlan,
                     typename fftwPlanType<T>::type chunkPlan, bool complex) {
    if (stride == 1)
        parallelForBatch(howmany, stride, chunk,
                         ParDCSTBody<T, kind, DCSTLoopBody_StrideOne<T, kind>>(in, out, 1, n, m, singlePlan,
                                                                                  chunkPlan, mgr, chunk, complex));
    else
        parallelForBatch(howmany, stride, chunk,
                         ParDCSTBody<T, kind, DCSTLoopBody<T, kind>>(in, out, stride, n, m, singlePlan,
                                                                         chunkPlan, mgr, chunk, complex));
}

// The serial twin of runParallelDCST: all vectors on the calling thread with one buffer pair.
template <typename T, int kind>
void dcstRangeDispatch(const T* in, T* out, uint64_t m, alignedBufferPair* buffers, uint64_t chunk, uint64_t stride,
                       uint64_t n, uint64_t howmany, typename fftwPlanType<T>::type singlePlan,
                       typename fftwPlanType<T>::type chunkPlan, bool complex) {
    T* bufIn = static_cast<T*>(buffers->in);
    T* bufOut = static_cast<T*>(buffers->out);
    if (stride == 1)
        DCSTLoopBody_StrideOne<T, kind>()(in, out, 1, n, m, singlePlan, chunkPlan, bufIn, bufOut, 0, howmany, chunk,
                                          complex);
    else
        DCSTLoopBody<T, kind>()(in, out, stride, n, m, singlePlan, chunkPlan, bufIn, bufOut, 0, howmany, chunk,
                                complex);
}

}  // namespace ryn_fft
