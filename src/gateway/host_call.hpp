#pragma once

#include <cstdint>

#include "ryn_fft/context.hpp"

namespace ryn_fft {

// One host-layout call as the shared checks see it: the host's layout and the bytes of one value in
// each of its arrays (an interleaved complex value counts as one).
struct HostBatch {
    uint64_t stride;
    uint64_t n;
    uint64_t m;
    uint64_t howmany;
    uint64_t inputLength;  // input values a transform takes (n, or n/2+1 for complex to real)
    uint64_t inputValueBytes;
    uint64_t outputValueBytes;
};

// Rejects the arguments of a host-layout driver that lie outside its contract, before anything is
// read, written, planned or asked of the cache: a stride or chunk size of 0 (both are divisors), a
// batch whose last slab would be partial (its vectors lie past the howmany*n values of the output),
// and sizes whose products leave 64 bits.
void checkHostBatch(const char* caller, const fftwContext& ctx, const HostBatch& batch);

// A host-layout driver's own copy of the context: the work buffers are the driver's to overwrite while
// planning, and hold compact half spectra. Applies the thread-split policy and answers whether the
// batch is split over oneTBB workers.
bool prepareHostContext(fftwContext& ctx, uint64_t n, uint64_t howmany);

}  // namespace ryn_fft
