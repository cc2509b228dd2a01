#pragma once

#include <cstdint>
#include <string>

namespace ryn_fft {

// A count or byte size formed from a caller's sizes. Products wrap modulo 2^64 as usual but remember
// whether any factor left 64 bits, so that a call tests its sizes once, before it relies on any of
// them.
class CheckedSize {
public:
    // Implicit, so that the factors of a size read as they would unchecked.
    constexpr CheckedSize(uint64_t value) noexcept : value_(value) {}

    friend CheckedSize operator*(CheckedSize a, CheckedSize b) noexcept {
        CheckedSize product(0);
        product.overflows_ =
            __builtin_mul_overflow(a.value_, b.value_, &product.value_) || a.overflows_ || b.overflows_;
        return product;
    }

    bool overflows() const noexcept { return overflows_; }
    uint64_t value() const noexcept { return value_; }

private:
    uint64_t value_;
    bool overflows_ = false;
};

// Throws std::runtime_error "<caller>: sizes overflow 64 bits (<sizes>)".
[[noreturn]] void throwSizeOverflow(const char* caller, const std::string& sizes);

}  // namespace ryn_fft
