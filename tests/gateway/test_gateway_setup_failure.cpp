#include <dlfcn.h>
#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "error_text.hpp"
#include "gateway/assertion_hook.hpp"
#include "ryn_fft/gateway.hpp"

// FFTW's thread set-up and clean-up of both precisions, counted and passed on; each can be made to
// fail FFTW's check once, as FFTW's allocator does when it finds no memory (the set-up) or as any
// other check would (the clean-up). The gateway's objects are linked into this executable, so their
// calls bind here, and so does FFTW's check to the gateway's handler.
namespace {

struct Probe {
    const char* name;
    std::atomic<int> calls{0};
    std::atomic<bool> failNext{false};
};

Probe doubleInit{"fftw_init_threads"}, floatInit{"fftwf_init_threads"};
Probe doubleCleanup{"fftw_cleanup_threads"}, floatCleanup{"fftwf_cleanup_threads"};

template <typename Fn>
Fn realSymbol(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) std::abort();
    return reinterpret_cast<Fn>(sym);
}

// The check of the probe's precision fails (and throws, inside a gateway call) when asked to.
template <typename Real>
Real passOn(Probe& probe, void (*check)(const char*, int, const char*), const char* expression, const char* file) {
    ++probe.calls;
    if (probe.failNext.exchange(false)) check(expression, 1, file);
    return realSymbol<Real>(probe.name);
}

}  // namespace

extern "C" int fftw_init_threads(void) {
    return passOn<int (*)(void)>(doubleInit, fftw_assertion_failed, "p", "kernel/alloc.c")();
}
extern "C" int fftwf_init_threads(void) {
    return passOn<int (*)(void)>(floatInit, fftwf_assertion_failed, "p", "kernel/alloc.c")();
}
extern "C" void fftw_cleanup_threads(void) {
    passOn<void (*)(void)>(doubleCleanup, fftw_assertion_failed, "probe", "probe.c")();
}
extern "C" void fftwf_cleanup_threads(void) {
    passOn<void (*)(void)>(floatCleanup, fftwf_assertion_failed, "probe", "probe.c")();
}

namespace {

int calls(const Probe& p) { return p.calls.load(); }

// A set-up that fails is cleaned up in its precision and throws "FFTW:nomem", even when the clean-up
// fails too; the next call sets up again, and once set up, never again. FFTW then plans both
// precisions.
TEST(GatewaySetUpFailure, IsCleanedUpAndRetriedByTheNextCall) {
    ASSERT_EQ(calls(doubleInit) + calls(floatInit), 0) << "the gateway was set up before the test";

    doubleInit.failNext = true;
    EXPECT_EQ(ryn_test::errorText([] { ryn_fft::fftwApi::getInstance(); }), "FFTW:nomem");
    EXPECT_EQ(calls(doubleCleanup), 1);
    EXPECT_EQ(calls(floatInit), 0) << "set up float after double failed";
    EXPECT_EQ(calls(floatCleanup), 0);

    floatInit.failNext = true;
    floatCleanup.failNext = true;
    EXPECT_EQ(ryn_test::errorText([] { ryn_fft::fftwApi::getInstance(); }), "FFTW:nomem")
        << "the clean-up's failure replaced the set-up's";
    EXPECT_EQ(calls(doubleInit), 2);
    EXPECT_EQ(calls(floatCleanup), 1);
    EXPECT_EQ(calls(doubleCleanup), 1) << "cleaned up double, which was set up";

    EXPECT_EQ(ryn_test::errorText([] { ryn_fft::fftwApi::getInstance(); }), "<no exception>");
    EXPECT_EQ(calls(doubleInit), 3);
    EXPECT_EQ(calls(floatInit), 2);
    for (int i = 0; i < 10; ++i) ryn_fft::fftwApi::getInstance();
    EXPECT_EQ(calls(doubleInit), 3);
    EXPECT_EQ(calls(floatInit), 2);

    double d[8] = {};
    float f[8] = {};
    const fftw_plan pd = fftw_plan_r2r_1d(8, d, d, FFTW_REDFT10, FFTW_ESTIMATE);
    const fftwf_plan pf = fftwf_plan_r2r_1d(8, f, f, FFTW_REDFT10, FFTW_ESTIMATE);
    EXPECT_NE(pd, nullptr);
    EXPECT_NE(pf, nullptr);
    fftw_destroy_plan(pd);
    fftwf_destroy_plan(pf);
    EXPECT_EQ(calls(doubleCleanup) + calls(floatCleanup), 2);
}

}  // namespace
