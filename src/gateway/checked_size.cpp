/*
 * Reports sizes whose product overflowed as a refused call.
 */
#include "gateway/checked_size.hpp"

#include "gateway/errors.hpp"

namespace ryn_fft {

// Honours [[noreturn]] because throwRefused always throws.
void throwSizeOverflow(const char* caller, const std::string& sizes) {
    throwRefused(caller, "sizes overflow 64 bits (" + sizes + ")");
}

}  // namespace ryn_fft
