#include "ryn_fft/gateway.hpp"

#include <atomic>

#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "gateway/assertion_hook.hpp"
#include "gateway/errors.hpp"
#include "gateway/parallel_batches.hpp"
#include "gateway/thread_split.hpp"

namespace ryn_fft {

// The planner flags the library keeps as plain numbers must be those of the FFTW it is built against;
// the contexts' default strategy is documented as 64.
static_assert(kFftwMeasure == FFTW_MEASURE, "kFftwMeasure is not FFTW_MEASURE");
static_assert(kFftwEstimate == FFTW_ESTIMATE, "kFftwEstimate is not FFTW_ESTIMATE");
static_assert(kFftwEstimate == 64, "the default planning strategy 64 is not FFTW_ESTIMATE");
static_assert(kFftwWisdomOnly == FFTW_WISDOM_ONLY, "kFftwWisdomOnly is not FFTW_WISDOM_ONLY");

namespace {

std::atomic<bool> initialised{false};

// FFTW calls this from inside the check that failed. Inside a gateway call (or a job of its parallel
// loop, runFftwLoop) the exception leaves through FFTW's frames and the gateway's lock to the caller.
// Elsewhere (a host's own FFTW call) nothing could catch it, so the hook returns and the handler
// reports and aborts as FFTW does.
// FFTW's allocator checks what it got like any invariant, but running out of memory is no broken FFTW.
void fftwAssertionFailed() {
    if (!insideGatewayCall()) return;
    if (isFailedAllocation(failedCheck())) throwNoMemory();
    throwAssertionFailure();
}

// FFTW's set-up of one precision. When it throws (FFTW's allocator found no memory), FFTW may keep a
// planner that has only some of its algorithms, which it never completes later: plans of some kinds
// would then fail for the rest of the process. Cleaning up discards that planner so that the next
// call sets the precision up anew; no plan of the library can exist yet to lose, as it plans only
// after this set-up. The set-up's error is the one to pass on, whatever the clean-up throws.
void initThreads(int (*init)(), void (*cleanup)()) {
    try {
        init();
    } catch (...) {
        try {
            cleanup();
        } catch (...) {
        }
        throw;
    }
}

// FFTW's parallel loops, on oneTBB instead of threads of FFTW's own. The loop waits for every job it
// started before a job's exception passes on (FFTW's own threads would go on using the frame that the
// exception unwinds), asks the system for no thread of its own, and inside an arena of one slot runs
// on the calling thread. Like every parallel loop of the library it runs isolated, under a context of
// its own: the waiting thread, which holds the gateway's lock while a measuring planner executes,
// takes up no unrelated work, and a host's cancellation skips no job. A job's failed check throws to
// the caller when the loop runs for a gateway call; in a host's own FFTW call it fails as FFTW does.
void runFftwLoop(void* (*work)(char*), char* jobData, size_t jobSize, int jobs, void*) {
    const bool forGatewayCall = insideGatewayCall();
    const auto runJob = [&](int job) { work(jobData + jobSize * static_cast<size_t>(job)); };
    tbb::this_task_arena::isolate([&] {
        parallelForIsolated(
            0, jobs, 1,
            [&](int job) {
                if (!forGatewayCall) return runJob(job);
                const GatewayCallScope inside;
                runJob(job);
            },
            tbb::simple_partitioner());
    });
}

// Whether a planner call of the precision has thrown since its planner was last repaired. Read and
// written under the gateway's lock only.
struct PlannerState {
    void (*forgetWisdom)();
    bool broken;
};
PlannerState doublePlanner{fftw_forget_wisdom, false};
PlannerState floatPlanner{fftwf_forget_wisdom, false};

// Forgetting the precision's wisdom rebuilds both of the planner's hash tables. Plans already made
// stay valid; only remembered measurements are lost.
void repair(PlannerState& planner) {
    if (!planner.broken) return;
    planner.forgetWisdom();
    planner.broken = false;
}

// The planner call's own error is the one to pass on, whatever the repair throws.
void noteThrow(PlannerState& planner) {
    planner.broken = true;
    try {
        repair(planner);
    } catch (...) {
    }
}

// One FFTW call without the lock, the thread marked as inside the gateway meanwhile.
template <typename Fn, typename... Args>
void unlockedCall(Fn fn, Args... args) {
    GatewayCallScope inside;
    fn(args...);
}

}  // namespace

tbb::spin_mutex fftwApi::fftwAccessMutex_;

fftwApi::LockedCall::LockedCall(tbb::spin_mutex& mutex) : wasInside_(enterGatewayCall()), hold_(mutex) {}
fftwApi::LockedCall::~LockedCall() { leaveGatewayCall(wasInside_); }

fftwApi& fftwApi::getInstance() {
    static fftwApi instance;
    if (!initialised.load()) {
        LockedCall hold(fftwAccessMutex_);
        if (!initialised.load()) {
            fftw_set_assertion_failed_fcn(fftwAssertionFailed);
            fftwf_set_assertion_failed_fcn(fftwAssertionFailed);
            fftw_threads_set_callback(runFftwLoop, nullptr);
            fftwf_threads_set_callback(runFftwLoop, nullptr);
            initThreads(fftw_init_threads, fftw_cleanup_threads);
            initThreads(fftwf_init_threads, fftwf_cleanup_threads);
            initialised.store(true);
        }
    }
    return instance;
}

const char* fftwApi::getVersion() { return fftw_version; }

void* fftwApi::malloc(uint64_t size) {
    void* p = fftw_malloc(static_cast<size_t>(size));
    if (p == nullptr && size != 0) throwNoMemory();
    return p;
}

void fftwApi::free(void* p) { fftw_free(p); }

template <>
void fftwApi::planWithNThreads<double>(int n) const {
    LockedCall hold(fftwAccessMutex_);
    fftw_plan_with_nthreads(n);
}
template <>
void fftwApi::planWithNThreads<float>(int n) const {
    LockedCall hold(fftwAccessMutex_);
    fftwf_plan_with_nthreads(n);
}

void fftwApi::setThreadsUnlocked(fftw_plan, int n) { fftw_plan_with_nthreads(n); }
void fftwApi::setThreadsUnlocked(fftwf_plan, int n) { fftwf_plan_with_nthreads(n); }

void fftwApi::repairPlanner(fftw_plan) { repair(doublePlanner); }
void fftwApi::repairPlanner(fftwf_plan) { repair(floatPlanner); }
void fftwApi::plannerThrew(fftw_plan) { noteThrow(doublePlanner); }
void fftwApi::plannerThrew(fftwf_plan) { noteThrow(floatPlanner); }

// ---- guru64 planners ----

fftw_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                double* in, double* out, const fftw_r2r_kind* kinds, uint32_t flags) {
    return fftw_plan_guru64_r2r(rank, dims, howmany_rank, howmany_dims, in, out, kinds, flags);
}
fftw_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                double* in, fftw_complex* out, int, uint32_t flags) {
    return fftw_plan_guru64_dft_r2c(rank, dims, howmany_rank, howmany_dims, in, out, flags);
}
fftw_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                fftw_complex* in, fftw_complex* out, int sign, uint32_t flags) {
    return fftw_plan_guru64_dft(rank, dims, howmany_rank, howmany_dims, in, out, sign, flags);
}
fftw_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                fftw_complex* in, double* out, int, uint32_t flags) {
    return fftw_plan_guru64_dft_c2r(rank, dims, howmany_rank, howmany_dims, in, out, flags);
}
fftwf_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                 float* in, float* out, const fftw_r2r_kind* kinds, uint32_t flags) {
    return fftwf_plan_guru64_r2r(rank, dims, howmany_rank, howmany_dims, in, out, kinds, flags);
}
fftwf_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                 float* in, fftwf_complex* out, int, uint32_t flags) {
    return fftwf_plan_guru64_dft_r2c(rank, dims, howmany_rank, howmany_dims, in, out, flags);
}
fftwf_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                 fftwf_complex* in, fftwf_complex* out, int sign, uint32_t flags) {
    return fftwf_plan_guru64_dft(rank, dims, howmany_rank, howmany_dims, in, out, sign, flags);
}
fftwf_plan fftwApi::planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                                 fftwf_complex* in, float* out, int, uint32_t flags) {
    return fftwf_plan_guru64_dft_c2r(rank, dims, howmany_rank, howmany_dims, in, out, flags);
}

