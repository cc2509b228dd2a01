// FFTW's failed checks reach these first, as they reach the library's in a host that links it first;
// they note FFTW's allocator finding no memory and pass on to the library's handlers. FFTW's thread
// set-up is passed on likewise, noting when it throws. Linked into the executables of the tests that
// lower the address-space limit.

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "memory_limit.hpp"

namespace {

using Handler = void (*)(const char*, int, const char*);
using SetUp = int (*)(void);

std::atomic<bool> allocationCheckFailed{false};
std::atomic<bool> setUpThrew{false};

template <typename Fn>
Fn nextSymbol(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Resolved at load time: under the limit, looking them up could fail.
const Handler libraryDouble = nextSymbol<Handler>("fftw_assertion_failed");
const Handler libraryFloat = nextSymbol<Handler>("fftwf_assertion_failed");
const SetUp fftwSetUp = nextSymbol<SetUp>("fftw_init_threads");
const SetUp fftwfSetUp = nextSymbol<SetUp>("fftwf_init_threads");

int noteSetUp(SetUp setUp) {
    try {
        return setUp();
    } catch (...) {
        setUpThrew = true;
        throw;
    }
}

void noteCheck(const char* s, const char* file) {
    const std::size_t length = file != nullptr ? std::strlen(file) : 0;
    if (s != nullptr && std::strcmp(s, "p") == 0 && length >= 7 && std::strcmp(file + length - 7, "alloc.c") == 0)
        allocationCheckFailed = true;
}

}  // namespace

bool ryn_test::fftwAllocationCheckFailed() { return allocationCheckFailed; }
bool ryn_test::fftwSetUpThrew() { return setUpThrew; }

extern "C" __attribute__((visibility("default"))) int fftw_init_threads(void) { return noteSetUp(fftwSetUp); }
extern "C" __attribute__((visibility("default"))) int fftwf_init_threads(void) { return noteSetUp(fftwfSetUp); }

extern "C" __attribute__((visibility("default"))) void fftw_assertion_failed(const char* s, int line,
                                                                             const char* file) {
    noteCheck(s, file);
    libraryDouble(s, line, file);
}

extern "C" __attribute__((visibility("default"))) void fftwf_assertion_failed(const char* s, int line,
                                                                              const char* file) {
    noteCheck(s, file);
    libraryFloat(s, line, file);
}
