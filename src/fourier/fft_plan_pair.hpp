#pragma once

#include <cstdint>
#include <type_traits>

#include "fourier/fft_loop_bodies.hpp"
#include "fourier/fft_plans.hpp"
#include "gateway/batch_engine.hpp"
#include "gateway/thread_split.hpp"
#include "movement/buffer_pool.hpp"
#include "ryn_fft/context.hpp"
#include "ryn_fft/fft.hpp"

namespace ryn_fft {

// What the batch engine needs of the FFTs of one precision and kind: element types, the row lengths
// of the work buffers (compact half spectra on the complex side of a real transform), the loop
// bodies and the plan maker.
template <typename T, int kind>
struct FFTFamily {
    using In = typename fftKindTypes<T, kind>::hostIn;
    using Out = typename fftKindTypes<T, kind>::hostOut;
    using Plan = typename fftwPlanType<T>::type;
    using Cache = fftPlanCache<T, kind>;
    using Arrays = BatchArrays<In, Out>;
    using StrideOne = FFTLoopBody_StrideOne<T, kind>;
    using Strided = FFTLoopBody<T, kind>;

    static constexpr uint64_t inputRowLength(uint64_t n) { return ryn_fft::inputRowLength<kind>(n); }
    static constexpr uint64_t outputRowLength(uint64_t n) { return ryn_fft::outputRowLength<kind>(n); }

    // A null plan is kept (and owned); FFTPlanPair::requirePlans refuses it before anything runs.
    template <typename Pair>
    static bool makePlan(const Pair& pair, uint64_t vectors, TypedPair<In, Out> buffers, Plan& p) {
        const fftwPlanEnv<T, kind> env(pair.ctx, pair.cache);
        return env.createPlan1D(pair.n, vectors, fftwArray(buffers.in), fftwArray(buffers.out), pair.direction, p);
    }
};

// One sub-range of a split batch of FFTs; Loop is FFTLoopBody or FFTLoopBody_StrideOne.
template <typename T, int kind, typename Loop>
using ParFFTBody = ParBatchBody<FFTFamily<T, kind>, Loop>;

// Transforms the vectors of shape split over oneTBB workers; the plans were made beforehand on a pair
// of mgr's pool.
template <typename T, int kind>
void runParallelFFT(const BatchArrays<typename FFTFamily<T, kind>::In, typename FFTFamily<T, kind>::Out>& arrays,
                    const BatchShape& shape, const BatchPlans<typename FFTFamily<T, kind>::Plan>& plans,
                    MultiBufferMgr* mgr) {
    BatchEngine<FFTFamily<T, kind>>::runPooled(arrays, shape, plans, *mgr);
}

// The serial twin of runParallelFFT: every vector on the calling thread with the buffers of a holder
// (alignedBufferPair, or alignedBuffer whose output is the host's array).
template <typename T, int kind, typename Buffers>
void runSerialFFT(const BatchArrays<typename FFTFamily<T, kind>::In, typename FFTFamily<T, kind>::Out>& arrays,
                  const BatchShape& shape, const BatchPlans<typename FFTFamily<T, kind>::Plan>& plans,
                  const Buffers& buffers) {
    using F = FFTFamily<T, kind>;
    BatchEngine<F>::runSerial(arrays, shape, plans, buffers.template typed<typename F::In, typename F::Out>());
}

// The two plans of one host-layout FFT call, a plan for one vector and one for a chunk of vectors,
// both made on one pair of 16-byte aligned buffers so that their keys carry zero address residues.
template <typename T, int kind>
struct FFTPlanPair : BatchPlanPair<FFTFamily<T, kind>> {
    using Base = BatchPlanPair<FFTFamily<T, kind>>;
    using In = typename Base::In;
    using Out = typename Base::Out;

    using Base::Base;

    // Work buffers hold a chunk of compact transforms when a chunk plan is made on them, else one.
    void bufferSizes(uint64_t& inBytes, uint64_t& outBytes) const { this->workBufferBytes(inBytes, outBytes); }

    // Serial planning on a holder's two buffers: the single plan only when a chunked count leaves
    // vectors over.
    template <typename Buffers>
    void createPlans(const Buffers& buffers) {
        this->planOn(buffers.template typed<In, Out>(), false);
    }

    // Planning on a pair borrowed from the pool: the single plan always.
    void createPlansWithPool(MultiBufferMgr* mgr) { this->planOnPool(*mgr); }
    void createPlansWithPool(MultiBufferMgr& mgr) { this->planOnPool(mgr); }

    // A plan that FFTW could not make is null yet owned; it must never be executed.
    void requirePlans(const char* caller) const {
        if ((this->ownsSinglePlan() && this->singlePlan == nullptr) ||
            (this->ownsChunkPlan() && this->chunkPlan == nullptr))
            throwUnplannable(caller, kind, "", this->n);
    }

    template <typename Buffers>
    void runSerial(const In* in, Out* out, uint64_t m, const Buffers& buffers) const {
        runSerialFFT<T, kind>({in, out}, this->shape(m), this->plans(), buffers);
    }

    void runParallel(const In* in, Out* out, uint64_t m, MultiBufferMgr* mgr) const {
        runParallelFFT<T, kind>({in, out}, this->shape(m), this->plans(), mgr);
    }

    // Obtains the call's work buffers in a Holder, plans on them, refuses null plans and runs, split over
    // workers when the holder is a pool.
    template <typename Holder>
    void planAndRun(const In* in, Out* out, uint64_t m, const char* caller) {
        this->template planAndRunWith<Holder>({in, out}, [&](Holder& holder) {
            requirePlans(caller);
            if constexpr (std::is_base_of_v<MultiBufferMgr, Holder>)
                runParallel(in, out, m, &holder);
            else
                runSerial(in, out, m, holder);
        });
    }
};

// True when planning a transform of length n with ctx's strategy may write into the plan's arrays:
// every strategy measures but estimating and wisdom-only ones.
inline bool planningMayWrite(const fftwContext& ctx, uint64_t n) {
    return (ctx.getPlanStrategy(n) & (kFftwEstimate | kFftwWisdomOnly)) == 0;
}

}  // namespace ryn_fft
