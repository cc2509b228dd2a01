#pragma once

// What the gateway's probes saw of FFTW's plan destruction, for the internal tests that link them.

#include <algorithm>
#include <vector>

#include "probes.hpp"
#include "ryn_fft/gateway.hpp"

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

// A probe that fails FFTW's check in a plan's destruction leaves the plan as it was, which the library
// then gives up: destroys it for real, so that the leak checker sees nothing of the probe's doing.
template <typename Plan>
void destroyGivenUpPlan(const void* plan) {
    ryn_fft::fftwApi::getInstance().destroyPlan(static_cast<Plan>(const_cast<void*>(plan)));
}

}  // namespace ryn_test
