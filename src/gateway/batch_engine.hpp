#pragma once

#include <cstdint>
#include <type_traits>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/task_arena.h>

#include "gateway/batch_shape.hpp"
#include "gateway/parallel_batches.hpp"
#include "gateway/plan_pair.hpp"
#include "movement/buffer_pool.hpp"
#include "movement/typed_pair.hpp"
#include "ryn_fft/context.hpp"

// The batch machinery shared by the host-layout drivers: a plan pair made on the call's work buffers,
// and the runs of a family's loop bodies over the batch, on the calling thread or split over oneTBB
// workers. A family supplies what is its own:
//   In, Out       element types of the host's arrays and of the work-buffer rows
//   Plan, Cache   FFTW plan handle of the precision, the host's plan cache interface
//   Arrays        the host's arrays as the loop bodies see them (BatchArrays<In, Out> or more)
//   StrideOne, Strided
//                 loop bodies for contiguous vectors and for stride >= 2, called as
//                 (arrays, shape, plans, TypedPair<In, Out> buffers, VectorRange)
//   inputRowLength(n), outputRowLength(n)
//                 elements of a buffer row on each side
//   makePlan(pair, vectors, buffers, plan)
//                 finds or makes the plan of vectors rows on the buffers; answers whether the
//                 caller owns it
namespace ryn_fft {

// One sub-range of a batch split over oneTBB workers: borrows a buffer pair from the call's pool for
// the duration of the loop body. Copies share the pool and the plans and own nothing.
template <typename Family, typename Loop>
struct ParBatchBody {
    using In = typename Family::In;
    using Out = typename Family::Out;

    typename Family::Arrays arrays;
    BatchShape shape;
    BatchPlans<typename Family::Plan> plans;
    MultiBufferMgr* mgr;

    void operator()(const tbb::blocked_range<uint64_t>& range) const {
        const BorrowedPair pair(*mgr);
        const TypedPair<In, Out> buffers = pair.typed<In, Out>();
        // While the pair is held, the nested parallel copies of the body must not let this thread take
        // up another sub-range of the batch, which would borrow a second pair.
        tbb::this_task_arena::isolate([&] {
            Loop()(arrays, shape, plans, buffers, VectorRange{range.begin(), range.end()});
        });
    }
};

// The serial and the pooled run of a family's loop bodies over vectors [0, howmany).
template <typename Family>
struct BatchEngine {
    using Arrays = typename Family::Arrays;
    using Plans = BatchPlans<typename Family::Plan>;
    using Buffers = TypedPair<typename Family::In, typename Family::Out>;

    // All vectors on the calling thread, on one pair of buffers.
    static void runSerial(const Arrays& arrays, const BatchShape& shape, const Plans& plans, Buffers buffers) {
        withLoopOf(shape.stride, [&](auto loop) {
            loop(arrays, shape, plans, buffers, VectorRange{0, shape.howmany});
        });
    }

    // Split over oneTBB workers, each sub-range on a pair of mgr's pool; returns when every vector is
    // done, or throws what a body threw.
    static void runPooled(const Arrays& arrays, const BatchShape& shape, const Plans& plans, MultiBufferMgr& mgr) {
        withLoopOf(shape.stride, [&](auto loop) {
            using Loop = decltype(loop);
            parallelForBatch(shape.howmany, shape.stride, shape.chunk,
                             ParBatchBody<Family, Loop>{arrays, shape, plans, &mgr});
        });
    }

private:
    template <typename Run>
    static void withLoopOf(uint64_t stride, Run&& run) {
        if (stride == 1)
            run(typename Family::StrideOne());
        else
            run(typename Family::Strided());
    }
};

// The two plans of one host-layout call of a family, both made on one pair of 16-byte aligned work
// buffers so that their keys carry zero address residues, and the run of the call on those buffers.
template <typename Family>
class BatchPlanPair : public OwnedPlanPair<typename Family::Plan> {
public:
    using In = typename Family::In;
    using Out = typename Family::Out;
    using plan = typename Family::Plan;
    using Cache = typename Family::Cache;
    using Arrays = typename Family::Arrays;
    using Buffers = TypedPair<In, Out>;

