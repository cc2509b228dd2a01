#include "gateway/errors.hpp"

#include <stdexcept>

namespace ryn_fft {

namespace {

// Made when the library is loaded: throwing them needs no memory, which may be what ran out (a copy
// shares the text).
const std::runtime_error noMemory("FFTW:nomem");
const std::runtime_error assertionFailure("FFTWAssertionFailure");

}  // namespace

void throwNoMemory() { throw noMemory; }

void throwAssertionFailure() { throw assertionFailure; }

void throwRefused(const std::string& who, const std::string& why) { throw std::runtime_error(who + ": " + why); }

void throwUnplannable(const char* caller, const std::string& transform, uint64_t n, uint64_t rows) {
    std::string why = "FFTW cannot plan " + transform + " of length " + std::to_string(n);
    if (rows != 0) why += " with " + std::to_string(rows) + " rows";
    throwRefused(caller, why);
}

}  // namespace ryn_fft
