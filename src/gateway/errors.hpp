#pragma once

#include <cstdint>
#include <string>

// The errors the library reports, each spelled once. All are std::runtime_error.
namespace ryn_fft {

// "FFTW:nomem": memory for FFTW, a planning scratch input or a work buffer could not be had, or any
// other allocation of a call failed (its std::bad_alloc becomes this at the exported function).
[[noreturn]] void throwNoMemory();

// "FFTWAssertionFailure": one of FFTW's internal checks failed inside a gateway call.
[[noreturn]] void throwAssertionFailure();

// "<who>: <why>": a call or a shape the library refuses before asking FFTW.
[[noreturn]] void throwRefused(const std::string& who, const std::string& why);

// "<caller>: FFTW cannot plan <transform> of length <n>", with " with <rows> rows" when rows is not 0:
// FFTW answered a null plan, which must never be executed.
[[noreturn]] void throwUnplannable(const char* caller, const std::string& transform, uint64_t n, uint64_t rows = 0);

}  // namespace ryn_fft
