#include "gateway/errors.hpp"

#include <stdexcept>

namespace ryn_fft {

namespace {

// A std::runtime_error whose text is a literal. Making one needs no memory, which may be what ran
// out: the base keeps an empty message, which allocates nothing, and nothing is made when the library
// is loaded.
class LiteralError : public std::runtime_error {
public:
    explicit LiteralError(const char* text) : std::runtime_error(""), text(text) {}
    const char* what() const noexcept override { return text; }

private:
    const char* text;
};

}  // namespace

void throwNoMemory() { throw LiteralError("FFTW:nomem"); }

void throwAssertionFailure() { throw LiteralError("FFTWAssertionFailure"); }

void throwRefused(const std::string& who, const std::string& why) { throw std::runtime_error(who + ": " + why); }

void throwUnplannable(const char* caller, const std::string& transform, uint64_t n, uint64_t rows) {
    std::string why = "FFTW cannot plan " + transform + " of length " + std::to_string(n);
    if (rows != 0) why += " with " + std::to_string(rows) + " rows";
    throwRefused(caller, why);
}

}  // namespace ryn_fft
