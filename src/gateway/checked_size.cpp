#include "gateway/checked_size.hpp"

#include <stdexcept>

namespace ryn_fft {

void throwSizeOverflow(const char* caller, const std::string& sizes) {
    throw std::runtime_error(std::string(caller) + ": sizes overflow 64 bits (" + sizes + ")");
}

}  // namespace ryn_fft
