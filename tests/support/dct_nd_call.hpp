#pragma once

// dctIIND or idctIIND, chosen by a flag, for the tests that run both.

#include <cstdint>
#include <vector>

#include "ryn_fft/dct_nd.hpp"

namespace ryn_test {

template <typename V>
void dctND(bool inverse, const V* in, V* out, const std::uint64_t* dims, std::uint64_t ndims, bool orthonormal) {
    if (inverse)
        ryn_fft::idctIIND<V>(in, out, dims, ndims, orthonormal);
    else
        ryn_fft::dctIIND<V>(in, out, dims, ndims, orthonormal);
}

template <typename V>
void dctND(bool inverse, const V* in, V* out, const std::vector<std::uint64_t>& dims, bool orthonormal) {
    dctND(inverse, in, out, dims.data(), dims.size(), orthonormal);
}

}  // namespace ryn_test
