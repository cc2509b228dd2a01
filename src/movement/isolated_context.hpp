#pragma once

#include <cstdint>

#include <oneapi/tbb/task_group.h>

namespace ryn_fft::buffering {

// Every parallel construct of the library runs under a context of its own: one bound to the caller's
// would skip its unstarted parts when the host cancels an enclosing loop, and the call would return
// with those values never computed. Neither side's cancellation reaches the other; the workers take
// up the caller's floating-point settings.
constexpr std::uintptr_t isolated_traits =
    tbb::task_group_context::default_traits | tbb::task_group_context::fp_settings;

// Runs run(context) with such a context, which lives until run returns.
template <typename Run>
inline void run_isolated(const Run& run) {
    tbb::task_group_context context(tbb::task_group_context::isolated, isolated_traits);
    run(context);
}

}  // namespace ryn_fft::buffering
