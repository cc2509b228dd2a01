#pragma once

#include <cstdint>

// Moves one component (real or imaginary part) of interleaved complex values between the
// host's array of (real, imaginary) pairs and plain rows of T. The interleaved pointer
// addresses the chosen component of the first value; the other component is never touched.
// Distances on the interleaved side count complex values, on the plain side T's.
namespace ryn_fft::buffering::interleaved {

// dst[c*ldDst + i] = src[2*(c*ldSrc + i)] for i < rows, then zeros up to ldDst, for c < cols.
// Requires rows <= ldDst.
template <typename T>
void submatrix(T* dst, std::uint64_t ldDst, const T* src, std::uint64_t ldSrc, std::uint64_t rows, std::uint64_t cols);

// dst[dES*(c*ldDst + r)] = src[sES*(r*ldSrc + c)] for r < rows, c < cols, with
// (dES, sES) = (1, 2) when sourceInterleaved and (2, 1) otherwise.
template <typename T>
void transpose(T* dst, std::int64_t ldDst, const T* src, std::int64_t ldSrc, std::uint64_t rows, std::uint64_t cols,
               bool sourceInterleaved);

}  // namespace ryn_fft::buffering::interleaved
