#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "error_text.hpp"
#include "gateway/assertion_hook.hpp"
#include "probes.hpp"
#include "ryn_fft/gateway.hpp"

// Where a failed FFTW check becomes an exception: on a thread inside a gateway call. (Off such a
// thread the handler aborts; test_gateway_failures checks that in child processes.)

namespace {

using ryn_fft::fftwApi;
using ryn_fft::GatewayCallScope;
using ryn_fft::insideGatewayCall;
using ryn_test::errorText;

bool insideOnAnotherThread() {
    bool inside = true;
    std::thread([&] { inside = insideGatewayCall(); }).join();
    return inside;
}

TEST(GatewayCallMark, IsPerThreadNestsAndEndsWithItsScopeAlsoWhenTheCheckThrows) {
    fftwApi::getInstance();  // installs the hook
    EXPECT_FALSE(insideGatewayCall());
    {
        GatewayCallScope outer;
        EXPECT_TRUE(insideGatewayCall());
        EXPECT_FALSE(insideOnAnotherThread());
        {
            GatewayCallScope inner;
            EXPECT_TRUE(insideGatewayCall());
        }
        EXPECT_TRUE(insideGatewayCall());
        EXPECT_EQ(errorText([] { fftw_assertion_failed("probe", 1, "probe.c"); }), "FFTWAssertionFailure");
        EXPECT_EQ(errorText([] { fftwf_assertion_failed("probe", 1, "probe.c"); }), "FFTWAssertionFailure");
    }
    EXPECT_FALSE(insideGatewayCall());

    EXPECT_EQ(errorText([] {
                  GatewayCallScope scope;
                  fftw_assertion_failed("probe", 1, "probe.c");
              }),
              "FFTWAssertionFailure");
    EXPECT_FALSE(insideGatewayCall());
}

// FFTW's allocator checks the pointer p it got in alloc.c, in either precision, with whatever path
// the build gives the file; that failure is out of memory. Every other check is FFTW's assertion,
// also after an allocation's.
TEST(GatewayCallMark, FailedAllocationCheckIsOutOfMemory) {
    fftwApi::getInstance();
    const struct {
        const char* expression;
        const char* file;
        const char* text;
    } cases[] = {
        {"p", "alloc.c", "FFTW:nomem"},
        {"p", "kernel/alloc.c", "FFTW:nomem"},
        {"p", "/build/fftw3-3.3.10/kernel/alloc.c", "FFTW:nomem"},
        {"p", "planner.c", "FFTWAssertionFailure"},
        {"n > 0", "alloc.c", "FFTWAssertionFailure"},
        {"p", "alloc.h", "FFTWAssertionFailure"},
        {"p", "c", "FFTWAssertionFailure"},
    };
    for (const auto& c : cases)
        for (auto check : {fftw_assertion_failed, fftwf_assertion_failed}) {
            SCOPED_TRACE(std::string(c.expression) + " in " + c.file +
                         (check == fftw_assertion_failed ? ", double" : ", float"));
            EXPECT_EQ(errorText([&] {
                          GatewayCallScope scope;
                          check(c.expression, 42, c.file);
                      }),
                      c.text);
        }
}

// Every kind of gateway call that reaches FFTW marks its thread: a check failing inside FFTW's
// function becomes the gateway's exception, the thread is unmarked and the lock free afterwards.
TEST(GatewayCallMark, FailedCheckInsideEachKindOfGatewayCallThrows) {
    probe::reset();
    const fftwApi& api = fftwApi::getInstance();
    fftw_complex in[4] = {}, out[4] = {};
    fftwf_complex inF[4] = {}, outF[4] = {};
    const fftw_iodim64 dim{4, 1, 1};
    fftw_plan plan = probe::smallPlan();
    fftwf_plan planF = probe::smallPlanF();
    struct Case {
        const char* name;
        probe::Probed failing;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"destroyPlan double", probe::Probed::DestroyPlan, [&] { api.destroyPlan(plan); }},
        {"destroyPlan float", probe::Probed::DestroyPlanF, [&] { api.destroyPlan(planF); }},
        {"planWithNThreads double", probe::Probed::PlanWithThreads, [&] { api.planWithNThreads<double>(1); }},
        {"planWithNThreads float", probe::Probed::PlanWithThreadsF, [&] { api.planWithNThreads<float>(1); }},
        {"planThreaded", probe::Probed::PlanWithThreads,
         [&] {
             api.planThreaded(1, 1, &dim, 0, static_cast<const fftw_iodim64*>(nullptr), in, out, FFTW_FORWARD,
                              uint32_t{FFTW_ESTIMATE});
         }},
        {"planManyThreaded", probe::Probed::PlanWithThreadsF,
         [&] {
             const int n = 4;
             api.planManyThreaded(1, 1, &n, 1, inF, static_cast<const int*>(nullptr), 1, 4, outF,
                                  static_cast<const int*>(nullptr), 1, 4, FFTW_FORWARD, uint32_t{FFTW_ESTIMATE});
         }},
        {"execute double", probe::Probed::ExecuteDft, [&] { api.execute(plan, in, out); }},
        {"execute float", probe::Probed::ExecuteDftF, [&] { api.execute(planF, inF, outF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe::reset();
        probe::failCheckIn(c.failing);
        EXPECT_EQ(errorText(c.call), "FFTWAssertionFailure");
        EXPECT_FALSE(insideGatewayCall());
        // The lock is free: a planner call on this thread would otherwise spin for ever.
        fftw_plan again = probe::smallPlan();
        EXPECT_NE(again, nullptr);
        api.destroyPlan(again);
    }
    api.destroyPlan(plan);
    api.destroyPlan(planF);
}

}  // namespace
