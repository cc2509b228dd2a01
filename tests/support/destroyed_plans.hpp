#pragma once

// What the gateway's probes saw of FFTW's plan destruction, for the internal tests that link them.

#include <algorithm>
#include <vector>

#include "probes.hpp"

namespace ryn_test {

// The plans handed to FFTW's destroy functions since the last probe::reset, nulls left out.
inline std::vector<const void*> destroyedPlans() {
    auto plans = probe::destroyedPlans();
    plans.erase(std::remove(plans.begin(), plans.end(), nullptr), plans.end());
    return plans;
}

inline bool destroyed(const void* p) {
    const auto plans = destroyedPlans();
    return std::find(plans.begin(), plans.end(), p) != plans.end();
}

}  // namespace ryn_test
