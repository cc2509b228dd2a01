#pragma once

#include <cstdint>

#include "ryn_fft/context.hpp"

namespace ryn_fft {

// One host-layout call as the shared checks see it: the host's arrays and layout and the bytes of one
// value in each array (an interleaved complex value counts as one).
struct HostBatch {
    const void* in;
    const void* out;
    uint64_t stride;
    uint64_t n;
    uint64_t m;
    uint64_t howmany;
    uint64_t inputLength;  // input values a transform takes (n, or n/2+1 for complex to real)
    uint64_t inputValueBytes;
    uint64_t outputValueBytes;
    // in == out with m == n is served in place: both arrays hold the same type, and every vector is
    // gathered into a work buffer before its results go back to the same positions.
    bool servesInPlace;
};

// Refuses a null array of a call that has something to transform ("<caller>: the <which> array is
// null"), before the array is read, planned on or written. Calls with nothing to transform never ask.
void requireArray(const char* caller, const void* array, const char* which);
void requireArrays(const char* caller, const void* in, const void* out);

// Refuses input and output arrays whose spans [in, in + inBytes) and [out, out + outBytes) share a
// byte, unless in == out ("<caller>: the input and output arrays overlap; the only overlap served is
// in == out"), for the calls that transform whole arrays and serve the exact in-place call. Spans that
// only touch are no overlap.
void requireApartOrInPlace(const char* caller, const void* in, uint64_t inBytes, const void* out, uint64_t outBytes);

// Answers false for a batch with nothing to write (n or howmany of 0) before any check, whatever its
// pointers, stride and chunk size: the driver returns at once, asking the cache nothing. Otherwise
// rejects the arguments of a host-layout driver that lie outside its contract, before anything is
// read, written, planned or asked of the cache, and answers true: a null array, a stride or chunk size
// of 0 (both are divisors), a batch whose last slab would be partial (its vectors lie past the
// howmany*n values of the output), sizes whose products leave 64 bits, and input read from memory that
// the output overwrites, but for the exact in-place call where servesInPlace allows it.
[[nodiscard]] bool checkHostBatch(const char* caller, const fftwContext& ctx, const HostBatch& batch);

// A host-layout driver's own copy of the context: the work buffers are the driver's to overwrite while
// planning, and hold compact half spectra. Applies the thread-split policy and answers whether the
// batch is split over oneTBB workers.
bool prepareHostContext(fftwContext& ctx, uint64_t n, uint64_t howmany);

}  // namespace ryn_fft
