#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "gateway/thread_split.hpp"
#include "ryn_fft/context.hpp"

namespace {

using ryn_fft::fftwContext;

struct SplitCase {
    uint64_t threads;
    uint64_t n;
    uint64_t howmany;
    bool split;
    uint64_t threadsAfter;
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c) {
    return os << "t=" << c.threads << " n=" << c.n << " howmany=" << c.howmany;
}

class SplitPolicy : public ::testing::TestWithParam<SplitCase> {};

// Only the thread count may change: the other fields carry values a driver could not mistake.
TEST_P(SplitPolicy, AnswersAndLowersTheThreadCount) {
    const SplitCase c = GetParam();
    fftwContext ctx(c.threads, fftwContext::KV_FFTW_HYBRID, fftwContext::EmbedFull, true);
    ctx.setChunkSize(7);

    EXPECT_EQ(ryn_fft::splitThreads(ctx, c.n, c.howmany), c.split);
    EXPECT_EQ(ctx.getNumThreads(), c.threadsAfter);
    EXPECT_EQ(ctx.getChunkSize(), 7u);
    EXPECT_EQ(ctx.getPlanStrategy(), fftwContext::KV_FFTW_HYBRID);
    EXPECT_EQ(ctx.getEmbedStyle(), fftwContext::EmbedFull);
    EXPECT_TRUE(ctx.mayOverwrite());
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, SplitPolicy,
    ::testing::Values(
        // One thread or none: never split, count kept, whatever the batch.
        SplitCase{0, 1024, 100, false, 0}, SplitCase{0, 1u << 20, 1, false, 0}, SplitCase{1, 1024, 100, false, 1},
        SplitCase{1, 1u << 20, 1, false, 1}, SplitCase{1, 1, 1u << 20, false, 1},
        // A single transform (or none) keeps FFTW's threads only from 65536 points.
        SplitCase{4, 65535, 1, false, 1}, SplitCase{4, 65536, 1, false, 4}, SplitCase{4, 65535, 0, false, 1},
        SplitCase{4, 65536, 0, false, 4}, SplitCase{4, 1u << 30, 1, false, 4},
        // A batch always leaves FFTW one thread; it is split when n > (98304 / howmany) / bits(n).
        SplitCase{4, 1024, 8, false, 1}, SplitCase{4, 1024, 9, true, 1}, SplitCase{2, 256, 42, false, 1},
        SplitCase{2, 256, 43, true, 1}, SplitCase{2, 1, 98304, false, 1}, SplitCase{2, 1, 98305, true, 1},
        // The bit count steps at a power of two: 1023 has 10 bits (limit 1092), 1024 has 11 (992).
        SplitCase{4, 1023, 9, false, 1},
        // A long batch is split and still gets one FFTW thread per plan.
        SplitCase{8, 65536, 2, true, 1}, SplitCase{uint64_t{1} << 40, 16, 2, false, 1}));

TEST(WorthSplitting, WorkAgainstTheLimit) {
    // n = 2 has 2 bits.
    EXPECT_FALSE(ryn_fft::worthSplitting(2, 24576));  // limit (98304 / 24576) / 2 = 2
    EXPECT_TRUE(ryn_fft::worthSplitting(2, 24577));   // limit 3 / 2 = 1
    EXPECT_TRUE(ryn_fft::worthSplitting(uint64_t{1} << 40, 2));
    EXPECT_FALSE(ryn_fft::worthSplitting(8, 2));  // limit 49152 / 4 bits
}

}  // namespace
