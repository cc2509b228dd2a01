// A host cache that takes a plan and leaves the offering call's handle null: the call has no plan to
// run and is refused, in a message that names the cache, before it writes anything.

#include <gtest/gtest.h>

#include <string>

#include "error_text.hpp"
#include "fft_test_util.hpp"

namespace {

using namespace ryn_test;

// Tests put the name of the called function in front of this and compare the whole text, so the
// wording, leading colon included, must match the library's message exactly.
constexpr const char* kClearedByCache = ": the host's plan cache took a new plan and left the call's handle to it null";

// Rows are brace-initialised by position: driver, stride, n, howmany, chunk, threads.
struct Case {
    Driver driver;
    u64 stride, n, howmany, chunk, threads;
};

std::string describe(const Case& c) {
    return std::string(driverName(c.driver)) + " stride " + std::to_string(c.stride) + " n " + std::to_string(c.n) +
           " howmany " + std::to_string(c.howmany) + " chunk " + std::to_string(c.chunk) + " threads " +
           std::to_string(c.threads);
}

// Each case must fail with the driver's own name in the message, even where the no-copy driver
// hands the work to the copying path.
template <typename K>
void expectHostLayoutRefused() {
    // With chunks of 4, a howmany of 12 makes three full chunks and leaves nothing for a single
    // plan, while 13 leaves one vector over and so needs both plans.
    const Case cases[] = {
        {Driver::Copy, 1, 8, 12, 4, 1},                                        // the chunk plan alone
        {Driver::Copy, 3, 8, 6, 4, 1},                                         // the single plan alone
        {Driver::Copy, 1, 8, 13, 4, 1},                                        // both
        {Driver::Copy, 1, 16, 1300, 4, 4},                                     // split over workers
        {Driver::NoCopy, 1, 8, 12, 4, 1},                                      // the no-copy driver's own path
        {Driver::NoCopy, 1, 16, 1300, 4, 4}, {Driver::NoCopy, 2, 8, 6, 4, 1},  // handed to the copying path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FftKindNames::GetName<K>(0) + " " + describe(c));
        // Input vectors hold m values and output vectors n, and the two can differ by kind, so
        // each array gets its own size.
        const u64 m = inputLength(K::kind, c.n);
        HostArray<typename K::In> in(c.howmany * m);
        in.assign(randomValues<typename K::In>(c.howmany * m, 9));
        HostArray<typename K::Out> out(c.howmany * c.n);
        // A fresh cache for each case keeps the size check below from counting plans taken in an
        // earlier one.
        typename K::Cache cache(Offers::AcceptAndClear);
        const std::string error = errorText([&] {
            callDriver<K>(c.driver, makeContext(c.threads, c.chunk), &cache, in.data(), out.data(), c.stride, c.n, m,
                          c.howmany, -1);
        });
        EXPECT_EQ(error, std::string(driverName(c.driver)) + kClearedByCache);
        EXPECT_TRUE(out.untouched());
        // Shows that the cache did take a plan, so the refusal comes from the cleared handle. It
        // is a lower bound because the number of plans depends on the case.
        EXPECT_GE(cache.size(), 1u);
    }
}

TEST(ClearedCachePlans, HostLayoutDriversRefuseTheCall) {
    expectHostLayoutRefused<FftKind<double, 2>>();
    expectHostLayoutRefused<FftKind<float, 0>>();
    expectHostLayoutRefused<FftKind<double, 1>>();
}

// The rank selects the one- or two-dimensional function; all other arguments are the same for
// both.
template <typename K>
void expectInterleavedRefused(int rank, bool planOnly) {
    const u64 n = 8;
    const u64 m = 4;
    SCOPED_TRACE(FftKindNames::GetName<K>(0) + " rank " + std::to_string(rank) + (planOnly ? " plan only" : ""));
    HostArray<typename K::In> in(n * m);
    in.assign(randomValues<typename K::In>(n * m, 10));
    // Real-to-complex output is a full spectrum here, so the output needs n * m values, 32, for
    // either kind.
    HostArray<typename K::Out> out(n * m);
    typename K::Cache cache(Offers::AcceptAndClear);
    auto* i = reinterpret_cast<typename K::FftwIn*>(in.data());
    auto* o = reinterpret_cast<typename K::FftwOut*>(out.data());
    const ryn_fft::fftwContext ctx;
    const std::string error = errorText([&] {
        if (rank == 1)
            ryn_fft::interleavedFFT1D<typename K::Real, K::kind>(ctx, &cache, i, o, n, m, -1, planOnly);
        else
            ryn_fft::interleavedFFT2D<typename K::Real, K::kind>(ctx, &cache, i, o, n, m, -1, planOnly);
    });
    const std::string function = rank == 1 ? "interleavedFFT1D" : "interleavedFFT2D";
    EXPECT_EQ(error, function + kClearedByCache);
    EXPECT_TRUE(out.untouched());
    // Exactly one plan is offered, whatever the rank: these calls don't split the batch into chunk
    // and single plans.
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ClearedCachePlans, InterleavedCallsRefuseTheCall) {
    // A plan-only call is refused like one that would also run the transform.
    for (int rank : {1, 2})
        for (bool planOnly : {false, true}) {
            expectInterleavedRefused<FftKind<double, 2>>(rank, planOnly);
            expectInterleavedRefused<FftKind<float, 0>>(rank, planOnly);
        }
}

}  // namespace
