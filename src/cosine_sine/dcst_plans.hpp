#pragma once

#include <fftw3.h>

#include <cstdint>

#include "cosine_sine/dcst_loop_bodies.hpp"
#include "gateway/batch_engine.hpp"
#include "gateway/errors.hpp"
#include "gateway/plan_pair.hpp"
#include "gateway/planning_rule.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"
#include "ryn_fft/context.hpp"
#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_fft {

namespace detail {

struct dcstKindInfo {
    fftw_r2r_kind fftwKind;
    const char* name;
    int64_t divisorOffset;  // FFTW's logical size is 2n + divisorOffset
};

constexpr dcstKindInfo kDcstKinds[8] = {
    {FFTW_REDFT00, "DCT-I", -2}, {FFTW_REDFT10, "DCT-II", 0}, {FFTW_REDFT01, "DCT-III", 0}, {FFTW_REDFT11, "DCT-IV", 0},
    {FFTW_RODFT00, "DST-I", 2},  {FFTW_RODFT10, "DST-II", 0}, {FFTW_RODFT01, "DST-III", 0}, {FFTW_RODFT11, "DST-IV", 0},
};

}  // namespace detail

// The FFTW r2r kind of a library kind 0..7 (DCT-I..IV, DST-I..IV).
template <int kind>
constexpr fftw_r2r_kind dcstKindOf = detail::kDcstKinds[kind].fftwKind;

template <int kind>
constexpr const char* dcstKindName = detail::kDcstKinds[kind].name;

// FFTW's logical size of a transform of length n: what direction 1 divides by.
template <int kind>
constexpr uint64_t dcstDivisor(uint64_t n) {
    return 2 * n + static_cast<uint64_t>(detail::kDcstKinds[kind].divisorOffset);
}

// What the plan builder needs: the call's context and the host's cache (may be null).
template <typename T, int kind>
struct dcstPlanEnv {
    using plan = typename fftwPlanType<T>::type;

    const fftwContext* ctx;
    dcstPlanCacheInterface<T, kind>* cache;

    // Finds or makes the plan of howmany contiguous vectors of length n from in to out (vector k at
    // k*n in both). Answers true when the caller owns what it finds in result, which is null when
    // FFTW cannot plan the shape.
    bool makeDCSTPlan(uint64_t n, uint64_t howmany, T* in, T* out, int32_t direction, plan& result) const {
        const bool inPlace = in == out;
        const dcstPlanKey key(n, 1, howmany, direction, in, out, inPlace, static_cast<uint32_t>(ctx->getEmbedStyle()),
                              ctx->getNumThreads() > 1);
        return findOrMakePlan(cache, key, result, [&] {
            const fftw_iodim64 dim{static_cast<ptrdiff_t>(n), 1, 1};
            const fftw_iodim64 batch{static_cast<ptrdiff_t>(howmany), static_cast<ptrdiff_t>(n),
                                     static_cast<ptrdiff_t>(n)};
            const fftw_r2r_kind* kinds = &detail::kDcstKinds[kind].fftwKind;
            const uint64_t bytes = n * howmany * sizeof(T);
            return planByRule(*ctx, n, in, bytes, out, bytes, [&](T* input, T* output, uint32_t flags) {
                return fftwApi::getInstance().planThreaded(planningThreads(*ctx), 1, &dim, 1, &batch, input, output,
                                                           kinds, flags);
            });
        });
    }
};

// What the batch engine needs of the DCTs/DSTs of one precision and kind: real rows of n values on
// both sides, the loop bodies and the plan maker, which refuses a shape FFTW cannot plan at once.
template <typename T, int kind>
struct dcstFamily {
    using In = T;
    using Out = T;
    using Plan = typename fftwPlanType<T>::type;
    using Cache = dcstPlanCacheInterface<T, kind>;
    using Arrays = DcstArrays<T>;
    using StrideOne = DCSTLoopBody_StrideOne<T, kind>;
    using Strided = DCSTLoopBody<T, kind>;

    static constexpr uint64_t inputRowLength(uint64_t n) { return n; }
    static constexpr uint64_t outputRowLength(uint64_t n) { return n; }

    template <typename Pair>
    static bool makePlan(const Pair& pair, uint64_t vectors, TypedPair<T, T> buffers, Plan& result) {
        const dcstPlanEnv<T, kind> env{pair.ctx, pair.cache};
        const bool owns = env.makeDCSTPlan(pair.n, vectors, buffers.in, buffers.out, pair.direction, result);
        // A null plan must never reach the loop bodies.
        if (result == nullptr) throwUnplannable("korvanDCST1D", dcstKindName<kind>, pair.n);
        return owns;
    }
};

// One sub-range of a split batch; Loop is DCSTLoopBody or DCSTLoopBody_StrideOne.
template <typename T, int kind, typename Loop>
using ParDCSTBody = ParBatchBody<dcstFamily<T, kind>, Loop>;

// Splits the vectors of shape over oneTBB's workers; the simple partitioner hands no body more than
// the grain, so each borrowed pair serves a bounded amount of work.
template <typename T, int kind>
void runParallelDCST(const DcstArrays<T>& arrays, const BatchShape& shape,
                     const BatchPlans<typename fftwPlanType<T>::type>& plans, MultiBufferMgr* mgr) {
    BatchEngine<dcstFamily<T, kind>>::runPooled(arrays, shape, plans, *mgr);
}

// The serial twin of runParallelDCST: all vectors on the calling thread with one buffer pair.
template <typename T, int kind>
void dcstRangeDispatch(const DcstArrays<T>& arrays, const BatchShape& shape,
                       const BatchPlans<typename fftwPlanType<T>::type>& plans, alignedBufferPair* buffers) {
    BatchEngine<dcstFamily<T, kind>>::runSerial(arrays, shape, plans, buffers->typed<T, T>());
}

// The single-vector and chunk plans of one korvanDCST1D call, planned on its work buffers.
template <typename T, int kind>
class dcstPlanPair : public BatchPlanPair<dcstFamily<T, kind>> {
public:
    using Base = BatchPlanPair<dcstFamily<T, kind>>;
    using plan = typename Base::plan;

    using Base::Base;

    // Rows of n values: a whole chunk whenever a chunk plan is made on the buffers, else one.
    void dcstBufferBytes(uint64_t& inBytes, uint64_t& outBytes) const { this->workBufferBytes(inBytes, outBytes); }

    // Serial path: the single plan only when vectors are left over after whole chunks.
    void makePlans(const alignedBufferPair& buffers) { this->planOn(buffers.typed<T, T>(), false); }

    // Parallel path: on a pair borrowed from the pool; the single plan always, since a worker's
    // sub-range may end with a partial chunk.
    void makePlansWithBuffers(MultiBufferMgr& mgr) { this->planOnPool(mgr); }

    void reset() { this->destroyPlans(); }
};

}  // namespace ryn_fft
