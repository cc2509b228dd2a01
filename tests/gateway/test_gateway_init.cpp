#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "error_text.hpp"
#include "gateway/assertion_hook.hpp"
#include "ryn_fft/gateway.hpp"

// FFTW's thread initialisers, counted and passed on. The gateway's objects are linked into this
// executable, so their calls bind here.
namespace {

std::atomic<int> doubleInits{0};
std::atomic<int> floatInits{0};

template <typename Fn>
Fn realSymbol(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) std::abort();
    return reinterpret_cast<Fn>(sym);
}

// What a check failing inside a gateway call gives.
std::string hookText(void (*check)(const char*, int, const char*)) {
    return ryn_test::errorText([check] {
        ryn_fft::GatewayCallScope inside;
        check("probe", 1, "probe.c");
    });
}

}  // namespace

extern "C" int fftw_init_threads(void) {
    ++doubleInits;
    return realSymbol<int (*)(void)>("fftw_init_threads")();
}

extern "C" int fftwf_init_threads(void) {
    ++floatInits;
    return realSymbol<int (*)(void)>("fftwf_init_threads")();
}

namespace {

// The first getInstance of the process, from many threads at once: one instance, FFTW's threads
// initialised once per precision, and the hook that turns FFTW's checks into exceptions installed
// in both precisions.
TEST(GatewayInitialisation, HappensOnceWhenManyThreadsAskFirst) {
    ASSERT_EQ(doubleInits.load(), 0);
    ASSERT_EQ(floatInits.load(), 0);

    constexpr int threads = 16;
    std::atomic<int> waiting{threads};
    std::vector<const ryn_fft::fftwApi*> seen(threads, nullptr);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            seen[t] = &ryn_fft::fftwApi::getInstance();
        });
    }
    for (auto& th : pool) th.join();

    for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(doubleInits.load(), 1);
    EXPECT_EQ(floatInits.load(), 1);
    EXPECT_EQ(hookText(fftw_assertion_failed), "FFTWAssertionFailure");
    EXPECT_EQ(hookText(fftwf_assertion_failed), "FFTWAssertionFailure");

    for (int i = 0; i < 1000; ++i) EXPECT_EQ(&ryn_fft::fftwApi::getInstance(), seen[0]);
    EXPECT_EQ(doubleInits.load(), 1);
    EXPECT_EQ(floatInits.load(), 1);
}

}  // namespace
