#pragma once

#include <cstdint>

#include "ryn_fft/context.hpp"

namespace ryn_fft {

constexpr uint32_t kFftwMeasure = 0;            // FFTW_MEASURE
constexpr uint32_t kFftwEstimate = 64;          // FFTW_ESTIMATE
constexpr uint32_t kFftwWisdomOnly = 0x200000;  // FFTW_WISDOM_ONLY

// The stored strategy, with KV_FFTW_HYBRID resolved by the length: measure up to 8192, estimate above.
inline uint32_t planStrategyFor(uint32_t strategy, uint64_t n) {
    if (strategy != fftwContext::KV_FFTW_HYBRID) return strategy;
    return n <= 8192 ? kFftwMeasure : kFftwEstimate;
}

// True when a batch of howmany transforms of length n, about n*log2(n)*howmany work, exceeds 98304.
bool worthSplitting(uint64_t n, uint64_t howmany);

// The drivers' choice between splitting a batch over oneTBB workers (true; FFTW plans then get one
// thread) and running serially. Lowers ctx's thread count to what FFTW's plans are to use.
bool splitThreads(fftwContext& ctx, uint64_t n, uint64_t howmany);

// The CPUs the process may run on (its affinity mask), as oneTBB counts them for its default arena;
// at least 1. Asks nothing of oneTBB, whose first set-up a call with one thread must not start.
int availableCpus();

}  // namespace ryn_fft
