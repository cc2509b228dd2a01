#include <dlfcn.h>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "error_text.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/gateway.hpp"

// The huge allocations below must fail with a null answer, not end the process under
// AddressSanitizer. Visible, so that the sanitizer's runtime finds it despite the hidden default.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

// The assertion layer of the library: not in a public header, found by the dynamic linker.
extern "C" {
void fftw_set_assertion_failed_fcn(void (*hook)(void));
void fftwf_set_assertion_failed_fcn(void (*hook)(void));
void fftw_assertion_failed(const char* s, int line, const char* file);
void fftwf_assertion_failed(const char* s, int line, const char* file);
}

namespace {

using ryn_fft::fftwApi;
using ryn_test::ChildOutcome;
using ryn_test::errorText;
using ryn_test::limitAddressSpace;
using ryn_test::runInChild;

TEST(GatewayMemory, UnallocatableSizeThrowsNomemAndSizeZeroNever) {
    EXPECT_EQ(errorText([] { fftwApi::malloc(uint64_t{1} << 62); }), "FFTW:nomem");
    EXPECT_EQ(errorText([] { fftwApi::malloc(UINT64_MAX); }), "FFTW:nomem");
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(errorText([&] { p = fftwApi::malloc(0); }), "<no exception>");
    fftwApi::free(p);  // whatever FFTW answered, null included
}

// The process finds the library's definitions of the layer before FFTW's.
TEST(AssertionLayer, LibrarysHandlersAreFoundFirst) {
    fftwApi::getInstance();
    for (void* symbol :
         {reinterpret_cast<void*>(&fftw_assertion_failed), reinterpret_cast<void*>(&fftwf_assertion_failed),
          reinterpret_cast<void*>(&fftw_set_assertion_failed_fcn),
          reinterpret_cast<void*>(&fftwf_set_assertion_failed_fcn)}) {
        Dl_info info{};
        ASSERT_NE(dladdr(symbol, &info), 0);
        EXPECT_NE(std::string(info.dli_fname).find("libryn_fft"), std::string::npos) << info.dli_fname;
    }
}

// ---------------------------------------------------------------------------------------------
// Child processes.

enum ChildCode : int {
    kOk = 0,
    kNoLimit = 10,
    kNoException,
    kWrongException,
    kSmallPlanFailed,
    kSmallPlanWrong,
};

const char* describe(int code) {
    switch (code) {
        case kNoLimit: return "the address-space limit could not be set";
        case kNoException: return "the huge plan did not throw";
        case kWrongException: return "the huge plan threw something else than FFTW:nomem";
        case kSmallPlanFailed: return "a small plan after the failure was null";
        case kSmallPlanWrong: return "a small plan after the failure computed a wrong result";
        default: return "unexpected exit code";
    }
}

// A c2c plan of the largest prime length below 2^30: FFTW plans it with Rader's algorithm, whose
// tables of about n complex values cannot be had under the limit, so FFTW's allocation check fails
// inside the planner, which is out of memory and no broken FFTW. (A power of two would not do: FFTW plans those with small buffered twiddles.)
// FFTW_ESTIMATE never touches the arrays.
template <typename T>
int planHugeTransform() {
    alignas(16) static T area[4][2];
    const fftw_iodim64 dim{1073741789, 1, 1};
    const std::string text = errorText([&] {
        auto plan = fftwApi::getInstance().plan(1, &dim, 0, nullptr, area, area + 2, FFTW_FORWARD, FFTW_ESTIMATE);
        std::fprintf(stderr, "huge plan answered %p\n", static_cast<void*>(plan));
    });
    if (text == "<no exception>") return kNoException;
    if (text != "FFTW:nomem") {
        std::fprintf(stderr, "huge plan threw: %s\n", text.c_str());
        return kWrongException;
    }
    return kOk;
}

// A small transform planned and run through the gateway, checked against the direct sum.
template <typename T>
int planSmallTransform(unsigned seed) {
    using C = std::complex<T>;
    constexpr int n = 16;
    const auto data = ryn_test::randomValues<C>(n, seed);
    std::vector<C> in(data), out(n);
    auto* i = reinterpret_cast<T(*)[2]>(in.data());
    auto* o = reinterpret_cast<T(*)[2]>(out.data());
    const fftwApi& api = fftwApi::getInstance();
    const fftw_iodim64 dim{n, 1, 1};
    auto plan = api.plan(1, &dim, 0, nullptr, i, o, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    if (plan == nullptr) return kSmallPlanFailed;
    api.execute(plan, i, o);
    api.destroyPlan(plan);
    const auto expected = ryn_test::dftC2C(std::vector<ryn_test::cld>(data.begin(), data.end()), -1);
    return ryn_test::closeTo(out.data(), expected, n) ? kOk : kSmallPlanWrong;
}

std::string report(const ChildOutcome& outcome) {
    std::string text = outcome.timedOut ? "the child hung and was killed; " : "";
    if (WIFEXITED(outcome.status))
        text += "exit code " + std::to_string(WEXITSTATUS(outcome.status)) + " (" +
                describe(WEXITSTATUS(outcome.status)) + ")";
    else if (WIFSIGNALED(outcome.status))
        text += "killed by signal " + std::to_string(WTERMSIG(outcome.status));
    return text + "; child's stderr:\n" + outcome.stderrText;
}

// A planner's failed allocation reaches FFTW's check, which the gateway turns into "FFTW:nomem" in
// both precisions; the lock is free afterwards, on this thread and on another.
TEST(AssertionLayer, FailedAllocationInsidePlannerThrowsNomemAndLeavesTheGatewayUsable) {
    const ChildOutcome outcome = runInChild([] {
        fftwApi::getInstance();
        if (!limitAddressSpace(uint64_t{512} << 20)) return int(kNoLimit);
        for (int code : {planHugeTransform<double>(), planHugeTransform<float>(), planSmallTransform<double>(1),
                         planSmallTransform<float>(2)})
            if (code != kOk) return code;
        int other = kSmallPlanFailed;
        std::thread([&] {
            other = planSmallTransform<double>(3);
            if (other == kOk) other = planSmallTransform<float>(4);
        }).join();
        return other;
    });
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == kOk) << report(outcome);
}

// Off a gateway call the library's handlers behave as FFTW's own, a message and then abort, whether
// the gateway's hook is installed or not: on a thread that no gateway call is running on (FFTW's own
// workers are such threads) nothing could catch an exception, which would end in std::terminate.
TEST(AssertionLayer, OffAGatewayCallTheHandlerReportsAndAborts) {
    for (bool hookInstalled : {false, true})
        for (bool plainThread : {false, true})  // a std::thread of its own, or the installing thread
            for (bool single : {false, true}) {
                SCOPED_TRACE(std::string(hookInstalled ? "gateway's hook" : "no hook") +
                             (plainThread ? ", plain thread" : ", installing thread") +
                             (single ? ", float" : ", double"));
                const ChildOutcome outcome = runInChild([=] {
                    if (hookInstalled) {
                        fftwApi::getInstance();
                    } else {
                        fftw_set_assertion_failed_fcn(nullptr);
                        fftwf_set_assertion_failed_fcn(nullptr);
                    }
                    const auto check = [single] {
                        if (single)
                            fftwf_assertion_failed("probe-check", 42, "probe.c");
                        else
                            fftw_assertion_failed("probe-check", 42, "probe.c");
                    };
                    if (plainThread)
                        std::thread(check).join();
                    else
                        check();
                    return 0;
                });
                EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGABRT) << report(outcome);
                EXPECT_NE(outcome.stderrText.find("assertion failed: probe-check"), std::string::npos)
                    << outcome.stderrText;
                EXPECT_EQ(outcome.stderrText.find("terminate"), std::string::npos) << outcome.stderrText;
            }
}

}  // namespace
