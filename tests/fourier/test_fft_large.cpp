// Long transforms through the host-layout drivers, against FFTW planned directly on copies of the
// data: the parallel forms of the copies and of the spectrum completion, FFTW's own threads for one
// long vector, and a split batch of long vectors.

#include <gtest/gtest.h>

#include <string>

#include "fft_test_util.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

template <typename K>
class LargeFftTest : public ::testing::Test {};
TYPED_TEST_SUITE(LargeFftTest, AllFftKinds, FftKindNames);

TYPED_TEST(LargeFftTest, MatchesFftwDirectly) {
    using K = TypeParam;
    struct Case {
        u64 n, m, stride, howmany, chunk, threads;
        uint32_t strategy;
    };
    const Case cases[] = {
        {4096, 4096, 1, 6, 4, 4, FFTW_ESTIMATE},                // split, sub-ranges of 1 or 2 vectors
        {4096, 3000, 3, 6, 4, 1, fftwContext::KV_FFTW_HYBRID},  // strided, zero padding, measured
        {8192, 8192, 2, 2, 4, 1, FFTW_ESTIMATE},                // strided gather and scatter of 128 KiB
        {16384, 20000, 1, 2, 1, 1, FFTW_ESTIMATE},              // truncation, completion side by side
        {65536, 65536, 1, 1, 4, 4, FFTW_ESTIMATE},              // one vector, FFTW's threads
        {65536, 40000, 1, 2, 4, 4, FFTW_ESTIMATE},              // split
        {4096, 4096, 1, 8, 4, 1, FFTW_ESTIMATE},                // serial rows streamed past the caches
        {4096, 4000, 1, 64, 4, 4, FFTW_ESTIMATE},               // split, every body streams its rows
    };
    unsigned seed = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " m " + std::to_string(c.m) + " stride " + std::to_string(c.stride) +
                     " howmany " + std::to_string(c.howmany) + " threads " + std::to_string(c.threads));
        const HostLayout layout{c.stride, c.n, c.m, c.howmany};
        HostArray<typename K::In> in(layout.inSize());
        in.assign(randomValues<typename K::In>(layout.inSize(), seed++));
        const auto inCopy = in.values();
        const fftwContext ctx = makeContext(c.threads, c.chunk, c.strategy);
        for (int direction : {-1, 1}) {
            SCOPED_TRACE("direction " + std::to_string(direction));
            const auto expected = referenceHostOutput<K::kind>(in.data(), layout, direction);
            for (Driver driver : kBothDrivers) {
                SCOPED_TRACE(driverName(driver));
                typename K::Cache cache;
                HostArray<typename K::Out> out(layout.outSize());
                callDriver<K>(driver, ctx, &cache, in.data(), out.data(), c.stride, c.n, c.m, c.howmany, direction);
                EXPECT_TRUE(closeTo(out.data(), expected, c.n));
                EXPECT_TRUE(out.guardsIntact());
                EXPECT_TRUE(sameBits(inCopy, in.data()));
            }
        }
    }
}

}  // namespace
