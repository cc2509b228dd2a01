#pragma once

#include <cstdint>

#include "cosine_sine/dcst_parallel.hpp"
#include "cosine_sine/dcst_plans.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"

// The two executions of korvanDCST1D: one buffer pair on the calling thread, or a pool of pairs
// shared by oneTBB's workers. Both read n, stride, howmany, the plans and the chunk size from the pair.
namespace ryn_fft {

// data[i] /= T(divisor) for i < count; split over oneTBB's workers only for more than 8192 values of
// a caller that allowed several threads.
template <typename T>
void scaleByDivision(T* data, uint64_t divisor, uint64_t count, bool threaded);

template <typename T, int kind>
void dcstSerialRange(const dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, alignedBufferPair& buffers,
                     bool complex) {
    dcstRangeDispatch<T, kind>(in, out, m, &buffers, pair.chunk(), pair.stride, pair.n, pair.howmany,
                               pair.singlePlan, pair.chunkPlan, complex);
}

template <typename T, int kind>
void dcstParallelRange(const dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, MultiBufferMgr& mgr,
                       bool complex) {
    runParallelDCST<T, kind>(in, out, m, &mgr, pair.chunk(), pair.stride, pair.n, pair.howmany, pair.singlePlan,
                             pair.chunkPlan, complex);
}

namespace detail {

// Work buffers of the pair's size held by Buffers (a buffer pair or a pool of pairs) for run.
template <typename Buffers, typename T, int kind, typename Run>
void withWorkBuffers(const dcstPlanPair<T, kind>& pair, Run&& run) {
    uint64_t inBytes = 0;
    uint64_t outBytes = 0;
    pair.dcstBufferBytes(inBytes, outBytes);
    Buffers buffers(inBytes, outBytes);
    run(buffers);
}

}  // namespace detail

template <typename T, int kind>
void dcstSerialPath(dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, bool complex) {
    detail::withWorkBuffers<alignedBufferPair>(pair, [&](alignedBufferPair& buffers) {
        pair.makePlans(buffers);
        dcstSerialRange(pair, in, out, m, buffers, complex);
    });
}

template <typename T, int kind>
void dcstParallelPath(dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, bool complex) {
    detail::withWorkBuffers<MultiBufferMgr>(pair, [&](MultiBufferMgr& mgr) {
        pair.makePlansWithBuffers(mgr);
        dcstParallelRange(pair, in, out, m, mgr, complex);
    });
}

}  // namespace ryn_fft
