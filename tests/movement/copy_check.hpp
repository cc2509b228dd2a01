#pragma once

// Helpers shared by the data-movement tests: deterministic test values, destinations with
// guard regions, and bitwise comparison (so that the sign of zero and NaN payloads count).

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ryn_fft::testing {

template <typename T>
struct component {
    using type = T;
};
template <typename R>
struct component<std::complex<R>> {
    using type = R;
};

template <typename T>
constexpr bool is_complex_v = !std::is_same_v<typename component<T>::type, T>;

// Distinct values for every index; every fifth complex value has an imaginary part of +0 so
// that a conjugation has to produce -0.
template <typename T>
T test_value(std::size_t i) {
    using R = typename component<T>::type;
    const R re = static_cast<R>(1.0 + 0.5 * static_cast<double>(i % 100003));
    if constexpr (is_complex_v<T>) {
        const R im = i % 5 == 0 ? R(0) : static_cast<R>(-0.25 * static_cast<double>(i % 7919) - 1);
        return T(re, im);
    } else {
        return i % 2 ? -re : re;
    }
}

template <typename T>
std::vector<T> test_values(std::size_t n, std::size_t seed = 0) {
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = test_value<T>(i + seed);
    return v;
}

// All bytes 0xA5: a value no test writes, to show which positions stayed untouched.
template <typename T>
T sentinel() {
    T v;
    std::memset(static_cast<void*>(&v), 0xA5, sizeof v);
    return v;
}

template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Reference conjugation, by negation of the imaginary part (which flips only its sign bit).
template <typename T>
T conj_ref(const T& z) {
    return T(z.real(), -z.imag());
}

// A destination of `size` elements surrounded by `guard` elements on either side, all set to
// the sentinel. `expected` starts as the same picture; a test writes the reference result into
// `expected` and the operation into `actual` and then compares the whole arrays, guards
// included, so stray writes are caught as well as wrong values.
template <typename T>
class Destination {
public:
    explicit Destination(std::size_t size, std::size_t guard = 64)
        : guard_(guard), actual_(size + 2 * guard, sentinel<T>()), expected_(actual_) {}

    T* actual() { return actual_.data() + guard_; }
    T* expected() { return expected_.data() + guard_; }

    // Reports the first differing element, as an offset from the start of the body.
    void expect_match() const {
        for (std::size_t i = 0; i < actual_.size(); ++i) {
            if (!same_bits(actual_[i], expected_[i])) {
                ADD_FAILURE() << "first difference at offset "
                              << static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(guard_) << " of "
                              << actual_.size() - 2 * guard_ << " elements";
                return;
            }
        }
    }

    // Every element still holds the sentinel.
    void expect_untouched() const {
        for (std::size_t i = 0; i < actual_.size(); ++i) {
            if (!same_bits(actual_[i], sentinel<T>())) {
                ADD_FAILURE() << "write at offset "
                              << static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(guard_);
                return;
            }
        }
    }

private:
    std::size_t guard_;
    std::vector<T> actual_;
    std::vector<T> expected_;
};

using AllTypes = ::testing::Types<float, double, std::complex<float>, std::complex<double>>;
using ComplexTypes = ::testing::Types<std::complex<float>, std::complex<double>>;
using RealTypes = ::testing::Types<float, double>;

// Number of elements of T in `bytes` bytes.
template <typename T>
constexpr std::uint64_t elems(std::uint64_t bytes) {
    return bytes / sizeof(T);
}

}  // namespace ryn_fft::testing

namespace ryn_fft::testing {

// The positions {a*ld + b : a < outer, b < inner} of a strided layout, as the number of
// elements before offset 0 (`lead`) and the size of the whole span.
struct Span {
    std::size_t lead = 0;
    std::size_t size = 0;
};

inline Span span_of(std::uint64_t outer, std::int64_t ld, std::uint64_t inner) {
    if (outer == 0 || inner == 0) return {};
    const std::int64_t last = static_cast<std::int64_t>(outer - 1) * ld;
    const std::int64_t lo = std::min<std::int64_t>(0, last);
    const std::int64_t hi = std::max<std::int64_t>(0, last) + static_cast<std::int64_t>(inner) - 1;
    return {static_cast<std::size_t>(-lo), static_cast<std::size_t>(hi - lo + 1)};
}

}  // namespace ryn_fft::testing