// ---- plan-many planners ----

fftw_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, double* in, const int* inembed, int istride,
                                    int idist, double* out, const int* onembed, int ostride, int odist, int,
                                    const fftw_r2r_kind* kinds, uint32_t flags) {
    return fftw_plan_many_r2r(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, kinds,
                              flags);
}
fftw_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, double* in, const int* inembed, int istride,
                                    int idist, fftw_complex* out, const int* onembed, int ostride, int odist, int,
                                    uint32_t flags) {
    return fftw_plan_many_dft_r2c(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, flags);
}
fftw_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, fftw_complex* in, const int* inembed,
                                    int istride, int idist, fftw_complex* out, const int* onembed, int ostride,
                                    int odist, int sign, uint32_t flags) {
    return fftw_plan_many_dft(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, sign, flags);
}
fftw_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, fftw_complex* in, const int* inembed,
                                    int istride, int idist, double* out, const int* onembed, int ostride, int odist,
                                    int, uint32_t flags) {
    return fftw_plan_many_dft_c2r(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, flags);
}
fftwf_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, float* in, const int* inembed, int istride,
                                     int idist, float* out, const int* onembed, int ostride, int odist, int,
                                     const fftw_r2r_kind* kinds, uint32_t flags) {
    return fftwf_plan_many_r2r(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, kinds,
                               flags);
}
fftwf_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, float* in, const int* inembed, int istride,
                                     int idist, fftwf_complex* out, const int* onembed, int ostride, int odist, int,
                                     uint32_t flags) {
    return fftwf_plan_many_dft_r2c(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, flags);
}
fftwf_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, fftwf_complex* in, const int* inembed,
                                     int istride, int idist, fftwf_complex* out, const int* onembed, int ostride,
                                     int odist, int sign, uint32_t flags) {
    return fftwf_plan_many_dft(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, sign,
                               flags);
}
fftwf_plan fftwApi::planManyUnlocked(int rank, const int* n, int howmany, fftwf_complex* in, const int* inembed,
                                     int istride, int idist, float* out, const int* onembed, int ostride, int odist,
                                     int, uint32_t flags) {
    return fftwf_plan_many_dft_c2r(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, flags);
}

