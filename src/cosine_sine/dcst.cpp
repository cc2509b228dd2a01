/*
 * Runs a batch of one-dimensional DCTs or DSTs from the host's input array to its output array,
 * with FFTW doing the transforms. The exported entry hands its arguments to runDCST, which checks
 * them, sets up the context and builds the plan pair that every later step reads. Planning and
 * execution then happen together on one set of work buffers, serially or over oneTBB's workers.
 * Direction 1 ends with a division of the whole output, which has to wait until the last vector is
 * written back.
 */
#include "ryn_fft/dcst.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/partitioner.h>

#include <cstdint>

#include "cosine_sine/dcst_plans.hpp"
#include "gateway/exported_call.hpp"
#include "gateway/host_call.hpp"
#include "gateway/parallel_batches.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"

namespace {

// oneTBB copies the body for its tasks; the copies share data without a lock because their ranges
// do not overlap.
template <typename T>
struct ParDivBody {
    ParDivBody(T* data, uint64_t divisor) : data(data), divisor(divisor) {}

    void operator()(const tbb::blocked_range<uint64_t>& r) const {
        // Converted once per range. In float a divisor above 2^24 may round: 16777217 becomes
        // 16777216.
        const T d = static_cast<T>(divisor);
        for (uint64_t i = r.begin(); i != r.end(); ++i) data[i] = data[i] / d;
    }

    T* data;
    uint64_t divisor;
};

// Below this many values a division stays on the calling thread.
constexpr uint64_t kParallelDivisionAbove = 8192;

}  // namespace

namespace ryn_fft {

template <typename T>
void scaleByDivision(T* data, uint64_t divisor, uint64_t count, bool threaded) {
    const ParDivBody<T> body(data, divisor);
    // 8192 values still run on the calling thread, 8193 may be split. The grain of 1 leaves the
    // piece size to the auto partitioner.
    if (threaded && count > kParallelDivisionAbove)
        parallelForIsolated(tbb::blocked_range<uint64_t>(0, count, 1), body, tbb::auto_partitioner());
    else
        body(tbb::blocked_range<uint64_t>(0, count));
}

// The executions of korvanDCST1D: one buffer pair on the calling thread, or a pool of pairs shared by
// oneTBB's workers. Each reads n, stride, howmany, the plans and the chunk size from the pair.
template <typename T, int kind>
void dcstSerialRange(const dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, alignedBufferPair& buffers,
                     bool complex) {
    // The pair is built without m, the input length of a vector, so m joins the shape only here.
    dcstRangeDispatch<T, kind>({{in, out}, complex}, pair.shape(m), pair.plans(), &buffers);
}

template <typename T, int kind>
void dcstParallelRange(const dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, MultiBufferMgr& mgr,
                       bool complex) {
    runParallelDCST<T, kind>({{in, out}, complex}, pair.shape(m), pair.plans(), &mgr);
}

template <typename T, int kind>
void dcstSerialPath(dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, bool complex) {
    // The lambda reads the pair's plans, so it must run after planning, on the same buffers.
    pair.template planAndRunWith<alignedBufferPair>(
        {{in, out}, complex}, [&](alignedBufferPair& buffers) { dcstSerialRange(pair, in, out, m, buffers, complex); });
}

template <typename T, int kind>
void dcstParallelPath(dcstPlanPair<T, kind>& pair, const T* in, T* out, uint64_t m, bool complex) {
    pair.template planAndRunWith<MultiBufferMgr>(
        {{in, out}, complex}, [&](MultiBufferMgr& mgr) { dcstParallelRange(pair, in, out, m, mgr, complex); });
}

template <typename T, int kind>
void runDCST(fftwContext& ctx, dcstPlanCacheInterface<T, kind>* cache, const T* in, T* out, uint64_t stride, uint64_t n,
             uint64_t m, uint64_t howmany, int32_t direction, bool complex) {
    const uint64_t valueBytes = (complex ? 2 : 1) * sizeof(T);
    // Comes before anything is planned or written, so a refused batch leaves out untouched.
    if (!checkHostBatch("korvanDCST1D", ctx, {in, out, stride, n, m, howmany, n, valueBytes, valueBytes, true}))
        return;
    // Read before prepareHostContext gets ctx by reference, so the division follows the host's own
    // thread count.
    const bool threaded = ctx.getNumThreads() > 1;
    const bool parallel = prepareHostContext(ctx, n, howmany);

    {
        dcstPlanPair<T, kind> pair(&ctx, cache, n, stride, howmany, direction);
        if (parallel)
            dcstParallelPath(pair, in, out, m, complex);
        else
            dcstSerialPath(pair, in, out, m, complex);
        // Here rather than with the pair, so that a failed destruction reaches the caller.
        pair.destroyPlans();
    }

    // For n = 5 the divisor is 8 for DCT-I, 12 for DST-I and 10 for the other kinds. Three complex
    // vectors of that length make 2 * 5 * 3 = 30 values, divided as one run whatever the stride.
    if (direction == 1) scaleByDivision(out, dcstDivisor<kind>(n), (complex ? 2 : 1) * n * howmany, threaded);
}

// ctx is taken by value, so changes made during the call never reach the host's context.
template <typename T, int kind>
void korvanDCST1D(fftwContext ctx, dcstPlanCacheInterface<T, kind>* cache, const T* in, T* out, uint64_t stride,
                  uint64_t n, uint64_t m, uint64_t howmany, int32_t direction, bool complex) {
    exportedCall("korvanDCST1D", [&](const char*) {
        runDCST<T, kind>(ctx, cache, in, out, stride, n, m, howmany, direction, complex);
    });
}

template void scaleByDivision<float>(float*, uint64_t, uint64_t, bool);
template void scaleByDivision<double>(double*, uint64_t, uint64_t, bool);

// The template bodies live in this source file, so a host can link only against the element types
// and kinds instantiated here.
#define RYN_FFT_DEFINE_DCST(T, kind)                                                                             \
    template RYN_FFT_API void korvanDCST1D<T, kind>(fftwContext, dcstPlanCacheInterface<T, kind>*, const T*, T*, \
                                                    uint64_t, uint64_t, uint64_t, uint64_t, int32_t, bool);
#define RYN_FFT_DEFINE_DCST_KINDS(T) \
    RYN_FFT_DEFINE_DCST(T, 0)        \
    RYN_FFT_DEFINE_DCST(T, 1)        \
    RYN_FFT_DEFINE_DCST(T, 2)        \
    RYN_FFT_DEFINE_DCST(T, 3)        \
    RYN_FFT_DEFINE_DCST(T, 4)        \
    RYN_FFT_DEFINE_DCST(T, 5)        \
    RYN_FFT_DEFINE_DCST(T, 6)        \
    RYN_FFT_DEFINE_DCST(T, 7)
RYN_FFT_DEFINE_DCST_KINDS(float)
RYN_FFT_DEFINE_DCST_KINDS(double)
#undef RYN_FFT_DEFINE_DCST_KINDS
#undef RYN_FFT_DEFINE_DCST

}  // namespace ryn_fft
