#pragma once

#include <cstdint>

// The values that a host-layout batch hands to its loop bodies, named so that no two counts can be
// swapped at a call.
namespace ryn_fft {

// The host's layout along the transformed dimension and the grouping of its vectors: vector i is
// column i % stride of slab i / stride, with m input and n output values; chunk neighbouring vectors
// go through one execution of the chunk plan.
struct BatchShape {
    uint64_t stride;
    uint64_t n;
    uint64_t m;
    uint64_t howmany;
    uint64_t chunk;
};

// The plans of one batch, one precision: for one vector and for a chunk of vectors. Not owned.
template <typename Plan>
struct BatchPlans {
    Plan single;
    Plan chunk;
};

// The host's whole input and output arrays.
template <typename In, typename Out>
struct BatchArrays {
    const In* in;
    Out* out;
};

// The vectors [begin, end) of a batch.
struct VectorRange {
    uint64_t begin;
    uint64_t end;
};

}  // namespace ryn_fft