// ---- the public, locked planners ----

#define RYN_FFT_LOCKED_PLAN(Plan, In, Out, KindParam, KindArg)                                                         \
    Plan fftwApi::plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims, In* in, \
                       Out* out, KindParam, uint32_t flags) const {                                                    \
        return plannerCall(                                                                                            \
            [&](Plan) { return planUnlocked(rank, dims, howmany_rank, howmany_dims, in, out, KindArg, flags); },       \
            Plan{});                                                                                                   \
    }
RYN_FFT_LOCKED_PLAN(fftw_plan, double, double, const fftw_r2r_kind* kinds, kinds)
RYN_FFT_LOCKED_PLAN(fftw_plan, double, fftw_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN(fftw_plan, fftw_complex, fftw_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN(fftw_plan, fftw_complex, double, int sign, sign)
RYN_FFT_LOCKED_PLAN(fftwf_plan, float, float, const fftw_r2r_kind* kinds, kinds)
RYN_FFT_LOCKED_PLAN(fftwf_plan, float, fftwf_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN(fftwf_plan, fftwf_complex, fftwf_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN(fftwf_plan, fftwf_complex, float, int sign, sign)
#undef RYN_FFT_LOCKED_PLAN

#define RYN_FFT_LOCKED_PLAN_MANY(Plan, In, Out, KindParams, KindArgs)                                                \
    Plan fftwApi::planMany(int rank, const int* n, int howmany, In* in, const int* inembed, int istride, int idist,  \
                           Out* out, const int* onembed, int ostride, int odist, KindParams, uint32_t flags) const { \
        return plannerCall(                                                                                          \
            [&](Plan) {                                                                                              \
                return planManyUnlocked(rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist, \
                                        KindArgs, flags);                                                            \
            },                                                                                                       \
            Plan{});                                                                                                 \
    }
#define RYN_FFT_COMMA ,
RYN_FFT_LOCKED_PLAN_MANY(fftw_plan, double, double, int sign RYN_FFT_COMMA const fftw_r2r_kind* kinds,
                         sign RYN_FFT_COMMA kinds)
RYN_FFT_LOCKED_PLAN_MANY(fftw_plan, double, fftw_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN_MANY(fftw_plan, fftw_complex, fftw_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN_MANY(fftw_plan, fftw_complex, double, int sign, sign)
RYN_FFT_LOCKED_PLAN_MANY(fftwf_plan, float, float, int sign RYN_FFT_COMMA const fftw_r2r_kind* kinds,
                         sign RYN_FFT_COMMA kinds)
RYN_FFT_LOCKED_PLAN_MANY(fftwf_plan, float, fftwf_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN_MANY(fftwf_plan, fftwf_complex, fftwf_complex, int sign, sign)
RYN_FFT_LOCKED_PLAN_MANY(fftwf_plan, fftwf_complex, float, int sign, sign)
#undef RYN_FFT_COMMA
#undef RYN_FFT_LOCKED_PLAN_MANY

// ---- execution, without a lock ----

#define RYN_FFT_EXECUTE(Plan, In, Out, executor) \
    void fftwApi::execute(Plan p, In* in, Out* out) const { unlockedCall(executor, p, in, out); }
RYN_FFT_EXECUTE(fftw_plan, double, double, fftw_execute_r2r)
RYN_FFT_EXECUTE(fftw_plan, double, fftw_complex, fftw_execute_dft_r2c)
RYN_FFT_EXECUTE(fftw_plan, fftw_complex, fftw_complex, fftw_execute_dft)
RYN_FFT_EXECUTE(fftw_plan, fftw_complex, double, fftw_execute_dft_c2r)
RYN_FFT_EXECUTE(fftwf_plan, float, float, fftwf_execute_r2r)
RYN_FFT_EXECUTE(fftwf_plan, float, fftwf_complex, fftwf_execute_dft_r2c)
RYN_FFT_EXECUTE(fftwf_plan, fftwf_complex, fftwf_complex, fftwf_execute_dft)
RYN_FFT_EXECUTE(fftwf_plan, fftwf_complex, float, fftwf_execute_dft_c2r)
#undef RYN_FFT_EXECUTE

void fftwApi::destroyPlan(fftw_plan p) const {
    LockedCall hold(fftwAccessMutex_);
    fftw_destroy_plan(p);
}
void fftwApi::destroyPlan(fftwf_plan p) const {
    LockedCall hold(fftwAccessMutex_);
    fftwf_destroy_plan(p);
}

}  // namespace ryn_fft
