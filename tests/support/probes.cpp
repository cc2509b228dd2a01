/*
 * Defines the allocator's and FFTW's entry points under their own names, so that calls bound to
 * this executable land here first, are recorded and then passed to the real function found with
 * dlsym. The logs and allocator settings sit behind one mutex, while call counts and armed
 * failures are atomics used without it. A test calls reset(), sets what it wants forced or failed,
 * runs the code under test and then reads copies of the logs.
 */
#include "probes.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "gateway/assertion_hook.hpp"
#include "ryn_fft/gateway.hpp"

namespace probe {
namespace {

std::mutex mu;
std::vector<Allocation> allocationLog;
std::vector<void*> freeLog;
// reset() leaves this map alone: a shifted block may outlive a reset, and its free still needs the
// allocator's own address.
std::unordered_map<const void*, void*> shifted;  // block handed out -> block of the real allocator
// Negative means no forced residue; otherwise 0 to 15.
int blockResidue = -1;
bool failing = false;
std::vector<const void*> destroyLog;
std::vector<std::pair<char, int>> threadLog;
// Sizes the counters from the last enumerator (9 + 1 = 10), so a function added after
// ForgetWisdomF must take its place here.
constexpr int kProbed = static_cast<int>(Probed::ForgetWisdomF) + 1;
std::atomic<unsigned> failingChecks{0};  // a bit per Probed function whose next call fails FFTW's check
std::atomic<int> calls[kProbed];

// RTLD_NEXT skips the definitions in this executable; a plain lookup of the name could find the
// probe itself and recurse. Fn must match the real signature, as the cast checks nothing.
template <typename Fn>
Fn realSymbol(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) {
        // The linker drops the allocator's library when this executable defines all it uses.
        if (void* lib = dlopen("libtbbmalloc.so.2", RTLD_NOW | RTLD_GLOBAL)) sym = dlsym(lib, name);
    }
    if (sym == nullptr) std::abort();
    return reinterpret_cast<Fn>(sym);
}

}  // namespace

void reset() {
    std::lock_guard<std::mutex> lock(mu);
    allocationLog.clear();
    freeLog.clear();
    blockResidue = -1;
    failing = false;
    destroyLog.clear();
    threadLog.clear();
    failingChecks.store(0);
    for (auto& c : calls) c.store(0);
}

void forceBlockResidue(int residue) {
    std::lock_guard<std::mutex> lock(mu);
    blockResidue = residue;
}

void failAllocations(bool on) {
    std::lock_guard<std::mutex> lock(mu);
    failing = on;
}

std::vector<Allocation> allocations() {
    std::lock_guard<std::mutex> lock(mu);
    return allocationLog;
}

std::vector<void*> frees() {
    std::lock_guard<std::mutex> lock(mu);
    return freeLog;
}

// Judged from the two logs alone, so a block handed out before the last reset() does not count as
// live.
bool isLive(const void* block) {
    std::lock_guard<std::mutex> lock(mu);
    bool freed = std::find(freeLog.begin(), freeLog.end(), block) != freeLog.end();
    bool handedOut =
        std::any_of(allocationLog.begin(), allocationLog.end(), [&](const Allocation& a) { return a.block == block; });
    return handedOut && !freed;
}

std::vector<const void*> destroyedPlans() {
    std::lock_guard<std::mutex> lock(mu);
    return destroyLog;
}

std::vector<std::pair<char, int>> threadCountCalls() {
    std::lock_guard<std::mutex> lock(mu);
    return threadLog;
}

void failCheckIn(Probed function) { failingChecks.fetch_or(1u << static_cast<int>(function)); }

int callsOf(Probed function) { return calls[static_cast<int>(function)].load(); }

