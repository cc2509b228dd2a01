#include "gateway/assertion_hook.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Hook = void (*)(void);

std::atomic<Hook> doubleHook{nullptr};
std::atomic<Hook> floatHook{nullptr};

thread_local ryn_fft::FailedCheck handledCheck{nullptr, nullptr};

// The failed check for the hook to read while it runs, however it ends.
class HandledCheckScope {
public:
    explicit HandledCheckScope(ryn_fft::FailedCheck check) : outer(handledCheck) { handledCheck = check; }
    ~HandledCheckScope() { handledCheck = outer; }
    HandledCheckScope(const HandledCheckScope&) = delete;
    HandledCheckScope& operator=(const HandledCheckScope&) = delete;

private:
    ryn_fft::FailedCheck outer;
};

void assertionFailed(const std::atomic<Hook>& hook, const char* s, int line, const char* file) {
    if (Hook h = hook.load()) {
        const HandledCheckScope handling({s, file});
        h();  // may throw, through FFTW's frames; a hook that returns leaves the failure to FFTW's ending
    }
    std::fprintf(stderr, "fftw: %s:%d: assertion failed: %s\n", file ? file : "?", line, s ? s : "?");
    std::abort();
}

// Set around every execution, so it must cost no call into the dynamic linker: one flag in the static
// TLS block that the library is given at load time.
__attribute__((tls_model("initial-exec"))) thread_local bool insideCall = false;

}  // namespace

namespace ryn_fft {

bool insideGatewayCall() { return insideCall; }

bool enterGatewayCall() {
    const bool was = insideCall;
    insideCall = true;
    return was;
}

void leaveGatewayCall(bool wasInside) { insideCall = wasInside; }

FailedCheck failedCheck() { return handledCheck; }

bool isFailedAllocation(const FailedCheck& check) {
    if (check.expression == nullptr || check.file == nullptr) return false;
    const std::size_t length = std::strlen(check.file);
    constexpr std::size_t tail = sizeof "alloc.c" - 1;
    return std::strcmp(check.expression, "p") == 0 && length >= tail &&
           std::strcmp(check.file + length - tail, "alloc.c") == 0;
}

}  // namespace ryn_fft

extern "C" {

void fftw_set_assertion_failed_fcn(void (*hook)(void)) { doubleHook.store(hook); }
void fftwf_set_assertion_failed_fcn(void (*hook)(void)) { floatHook.store(hook); }

void fftw_assertion_failed(const char* s, int line, const char* file) { assertionFailed(doubleHook, s, line, file); }
void fftwf_assertion_failed(const char* s, int line, const char* file) { assertionFailed(floatHook, s, line, file); }
}
