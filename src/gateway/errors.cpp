#include "gateway/errors.hpp"

#include <stdexcept>

namespace ryn_fft {

void throwNoMemory() { throw std::runtime_error("FFTW:nomem"); }

void throwRefused(const std::string& who, const std::string& why) { throw std::runtime_error(who + ": " + why); }

void throwUnplannable(const char* caller, const std::string& transform, uint64_t n, uint64_t rows) {
    std::string why = "FFTW cannot plan " + transform + " of length " + std::to_string(n);
    if (rows != 0) why += " with " + std::to_string(rows) + " rows";
    throwRefused(caller, why);
}

}  // namespace ryn_fft
