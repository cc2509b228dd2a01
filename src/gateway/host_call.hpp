#pragma once

#include <cstdint>

#include "ryn_fft/context.hpp"

namespace ryn_fft {

// Rejects the arguments of a host-layout driver that lie outside its contract, before anything is
// read, written, planned or asked of the cache: a stride or chunk size of 0 (both are divisors), and a
// batch whose last slab would be partial (its vectors lie past the howmany*n values of the output).
void checkHostBatch(const char* caller, const fftwContext& ctx, uint64_t stride, uint64_t howmany);

// A host-layout driver's own copy of the context: the work buffers are the driver's to overwrite while
// planning, and hold compact half spectra. Applies the thread-split policy and answers whether the
// batch is split over oneTBB workers.
bool prepareHostContext(fftwContext& ctx, uint64_t n, uint64_t howmany);

}  // namespace ryn_fft
