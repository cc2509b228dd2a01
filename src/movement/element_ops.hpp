#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ryn_fft {

// The real type of an element type: R for std::complex<R>, T itself otherwise.
template <typename T>
struct real_type {
    using type = T;
    static constexpr bool is_complex = false;
};
template <typename R>
struct real_type<std::complex<R>> {
    using type = R;
    static constexpr bool is_complex = true;
};
template <typename T>
using real_type_t = typename real_type<T>::type;

}  // namespace ryn_fft

namespace ryn_fft::buffering {

// Writes one value; the buffering templates take the address of an element op as a
// template argument so that the call is resolved (and inlined) at compile time.
template <typename T>
using element_op = void (*)(T&, const T&);

template <typename T>
inline void noop(T& dst, const T& src) {
    dst = src;
}

// Flips the sign bit of the imaginary part instead of negating it, so +0 becomes -0 and a
// NaN keeps its payload whatever the floating-point mode.
template <typename T>
inline void conjugate(T& dst, const T& src) {
    static_assert(real_type<T>::is_complex, "conjugate is defined for complex values only");
    using R = typename T::value_type;
    using Bits = std::conditional_t<sizeof(R) == 4, std::uint32_t, std::uint64_t>;
    static_assert(sizeof(R) == sizeof(Bits), "unsupported component type");
    constexpr Bits sign = Bits{1} << (8 * sizeof(Bits) - 1);

    R parts[2];
    std::memcpy(parts, &src, sizeof parts);
    Bits im;
    std::memcpy(&im, &parts[1], sizeof im);
    im ^= sign;
    std::memcpy(&parts[1], &im, sizeof im);
    std::memcpy(&dst, parts, sizeof parts);
}

}  // namespace ryn_fft::buffering
