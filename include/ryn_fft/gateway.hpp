#pragma once

#include <fftw3.h>

#include <cstdint>
#include <mutex>

#include <oneapi/tbb/spin_mutex.h>

#include "ryn_fft/export.hpp"

namespace ryn_fft {

// The one process-wide gateway to FFTW in both precisions. Planning, plan destruction and changes of
// FFTW's planning thread count are serialised under one lock; execution takes no lock.
class RYN_FFT_API fftwApi {
public:
    // The first call installs the assertion hook and initialises FFTW's threads, once per process. A
    // set-up that throws ("FFTW:nomem") is cleaned up, and the next call sets FFTW up again.
    static fftwApi& getInstance();
    static const char* getVersion();
    // FFTW's aligned memory; throws "FFTW:nomem" when a non-zero size cannot be had.
    static void* malloc(uint64_t size);
    static void free(void* p);

    fftwApi(const fftwApi&) = delete;
    fftwApi& operator=(const fftwApi&) = delete;

    // guru64 planners: (rank, dims, howmany_rank, howmany_dims, in, out, kind arguments, flags).
    fftw_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims, double* in,
                   double* out, const fftw_r2r_kind* kinds, uint32_t flags) const;
    fftw_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims, double* in,
                   fftw_complex* out, int sign, uint32_t flags) const;
    fftw_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                   fftw_complex* in, fftw_complex* out, int sign, uint32_t flags) const;
    fftw_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                   fftw_complex* in, double* out, int sign, uint32_t flags) const;
    fftwf_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims, float* in,
                    float* out, const fftw_r2r_kind* kinds, uint32_t flags) const;
    fftwf_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims, float* in,
                    fftwf_complex* out, int sign, uint32_t flags) const;
    fftwf_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                    fftwf_complex* in, fftwf_complex* out, int sign, uint32_t flags) const;
    fftwf_plan plan(int rank, const fftw_iodim64* dims, int howmany_rank, const fftw_iodim64* howmany_dims,
                    fftwf_complex* in, float* out, int sign, uint32_t flags) const;

    // Plan-many planners: (rank, n, howmany, in, inembed, istride, idist, out, onembed, ostride, odist,
    // kind arguments, flags). The sign of the real transforms is not passed on.
    fftw_plan planMany(int rank, const int* n, int howmany, double* in, const int* inembed, int istride, int idist,
                       double* out, const int* onembed, int ostride, int odist, int sign, const fftw_r2r_kind* kinds,
                       uint32_t flags) const;
    fftw_plan planMany(int rank, const int* n, int howmany, double* in, const int* inembed, int istride, int idist,
                       fftw_complex* out, const int* onembed, int ostride, int odist, int sign, uint32_t flags) const;
    fftw_plan planMany(int rank, const int* n, int howmany, fftw_complex* in, const int* inembed, int istride,
                       int idist, fftw_complex* out, const int* onembed, int ostride, int odist, int sign,
                       uint32_t flags) const;
    fftw_plan planMany(int rank, const int* n, int howmany, fftw_complex* in, const int* inembed, int istride,
                       int idist, double* out, const int* onembed, int ostride, int odist, int sign,
                       uint32_t flags) const;
    fftwf_plan planMany(int rank, const int* n, int howmany, float* in, const int* inembed, int istride, int idist,
                        float* out, const int* onembed, int ostride, int odist, int sign, const fftw_r2r_kind* kinds,
                        uint32_t flags) const;
    fftwf_plan planMany(int rank, const int* n, int howmany, float* in, const int* inembed, int istride, int idist,
                        fftwf_complex* out, const int* onembed, int ostride, int odist, int sign, uint32_t flags) const;
    fftwf_plan planMany(int rank, const int* n, int howmany, fftwf_complex* in, const int* inembed, int istride,
                        int idist, fftwf_complex* out, const int* onembed, int ostride, int odist, int sign,
                        uint32_t flags) const;
    fftwf_plan planMany(int rank, const int* n, int howmany, fftwf_complex* in, const int* inembed, int istride,
                        int idist, float* out, const int* onembed, int ostride, int odist, int sign,
                        uint32_t flags) const;

    // New-array execution, without any lock; one plan may run on several threads at once.
    void execute(fftw_plan p, double* in, double* out) const;
    void execute(fftw_plan p, double* in, fftw_complex* out) const;
    void execute(fftw_plan p, fftw_complex* in, fftw_complex* out) const;
    void execute(fftw_plan p, fftw_complex* in, double* out) const;
    void execute(fftwf_plan p, float* in, float* out) const;
    void execute(fftwf_plan p, float* in, fftwf_complex* out) const;
    void execute(fftwf_plan p, fftwf_complex* in, fftwf_complex* out) const;
    void execute(fftwf_plan p, fftwf_complex* in, float* out) const;

    // Destroys under the lock; a null plan is ignored. Throws "FFTWAssertionFailure" when FFTW's check
    // fails meanwhile: a destructor that calls it must catch that.
    void destroyPlan(fftw_plan p) const;
    void destroyPlan(fftwf_plan p) const;

    // Library-internal below.

    // Sets FFTW's planning thread count of T's precision (float or double).
    template <typename T>
    RYN_FFT_LOCAL void planWithNThreads(int n) const;

    // The plan builders' planners: FFTW's planning thread count of the plan's precision is set and the
    // plan made under one hold of the lock, so a plan always has the thread count its key records.
    template <typename... Args>
    RYN_FFT_LOCAL auto planThreaded(int nthreads, Args... args) const {
        return plannerCall(
            [&](auto precision) {
                setThreadsUnlocked(precision, nthreads);
                return planUnlocked(args...);
            },
            decltype(planUnlocked(args...)){});
    }
    template <typename... Args>
    RYN_FFT_LOCAL auto planManyThreaded(int nthreads, Args... args) const {
        return plannerCall(
            [&](auto precision) {
                setThreadsUnlocked(precision, nthreads);
                return planManyUnlocked(args...);
            },
            decltype(planManyUnlocked(args...)){});
    }

