#pragma once

// Probes for the internal tests that link probes.cpp: scalable_malloc / scalable_free (a block
// residue can be forced and an allocation made to fail); FFTW's plan destruction and planning
// thread-count setters, recorded and passed on to the real functions; FFTW's c2c executors, one-
// dimensional c2c guru64 planners and wisdom forgetters, passed on. Every FFTW probe counts its calls
// and can be made to fail FFTW's check once.

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace probe {

struct Allocation {
    void* block;  // what scalable_malloc answered, null on an injected failure
    std::size_t size;
};

// Forgets what was recorded and switches off forced residues and failures.
void reset();
// From now on every block handed out has this address residue modulo 16; -1 leaves the allocator's.
void forceBlockResidue(int residue);
// From now on every allocation fails (answers null without reaching the allocator).
void failAllocations(bool on);
std::vector<Allocation> allocations();
std::vector<void*> frees();
bool isLive(const void* block);

// Plans given to fftw_destroy_plan / fftwf_destroy_plan, in order (null included).
std::vector<const void*> destroyedPlans();
// Calls of fftw_plan_with_nthreads ('d', n) and fftwf_plan_with_nthreads ('f', n), in order.
std::vector<std::pair<char, int>> threadCountCalls();

// The probed FFTW functions that can be made to fail FFTW's check; double precision at even values.
enum class Probed : int {
    DestroyPlan,       // fftw_destroy_plan
    DestroyPlanF,      // fftwf_destroy_plan
    PlanWithThreads,   // fftw_plan_with_nthreads
    PlanWithThreadsF,  // fftwf_plan_with_nthreads
    ExecuteDft,        // fftw_execute_dft
    ExecuteDftF,       // fftwf_execute_dft
    PlanGuruDft,       // fftw_plan_guru64_dft
    PlanGuruDftF,      // fftwf_plan_guru64_dft
    ForgetWisdom,      // fftw_forget_wisdom
    ForgetWisdomF,     // fftwf_forget_wisdom
};
// The next call of that function fails FFTW's check of its precision (calls fftw_assertion_failed or
// fftwf_assertion_failed) instead of doing its work; only the next one. Several functions may be
// armed at once.
void failCheckIn(Probed function);
// Calls of a probed function since the last reset, those that failed the check included.
int callsOf(Probed function);

// A small valid plan of each precision made through the gateway, for tests that only need handles.
fftw_plan smallPlan();
fftwf_plan smallPlanF();

}  // namespace probe
