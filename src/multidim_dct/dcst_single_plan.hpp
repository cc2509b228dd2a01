#pragma once

#include <utility>

#include "gateway/plan_pair.hpp"
#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_fft {

// A cache of one r2r plan for the DCT/DST calls of one dimension. It takes the first plan offered and
// refuses every later one, so each plan it hands out or holds stays valid until releasePlan() or the
// cache's destruction, which drops a failed destruction.
template <typename T, int kind>
class dcstSinglePlan : public dcstPlanCacheInterface<T, kind> {
public:
    using Plan = typename fftwPlanType<T>::type;

    dcstSinglePlan() = default;
    dcstSinglePlan(const dcstSinglePlan&) = delete;
    dcstSinglePlan& operator=(const dcstSinglePlan&) = delete;
    ~dcstSinglePlan() override { destroyOwnedPlanQuietly(plan); }

    // True only when the cache owns p afterwards: the caller destroys a plan answered false. A second
    // plan under the held key is refused like any other (taking it would leak the held one, claiming it
    // would leak p); the held plan offered again stays held.
    bool insertPlan(const dcstPlanKey& offered, const Plan& p) override {
        if (plan != nullptr) return p == plan;
        key = offered;
        plan = p;
        return true;
    }

    Plan findPlan(const dcstPlanKey& wanted) override { return wanted == key ? plan : nullptr; }

    // Destroys the held plan (null touches nothing); the key stays. A failed check of FFTW's reaches
    // the caller.
    void releasePlan() { destroyOwnedPlan(std::exchange(plan, nullptr)); }

    Plan plan = nullptr;
    dcstPlanKey key;
};

}  // namespace ryn_fft
