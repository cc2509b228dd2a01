#pragma once

#include <algorithm>
#include <cstdint>

#include "gateway/exported_call.hpp"
#include "gateway/plan_pair.hpp"
#include "gateway/plan_scratch.hpp"
#include "gateway/thread_split.hpp"
#include "ryn_fft/context.hpp"
#include "ryn_fft/gateway.hpp"

namespace ryn_fft {

// The thread count to hand FFTW for a request, on a machine that runs `machine` threads at once.
// FFTW cuts a plan's loops into a job per thread of its count, so a count beyond the machine's only
// adds jobs that wait for a CPU. A request of 0 stays 0 (FFTW plans it as 1).
inline int fftwThreadCount(uint64_t requested, int machine) {
    return static_cast<int>(std::min<uint64_t>(requested, static_cast<uint64_t>(std::max(machine, 1))));
}

// FFTW's planning thread count for a context. Plan keys still record the context's own count. A count
// of 0 or 1 needs no cap, so the CPUs are not counted for it.
inline int planningThreads(const fftwContext& ctx) {
    const uint64_t requested = ctx.getNumThreads();
    if (requested <= 1) return static_cast<int>(requested);
    return fftwThreadCount(requested, availableCpus());
}

// Looks key up in the cache (a hit calls nothing else), else makes the plan with make() and offers it.
// Answers true when the caller owns the plan: the cache refused it, there is no cache, or FFTW made
// none (a null plan is never offered). When the offer throws, the plan is destroyed and the exception
// passes on. What the cache throws goes on as a HostCacheException; a plan it took and cleared, as
// PlanClearedByCache.
template <typename Cache, typename Key, typename Plan, typename Make>
bool findOrMakePlan(Cache* cache, const Key& key, Plan& plan, Make&& make) {
    plan = nullptr;
    if (cache != nullptr) {
        plan = callHostCache([&] { return cache->findPlan(key); });
        if (plan != nullptr) return false;
    }
    plan = make();
    if (plan == nullptr || cache == nullptr) return true;
    bool taken = false;
    try {
        taken = callHostCache([&] { return cache->insertPlan(key, plan); });
    } catch (...) {
        // The offer failed: the plan is nobody's but ours, and the caller never learns it owns it. The
        // cache's exception is the one to pass on, whether or not the plan's destruction fails.
        destroyOwnedPlanQuietly(plan);
        plan = nullptr;
        throw;
    }
    // A cache that took the plan may still have cleared the handle: the call then has nothing to run.
    if (taken && plan == nullptr) throw PlanClearedByCache{};
    return !taken;
}

// The planning rule of every builder. planOn(input, output, flags) runs FFTW's planner with `input`
// and `output` (of the caller's types) in place of the caller's arrays. Measuring planners overwrite
// what they plan on, so unless the caller allows it or the strategy only estimates, the rule first
// asks FFTW's wisdom alone and then measures on a scratch input of inBytes with the caller's address
// residue. In place, the caller's output is its unread input: the scratch then serves as both, large
// enough for either view.
template <typename In, typename Out, typename PlanOn>
auto planByRule(const fftwContext& ctx, uint64_t n, In* in, uint64_t inBytes, Out* out, uint64_t outBytes,
                PlanOn&& planOn) {
    const uint32_t flags = planStrategyFor(ctx.getPlanStrategy(), n);
    if (ctx.mayOverwrite() || flags == kFftwEstimate) return planOn(in, out, flags);
    auto plan = planOn(in, out, flags | kFftwWisdomOnly);
    if (plan != nullptr) return plan;
    const bool inPlace = static_cast<const void*>(in) == static_cast<const void*>(out);
    PlanScratch scratch(inPlace ? std::max(inBytes, outBytes) : inBytes, addressResidue(in));
    return planOn(scratch.data<In>(), inPlace ? scratch.data<Out>() : out, flags);
}

}  // namespace ryn_fft
