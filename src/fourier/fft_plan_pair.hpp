#pragma once

#include <cstdint>
#include <type_traits>

#include "fourier/fft_loop_bodies.hpp"
#include "fourier/fft_parallel.hpp"
#include "fourier/fft_plans.hpp"
#include "gateway/plan_pair.hpp"
#include "gateway/thread_split.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"
#include "ryn_fft/context.hpp"
#include "ryn_fft/fft.hpp"

namespace ryn_fft {

// Runs the loop body of the stride over vectors [0, howmany) on the calling thread, on the two
// buffers of a holder (alignedBufferPair, or alignedBuffer whose output is the host's array).
template <typename T, int kind, typename Buffers>
void runSerialFFT(const typename fftKindTypes<T, kind>::hostIn* in, typename fftKindTypes<T, kind>::hostOut* out,
                  uint64_t m, const Buffers& buffers, uint64_t chunk, uint64_t stride, uint64_t n, uint64_t howmany,
                  typename fftwPlanType<T>::type singlePlan, typename fftwPlanType<T>::type chunkPlan) {
    using In = typename fftKindTypes<T, kind>::hostIn;
    using Out = typename fftKindTypes<T, kind>::hostOut;
    auto* bufIn = static_cast<In*>(buffers.in);
    auto* bufOut = static_cast<Out*>(buffers.out);
    if (stride == 1)
        FFTLoopBody_StrideOne<T, kind>()(in, out, stride, n, m, singlePlan, chunkPlan, bufIn, bufOut, 0, howmany,
                                         chunk);
    else
        FFTLoopBody<T, kind>()(in, out, stride, n, m, singlePlan, chunkPlan, bufIn, bufOut, 0, howmany, chunk);
}

// The two plans of one host-layout call, a plan for one vector and one for a chunk of vectors, both
// made on one pair of 16-byte aligned buffers so that their keys carry zero address residues.
template <typename T, int kind>
struct FFTPlanPair : OwnedPlanPair<typename fftwPlanType<T>::type> {
    using In = typename fftKindTypes<T, kind>::hostIn;
    using Out = typename fftKindTypes<T, kind>::hostOut;
    using plan = typename fftwPlanType<T>::type;

    fftwContext* ctx;
    fftPlanCache<T, kind>* cache;
    uint64_t n;
    uint64_t stride;
    uint64_t howmany;
    int32_t direction;

    FFTPlanPair(fftwContext* ctx, fftPlanCache<T, kind>* cache, uint64_t n, uint64_t stride, uint64_t howmany,
                int32_t direction)
        : ctx(ctx), cache(cache), n(n), stride(stride), howmany(howmany), direction(direction) {}

    // Work buffers hold a chunk of compact transforms when a chunk plan is made on them, else one.
    void bufferSizes(uint64_t& inBytes, uint64_t& outBytes) const {
        const uint64_t batch = bufferVectors(chunkedCount(stride, howmany), ctx->getChunkSize());
        inBytes = batch * inputRowLength<kind>(n) * sizeof(In);
        outBytes = batch * outputRowLength<kind>(n) * sizeof(Out);
    }

    // Serial planning on a holder's two buffers: the single plan only when a chunked count leaves
    // vectors over.
    template <typename Buffers>
    void createPlans(const Buffers& buffers) {
        makeOn(buffers.in, buffers.out, false);
    }

    // Planning on a pair borrowed from the pool: the single plan always, since a worker's sub-range can
    // end anywhere.
    void createPlansWithPool(MultiBufferMgr* mgr) {
        BorrowedPair pair(*mgr);
        makeOn(pair.in(), pair.out(), true);
    }
    void createPlansWithPool(MultiBufferMgr& mgr) { createPlansWithPool(&mgr); }

    // A plan that FFTW could not make is null yet owned; it must never be executed.
    void requirePlans(const char* caller) const {
        if ((this->ownsSinglePlan && this->singlePlan == nullptr) || (this->ownsChunkPlan && this->chunkPlan == nullptr))
            throwUnplannable(caller, kind, "", n);
    }

    template <typename Buffers>
    void runSerial(const In* in, Out* out, uint64_t m, const Buffers& buffers) const {
        runSerialFFT<T, kind>(in, out, m, buffers, ctx->getChunkSize(), stride, n, howmany, this->singlePlan,
                              this->chunkPlan);
    }

