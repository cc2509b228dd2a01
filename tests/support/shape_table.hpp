#pragma once

// The shape of a host-layout call, and the table of shapes shared by the driver tests.

#include <fftw3.h>

#include "ryn_fft/context.hpp"

#include <cstdint>
#include <string>

namespace ryn_test {

// m relative to the input length of the transform.
enum class MLen { Zero, Below, Equal, Above };

// The m of a shape for an input length len.
inline uint64_t inputCount(MLen mlen, uint64_t len) {
    switch (mlen) {
        case MLen::Zero: return 0;
        case MLen::Below: return len / 2;
        case MLen::Equal: return len;
        case MLen::Above: return len + 3;
    }
    return len;
}

struct Shape {
    uint64_t n;
    MLen mlen;
    uint64_t stride;
    uint64_t howmany;
    uint64_t chunk;
    uint64_t threads;
    uint32_t strategy = FFTW_ESTIMATE;
};

inline std::string describe(const Shape& s, uint64_t m) {
    return "n " + std::to_string(s.n) + " m " + std::to_string(m) + " stride " + std::to_string(s.stride) +
           " howmany " + std::to_string(s.howmany) + " chunk " + std::to_string(s.chunk) + " threads " +
           std::to_string(s.threads) + " strategy " + std::to_string(s.strategy);
}

// The shapes of the driver tests, whole slabs only. A call is split over workers when threads > 1
// and n * bits(n) * howmany exceeds about 98304.
inline const Shape kDriverShapes[] = {
    // stride 1
    {8, MLen::Equal, 1, 1, 4, 1},   // one vector
    {8, MLen::Below, 1, 3, 4, 1},   // fewer vectors than a chunk
    {7, MLen::Above, 1, 12, 4, 1},  // whole chunks only
    {12, MLen::Zero, 1, 13, 4, 1},  // chunks and one leftover, all inputs zero
    {1, MLen::Equal, 1, 5, 3, 1},   // length 1 (a DCT-I of one point is rejected)
    {2, MLen::Above, 1, 6, 3, 1},   // length 2
    {5, MLen::Below, 1, 7, 1, 1},   // chunk 1
    {16, MLen::Equal, 1, 9, 4, 4},  // threads allowed, too little work to split
    {3, MLen::Equal, 1, 0, 4, 1},   // empty batch
    // stride 2 and 3
    {6, MLen::Equal, 2, 8, 4, 1},
    {9, MLen::Below, 2, 6, 3, 1},
    {4, MLen::Above, 2, 2, 1, 1},
    {5, MLen::Equal, 3, 9, 4, 1},    // slab narrower than a chunk
    {10, MLen::Below, 3, 12, 3, 1},  // slab of exactly one chunk
    {8, MLen::Equal, 3, 3, 1, 1},
    {6, MLen::Equal, 3, 0, 4, 1},  // empty batch, slab without a chunk
    // stride above the chunk size
    {8, MLen::Equal, 5, 10, 4, 1},  // one leftover column per slab
    {7, MLen::Above, 6, 18, 4, 1},
    {4, MLen::Below, 7, 14, 3, 1},
    {3, MLen::Equal, 11, 11, 4, 1},  // one slab: two chunks and three leftovers
    {8, MLen::Equal, 9, 0, 4, 1},    // empty batch whose slab holds chunks
    {8, MLen::Zero, 4, 8, 4, 1},
    // split over workers
    {16, MLen::Equal, 1, 1300, 4, 4},
    {12, MLen::Below, 1, 2051, 3, 4},
    {1024, MLen::Equal, 1, 10, 4, 4},  // fewer than 8 chunks: sub-ranges of 1 or 2 vectors
    {600, MLen::Below, 1, 32, 4, 4},   // exactly 8 chunks: one sub-range
    {20, MLen::Above, 3, 999, 4, 4},
    {32, MLen::Equal, 8, 520, 3, 4},
    {24, MLen::Below, 5, 900, 1, 4},
    // measuring strategies (plans made on the drivers' own buffers)
    {10, MLen::Equal, 1, 9, 4, 1, FFTW_MEASURE},
    {6, MLen::Above, 3, 6, 4, 1, FFTW_MEASURE},
    {8, MLen::Equal, 9, 0, 4, 1, FFTW_MEASURE},  // a chunk plan measured on the buffers of an empty batch
    {18, MLen::Below, 1, 2000, 4, 4, ryn_fft::fftwContext::KV_FFTW_HYBRID},
};

}  // namespace ryn_test
