#pragma once

// The shape of a host-layout call, for the tables of the driver tests.

#include <fftw3.h>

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

}  // namespace ryn_test