fftw_plan smallPlan() {
    // Static because the plan keeps these addresses after the function returns. The null dimension
    // list goes with a howmany rank of 0, which means a single transform.
    static fftw_complex in[4], out[4];
    fftw_iodim64 dim{4, 1, 1};
    return ryn_fft::fftwApi::getInstance().plan(1, &dim, 0, nullptr, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
}

fftwf_plan smallPlanF() {
    static fftwf_complex in[4], out[4];
    fftw_iodim64 dim{4, 1, 1};
    return ryn_fft::fftwApi::getInstance().plan(1, &dim, 0, nullptr, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
}

}  // namespace probe

using probe::mu;

// The mutex is not recursive, so nothing done while it is held may come back into scalable_malloc
// or scalable_free.
extern "C" void* scalable_malloc(size_t size) {
    static auto real = probe::realSymbol<void* (*)(size_t)>("scalable_malloc");
    std::lock_guard<std::mutex> lock(mu);
    void* block = nullptr;
    if (!probe::failing) {
        if (probe::blockResidue < 0) {
            block = real(size);
        } else if (void* raw = real(size + 16)) {
            const auto addr = reinterpret_cast<uintptr_t>(raw);
            // Moves up by 0 to 15 bytes, which the 16 extra bytes cover. With residue 8 and addr %
            // 16 == 0 the shift is (8 - 0 + 16) % 16 = 8; with residue 0 and addr % 16 == 8 it is
            // (0 - 8 + 16) % 16 = 8. Adding 16 keeps the difference from going below zero.
            block = reinterpret_cast<void*>(addr + (uintptr_t(probe::blockResidue) - addr % 16 + 16) % 16);
            // Entered even when the shift is 0, since raw and block are then equal and the free
            // works the same way.
            probe::shifted.emplace(block, raw);
        }
    }
    probe::allocationLog.push_back({block, size});
    return block;
}

extern "C" void scalable_free(void* p) {
    static auto real = probe::realSymbol<void (*)(void*)>("scalable_free");
    std::lock_guard<std::mutex> lock(mu);
    // Logs the address the caller passed, not the allocator's, so that it matches allocationLog.
    probe::freeLog.push_back(p);
    auto it = probe::shifted.find(p);
    if (it == probe::shifted.end()) {
        real(p);
        return;
    }
    // The address may be reused as soon as it is released, but the lock keeps another
    // scalable_malloc from entering it in the map before the erase below.
    real(it->second);
    probe::shifted.erase(it);
}

namespace probe {
namespace {

// Records a call of one of FFTW's functions (Which, a Probed value, tells them apart) and makes it,
// unless it is to fail FFTW's check.
template <Probed Which, typename Result = void, typename... Args>
Result recordAndCall(const char* name, Args... args) {
    // One static per instantiation, hence one pointer per probed function. The pointer type is
    // built from the deduced Args, so wrappers must pass arguments of exactly the real parameter
    // types.
    static auto real = realSymbol<Result (*)(Args...)>(name);
    ++calls[static_cast<int>(Which)];
    // Recorded ahead of the failure test, so a plan whose destruction is made to fail is in the
    // log too. The lock ends with the branch, leaving mu free while the hook or FFTW runs.
    if constexpr (Which == Probed::DestroyPlan || Which == Probed::DestroyPlanF) {
        std::lock_guard<std::mutex> lock(mu);
        destroyLog.push_back(std::get<0>(std::make_tuple(args...)));
    } else if constexpr (Which == Probed::PlanWithThreads || Which == Probed::PlanWithThreadsF) {
        std::lock_guard<std::mutex> lock(mu);
        threadLog.emplace_back(Which == Probed::PlanWithThreads ? 'd' : 'f', std::get<0>(std::make_tuple(args...)));
    }
    const unsigned bit = 1u << static_cast<int>(Which);
    // Reads and disarms in one atomic step, so just one call takes the failure. With DestroyPlan
    // (bit 1) and PlanWithThreads (bit 4) armed the mask is 5; a DestroyPlan call gets 5 back,
    // fails, and leaves 4.
    if ((failingChecks.fetch_and(~bit) & bit) != 0) {
        // Parity picks the precision: ExecuteDft is 4 and takes the fftw_ hook, ExecuteDftF is 5
        // and takes fftwf_. New enumerators must keep this pairing.
        if constexpr (static_cast<int>(Which) % 2 == 0)
            fftw_assertion_failed("probe", __LINE__, __FILE__);
        else
            fftwf_assertion_failed("probe", __LINE__, __FILE__);
        std::abort();  // a hook that throws never gets here; FFTW's own handler aborts
    }
    return real(args...);
}

}  // namespace
}  // namespace probe

using probe::Probed;

extern "C" void fftw_destroy_plan(fftw_plan p) { probe::recordAndCall<Probed::DestroyPlan>("fftw_destroy_plan", p); }
extern "C" void fftwf_destroy_plan(fftwf_plan p) {
    probe::recordAndCall<Probed::DestroyPlanF>("fftwf_destroy_plan", p);
}
extern "C" void fftw_plan_with_nthreads(int n) {
    probe::recordAndCall<Probed::PlanWithThreads>("fftw_plan_with_nthreads", n);
}
extern "C" void fftwf_plan_with_nthreads(int n) {
    probe::recordAndCall<Probed::PlanWithThreadsF>("fftwf_plan_with_nthreads", n);
}
extern "C" void fftw_execute_dft(const fftw_plan p, fftw_complex* in, fftw_complex* out) {
    probe::recordAndCall<Probed::ExecuteDft>("fftw_execute_dft", p, in, out);
}
extern "C" void fftwf_execute_dft(const fftwf_plan p, fftwf_complex* in, fftwf_complex* out) {
    probe::recordAndCall<Probed::ExecuteDftF>("fftwf_execute_dft", p, in, out);
}
extern "C" fftw_plan fftw_plan_guru64_dft(int rank, const fftw_iodim64* dims, int howmany_rank,
                                          const fftw_iodim64* howmany_dims, fftw_complex* in, fftw_complex* out,
                                          int sign, unsigned flags) {
    // The result type is spelled out because it cannot be deduced from the arguments and defaults
    // to void.
    return probe::recordAndCall<Probed::PlanGuruDft, fftw_plan>("fftw_plan_guru64_dft", rank, dims, howmany_rank,
                                                                howmany_dims, in, out, sign, flags);
}
extern "C" fftwf_plan fftwf_plan_guru64_dft(int rank, const fftw_iodim64* dims, int howmany_rank,
                                            const fftw_iodim64* howmany_dims, fftwf_complex* in, fftwf_complex* out,
                                            int sign, unsigned flags) {
    return probe::recordAndCall<Probed::PlanGuruDftF, fftwf_plan>("fftwf_plan_guru64_dft", rank, dims, howmany_rank,
                                                                  howmany_dims, in, out, sign, flags);
}
// With no arguments Args is empty, which compiles because std::get<0> stands only in branches
// discarded for this function.
extern "C" void fftw_forget_wisdom(void) { probe::recordAndCall<Probed::ForgetWisdom>("fftw_forget_wisdom"); }
extern "C" void fftwf_forget_wisdom(void) { probe::recordAndCall<Probed::ForgetWisdomF>("fftwf_forget_wisdom"); }
