#pragma once

#include <fftw3.h>

#include <cstdint>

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
    {FFTW_REDFT00, "DCT-I", -2}, {FFTW_REDFT10, "DCT-II", 0}, {FFTW_REDFT01, "DCT-III", 0},
    {FFTW_REDFT11, "DCT-IV", 0}, {FFTW_RODFT00, "DST-I", 2},  {FFTW_RODFT10, "DST-II", 0},
    {FFTW_RODFT01, "DST-III", 0}, {FFTW_RODFT11, "DST-IV", 0},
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
        const dcstPlanKey key(n, 1, howmany, direction, in, out, inPlace,
                              static_cast<uint32_t>(ctx->getEmbedStyle()), ctx->getNumThreads() > 1);
        return findOrMakePlan(cache, key, result, [&] {
            const fftw_iodim64 dim{static_cast<ptrdiff_t>(n), 1, 1};
            const fftw_iodim64 batch{static_cast<ptrdiff_t>(howmany), static_cast<ptrdiff_t>(n),
                                     static_cast<ptrdiff_t>(n)};
            const fftw_r2r_kind* kinds = &detail::kDcstKinds[kind].fftwKind;
            return planByRule(*ctx, n, inPlace, in, n * howmany * sizeof(T), [&](void* input, uint32_t flags) {
                return fftwApi::getInstance().planThreaded(planningThreads(*ctx), 1, &dim, 1, &batch,
                                                           static_cast<T*>(input), out, kinds, flags);
            });
        });
    }
};

// The single-vector and chunk plans of one korvanDCST1D call, planned on its work buffers.
template <typename T, int kind>
class dcstPlanPair : public OwnedPlanPair<typename fftwPlanType<T>::type> {
public:
    using plan = typename fftwPlanType<T>::type;

    dcstPlanPair(const fftwContext* ctx, dcstPlanCacheInterface<T, kind>* cache, uint64_t n, uint64_t stride,
                 uint64_t howmany, int32_t direction)
        : ctx(ctx), cache(cache), n(n), stride(stride), howmany(howmany), direction(direction) {}

    const fftwContext* ctx;
    dcstPlanCacheInterface<T, kind>* cache;
    uint64_t n;
    uint64_t stride;
    uint64_t howmany;
    int32_t direction;

    uint64_t chunk() const { return ctx->getChunkSize(); }

    // Rows of n values: a whole chunk whenever a chunk plan is made on the buffers, else one.
    void dcstBufferBytes(uint64_t& inBytes, uint64_t& outBytes) const {
        const uint64_t batch = bufferVectors(chunkedCount(stride, howmany), chunk());
        inBytes = batch * n * sizeof(T);
        outBytes = inBytes;
    }

    // Serial path: the single plan only when vectors are left over after whole chunks.
    void makePlans(const alignedBufferPair& buffers) {
        planOn(static_cast<T*>(buffers.in), static_cast<T*>(buffers.out), false);
    }

    // Parallel path: on a pair borrowed from the pool; the single plan always, since a worker's
    // sub-range may end with a partial chunk.
    void makePlansWithBuffers(MultiBufferMgr& mgr) {
        const BorrowedPair pair(mgr);
        planOn(static_cast<T*>(pair.in()), static_cast<T*>(pair.out()), true);
    }

    void reset() { this->destroyPlans(); }

private:
    void planOn(T* in, T* out, bool alwaysSingle) {
        const dcstPlanEnv<T, kind> env{ctx, cache};
        const uint64_t count = chunkedCount(stride, howmany);
        OwnedPlanPair<plan>::makePlans(count, chunk(), alwaysSingle, [&](uint64_t vectors, plan& result) {
            const bool owns = env.makeDCSTPlan(n, vectors, in, out, direction, result);
            // A null plan must never reach the loop bodies.
            if (result == nullptr) throwUnplannable("korvanDCST1D", dcstKindName<kind>, n);
            return owns;
        });
    }
};

}  // namespace ryn_fft