    void runParallel(const In* in, Out* out, uint64_t m, MultiBufferMgr* mgr) const {
        runParallelFFT<T, kind>(in, out, m, mgr, ctx->getChunkSize(), stride, n, howmany, this->singlePlan,
                                this->chunkPlan);
    }

    // Plans on a holder's buffers, refuses null plans, runs serially.
    template <typename Buffers>
    void planAndRunSerial(const In* in, Out* out, uint64_t m, const Buffers& buffers, const char* caller) {
        createPlans(buffers);
        requirePlans(caller);
        runSerial(in, out, m, buffers);
    }

    // Plans on a pair of the pool, refuses null plans, runs split over workers.
    void planAndRunPooled(const In* in, Out* out, uint64_t m, MultiBufferMgr& mgr, const char* caller) {
        createPlansWithPool(&mgr);
        requirePlans(caller);
        runParallel(in, out, m, &mgr);
    }

private:
    void makeOn(void* bufIn, void* bufOut, bool alwaysSingle) {
        const fftwPlanEnv<T, kind> env(ctx, cache);
        auto* planIn = fftwArray(static_cast<In*>(bufIn));
        auto* planOut = fftwArray(static_cast<Out*>(bufOut));
        this->makePlans(chunkedCount(stride, howmany), ctx->getChunkSize(), alwaysSingle, [&](uint64_t rows, plan& p) {
            return env.createPlan1D(n, rows, planIn, planOut, direction, p);
        });
    }
};

namespace pair_detail {

// Sizes the work buffers of the call, obtains them in a Holder (a buffer pair or input buffer for
// the serial paths, a pool for the parallel ones), plans on them and runs. Without an output work
// buffer the host's output takes its place.
template <typename Holder, bool ownOutput, typename T, int kind>
void runOnBuffers(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                  typename fftKindTypes<T, kind>::hostOut* out, uint64_t m, const char* caller) {
    uint64_t inBytes = 0;
    uint64_t outBytes = 0;
    pair.bufferSizes(inBytes, outBytes);
    auto run = [&](Holder& buffers) {
        if constexpr (std::is_base_of_v<MultiBufferMgr, Holder>)
            pair.planAndRunPooled(in, out, m, buffers, caller);
        else
            pair.planAndRunSerial(in, out, m, buffers, caller);
    };
    if constexpr (ownOutput) {
        Holder buffers(inBytes, outBytes);
        run(buffers);
    } else {
        Holder buffers(inBytes, 0, out);
        run(buffers);
    }
}

}  // namespace pair_detail

// Serial path: one buffer pair for the whole call.
template <typename T, int kind>
void runFFTSerial(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                  typename fftKindTypes<T, kind>::hostOut* out, uint64_t m, const char* caller = "korvanFFT1D") {
    pair_detail::runOnBuffers<alignedBufferPair, true>(pair, in, out, m, caller);
}

// Parallel path: a pool of buffer pairs, about one per busy worker.
template <typename T, int kind>
void runFFTPooled(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                  typename fftKindTypes<T, kind>::hostOut* out, uint64_t m, const char* caller = "korvanFFT1D") {
    pair_detail::runOnBuffers<MultiBufferMgr, true>(pair, in, out, m, caller);
}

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

// True when planning a transform of length n with ctx's strategy may write into the plan's arrays:
// every strategy measures but estimating and wisdom-only ones.
inline bool planningMayWrite(const fftwContext& ctx, uint64_t n) {
    return (ctx.getPlanStrategy(n) & (kFftwEstimate | kFftwWisdomOnly)) == 0;
}

// Serial no-copy path: an input buffer; the host's output is the plans' output.
template <typename T, int kind>
void runFFTSerialNoCopy(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                        typename fftKindTypes<T, kind>::hostOut* out, uint64_t m,
                        const char* caller = "korvanFFT1DNoCopy") {
    pair_detail::runOnBuffers<alignedBuffer, false>(pair, in, out, m, caller);
}

// Parallel no-copy path: a pool of input buffers; every body writes into the host's output.
template <typename T, int kind>
void runFFTPooledNoCopy(FFTPlanPair<T, kind>& pair, const typename fftKindTypes<T, kind>::hostIn* in,
                        typename fftKindTypes<T, kind>::hostOut* out, uint64_t m,
                        const char* caller = "korvanFFT1DNoCopy") {
    pair_detail::runOnBuffers<MultipleInputOnlyBufferMgr, false>(pair, in, out, m, caller);
}

}  // namespace ryn_fft