    const fftwContext* ctx;
    Cache* cache;
    uint64_t n;
    uint64_t stride;
    uint64_t howmany;
    int32_t direction;

    BatchPlanPair(const fftwContext* ctx, Cache* cache, uint64_t n, uint64_t stride, uint64_t howmany,
                  int32_t direction)
        : ctx(ctx), cache(cache), n(n), stride(stride), howmany(howmany), direction(direction) {}

    uint64_t chunk() const { return ctx->getChunkSize(); }
    BatchShape shape(uint64_t m) const { return BatchShape{stride, n, m, howmany, chunk()}; }
    BatchPlans<plan> plans() const { return {this->singlePlan, this->chunkPlan}; }

    // Rows of a buffer: a whole chunk whenever a chunk plan is made on it, else one.
    void workBufferBytes(uint64_t& inBytes, uint64_t& outBytes) const {
        const uint64_t vectors = bufferVectors(chunkedCount(stride, howmany), chunk());
        inBytes = bufferBytes(vectors, Family::inputRowLength(n), sizeof(In));
        outBytes = bufferBytes(vectors, Family::outputRowLength(n), sizeof(Out));
    }

    // Both plans on the given buffers; the single plan always, or only when a chunked count leaves
    // vectors over.
    void planOn(Buffers buffers, bool alwaysSingle) {
        this->makePlans(chunkedCount(stride, howmany), chunk(), alwaysSingle,
                        [&](uint64_t vectors, plan& p) { return Family::makePlan(*this, vectors, buffers, p); });
    }

    // Planning on a pair borrowed from the pool: the single plan always, since a worker's sub-range can
    // end anywhere.
    void planOnPool(MultiBufferMgr& mgr) {
        const BorrowedPair pair(mgr);
        planOn(pair.typed<In, Out>(), true);
    }

    // Sizes the work buffers of the call, obtains them in a Holder (alignedBufferPair or alignedBuffer
    // for the calling thread, a MultiBufferMgr or MultipleInputOnlyBufferMgr for a split batch), plans
    // on them and hands the holder to run, the family's check of the plans and its run of the batch. A
    // holder that takes the host's output array has the plans write there and allocates no output
    // buffer.
    template <typename Holder, typename Run>
    void planAndRunWith(const Arrays& arrays, Run&& run) {
        uint64_t inBytes = 0;
        uint64_t outBytes = 0;
        workBufferBytes(inBytes, outBytes);
        if constexpr (std::is_constructible_v<Holder, uint64_t, uint64_t, void*>) {
            Holder buffers(inBytes, 0, arrays.out);
            planOnHolder(buffers);
            run(buffers);
        } else {
            Holder buffers(inBytes, outBytes);
            planOnHolder(buffers);
            run(buffers);
        }
    }

    // The same, running the batch straight on the engine.
    template <typename Holder>
    void planAndRun(const Arrays& arrays, uint64_t m) {
        planAndRunWith<Holder>(arrays, [&](Holder& holder) { runOn(arrays, m, holder); });
    }

    // Plans on a holder's buffers, or on a pair of a pool.
    template <typename Holder>
    void planOnHolder(Holder& holder) {
        if constexpr (isPool<Holder>)
            planOnPool(holder);
        else
            planOn(holder.template typed<In, Out>(), false);
    }

    // Runs the whole batch on a holder's buffers, or split over workers on a pool's pairs.
    template <typename Holder>
    void runOn(const Arrays& arrays, uint64_t m, Holder& holder) const {
        if constexpr (isPool<Holder>)
            BatchEngine<Family>::runPooled(arrays, shape(m), plans(), holder);
        else
            BatchEngine<Family>::runSerial(arrays, shape(m), plans(), holder.template typed<In, Out>());
    }

private:
    template <typename Holder>
    static constexpr bool isPool = std::is_base_of_v<MultiBufferMgr, Holder>;
};

}  // namespace ryn_fft
