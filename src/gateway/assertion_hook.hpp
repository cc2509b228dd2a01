#pragma once

// Assertion-hook entry points that the FFTW build at hand lacks. FFTW's internal checks call
// fftw_assertion_failed / fftwf_assertion_failed through the dynamic linker; this library defines
// both, so they take the place of FFTW's own when the library comes before FFTW in the process's
// search order (as it does for a host that links ryn_fft). They call the installed hook and fall back
// to FFTW's behaviour (a message and abort) when none is installed or the hook returns.

#include "ryn_fft/export.hpp"

extern "C" {
RYN_FFT_API void fftw_set_assertion_failed_fcn(void (*hook)(void));
RYN_FFT_API void fftwf_set_assertion_failed_fcn(void (*hook)(void));
RYN_FFT_API void fftw_assertion_failed(const char* s, int line, const char* file);
RYN_FFT_API void fftwf_assertion_failed(const char* s, int line, const char* file);
}

namespace ryn_fft {

// A check of FFTW's that failed, as FFTW reported it: the expression and the source file.
struct FailedCheck {
    const char* expression;
    const char* file;
};

// The check whose failure the installed hook is handling on the calling thread; both null outside
// the hook.
FailedCheck failedCheck();

// Whether a failed check is FFTW's allocator finding no memory: its check of the pointer p it
// allocated, in alloc.c, in either precision.
bool isFailedAllocation(const FailedCheck& check);

// Whether the calling thread is inside a gateway call into FFTW: only there does an exception from a
// failed check reach a caller that can catch it. FFTW's own worker threads never are.
bool insideGatewayCall();

// Marks the calling thread as inside a gateway call and answers whether it already was; the answer
// goes back to leaveGatewayCall when the call ends, so gateway calls nest.
bool enterGatewayCall();
void leaveGatewayCall(bool wasInside);

// The mark for one scope.
class GatewayCallScope {
public:
    GatewayCallScope() : wasInside(enterGatewayCall()) {}
    ~GatewayCallScope() { leaveGatewayCall(wasInside); }
    GatewayCallScope(const GatewayCallScope&) = delete;
    GatewayCallScope& operator=(const GatewayCallScope&) = delete;

private:
    bool wasInside;
};

}  // namespace ryn_fft
