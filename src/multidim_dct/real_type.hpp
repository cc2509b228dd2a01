#pragma once

#include <complex>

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