private:
    fftwApi() = default;

    // Holds the lock for one FFTW call. Meanwhile the thread counts as inside a gateway call, where a
    // failed FFTW check throws instead of aborting.
    class RYN_FFT_LOCAL LockedCall {
    public:
        explicit LockedCall(tbb::spin_mutex& mutex);
        ~LockedCall();
        LockedCall(const LockedCall&) = delete;
        LockedCall& operator=(const LockedCall&) = delete;

    private:
        bool wasInside_;
        std::lock_guard<tbb::spin_mutex> hold_;
    };

    RYN_FFT_LOCAL static void setThreadsUnlocked(fftw_plan, int n);
    RYN_FFT_LOCAL static void setThreadsUnlocked(fftwf_plan, int n);

    // One planner call of the precision of Plan, planner(Plan{}), under the lock. A planner call that
    // throws (out of memory, a failed check) can leave FFTW's planner unusable: a hash table it was
    // rebuilding keeps a size of 0, and the next planner call divides by it. The planner is then
    // repaired at once, or, when that fails too, before the next planner call of the precision.
    template <typename Planner, typename Plan>
    RYN_FFT_LOCAL static Plan plannerCall(Planner&& planner, Plan tag) {
        LockedCall hold(fftwAccessMutex_);
        repairPlanner(tag);
        try {
            return planner(tag);
        } catch (...) {
            plannerThrew(tag);
            throw;
        }
    }
    // Under the lock: repairs the precision's planner when a planner call has left it broken. Throws
    // "FFTW:nomem" while the repair cannot get its memory; the need for it then stays.
    RYN_FFT_LOCAL static void repairPlanner(fftw_plan);
    RYN_FFT_LOCAL static void repairPlanner(fftwf_plan);
    // Under the lock, after a planner call threw: notes the need for a repair and tries it, quietly.
    RYN_FFT_LOCAL static void plannerThrew(fftw_plan);
    RYN_FFT_LOCAL static void plannerThrew(fftwf_plan);

    RYN_FFT_LOCAL static fftw_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                const fftw_iodim64* howmany_dims, double* in, double* out,
                                                const fftw_r2r_kind* kinds, uint32_t flags);
    RYN_FFT_LOCAL static fftw_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                const fftw_iodim64* howmany_dims, double* in, fftw_complex* out,
                                                int sign, uint32_t flags);
    RYN_FFT_LOCAL static fftw_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                const fftw_iodim64* howmany_dims, fftw_complex* in, fftw_complex* out,
                                                int sign, uint32_t flags);
    RYN_FFT_LOCAL static fftw_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                const fftw_iodim64* howmany_dims, fftw_complex* in, double* out,
                                                int sign, uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                 const fftw_iodim64* howmany_dims, float* in, float* out,
                                                 const fftw_r2r_kind* kinds, uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                 const fftw_iodim64* howmany_dims, float* in, fftwf_complex* out,
                                                 int sign, uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                 const fftw_iodim64* howmany_dims, fftwf_complex* in,
                                                 fftwf_complex* out, int sign, uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planUnlocked(int rank, const fftw_iodim64* dims, int howmany_rank,
                                                 const fftw_iodim64* howmany_dims, fftwf_complex* in, float* out,
                                                 int sign, uint32_t flags);

    RYN_FFT_LOCAL static fftw_plan planManyUnlocked(int rank, const int* n, int howmany, double* in, const int* inembed,
                                                    int istride, int idist, double* out, const int* onembed,
                                                    int ostride, int odist, int sign, const fftw_r2r_kind* kinds,
                                                    uint32_t flags);
    RYN_FFT_LOCAL static fftw_plan planManyUnlocked(int rank, const int* n, int howmany, double* in, const int* inembed,
                                                    int istride, int idist, fftw_complex* out, const int* onembed,
                                                    int ostride, int odist, int sign, uint32_t flags);
    RYN_FFT_LOCAL static fftw_plan planManyUnlocked(int rank, const int* n, int howmany, fftw_complex* in,
                                                    const int* inembed, int istride, int idist, fftw_complex* out,
                                                    const int* onembed, int ostride, int odist, int sign,
                                                    uint32_t flags);
    RYN_FFT_LOCAL static fftw_plan planManyUnlocked(int rank, const int* n, int howmany, fftw_complex* in,
                                                    const int* inembed, int istride, int idist, double* out,
                                                    const int* onembed, int ostride, int odist, int sign,
                                                    uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planManyUnlocked(int rank, const int* n, int howmany, float* in, const int* inembed,
                                                     int istride, int idist, float* out, const int* onembed,
                                                     int ostride, int odist, int sign, const fftw_r2r_kind* kinds,
                                                     uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planManyUnlocked(int rank, const int* n, int howmany, float* in, const int* inembed,
                                                     int istride, int idist, fftwf_complex* out, const int* onembed,
                                                     int ostride, int odist, int sign, uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planManyUnlocked(int rank, const int* n, int howmany, fftwf_complex* in,
                                                     const int* inembed, int istride, int idist, fftwf_complex* out,
                                                     const int* onembed, int ostride, int odist, int sign,
                                                     uint32_t flags);
    RYN_FFT_LOCAL static fftwf_plan planManyUnlocked(int rank, const int* n, int howmany, fftwf_complex* in,
                                                     const int* inembed, int istride, int idist, float* out,
                                                     const int* onembed, int ostride, int odist, int sign,
                                                     uint32_t flags);

    // Guards every planner call, plan destruction and planning-thread-count change.
    static tbb::spin_mutex fftwAccessMutex_;
};

}  // namespace ryn_fft
