/*
 * Pins down the grain rule for batches and checks the isolated parallel loop by running it with
 * real oneTBB partitioners. Loop bodies may run on several threads at once, so they report through
 * atomics, which the tests read once the loop has returned.
 */
#include <gtest/gtest.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <vector>

#include "gateway/parallel_batches.hpp"

namespace {

TEST(BatchGrain, TwoForSmallContiguousBatchesElseEightChunks) {
    struct Case {
        uint64_t stride, howmany, chunk, grain;
    };
    // The cases sit on both sides of a limit of eight chunks: with stride 1 and chunk 4, howmany
    // 31 gives 2 but 32 gives 32. Stride 3 gives eight chunks even for howmany 1.
    for (const Case& c : {Case{1, 31, 4, 2}, Case{1, 32, 4, 32}, Case{1, 0, 4, 2}, Case{1, 1000, 4, 32},
                          Case{3, 1, 4, 32}, Case{3, 1000, 2, 16}, Case{1, 7, 1, 2}, Case{1, 8, 1, 8}}) {
        EXPECT_EQ(ryn_fft::batchGrain(c.stride, c.howmany, c.chunk), c.grain)
            << "stride " << c.stride << ", howmany " << c.howmany << ", chunk " << c.chunk;
    }
}

// Both forms visit every index once (the stepped form every step's first index).
TEST(ParallelForIsolated, CoversTheRangeOnce) {
    constexpr int count = 10000;
    std::vector<std::atomic<int>> hits(count);
    ryn_fft::parallelForIsolated(
        tbb::blocked_range<int>(0, count, 16),
        [&](const tbb::blocked_range<int>& r) {
            for (int i = r.begin(); i != r.end(); ++i) ++hits[i];
        },
        tbb::simple_partitioner());
    // Adds to the same counters as the first loop, so index 3 ends at 1 + 10 = 11 and index 4 at
    // 1; a second visit would show as 2 or 21.
    ryn_fft::parallelForIsolated(
        0, count, 3, [&](int i) { hits[i] += 10; }, tbb::auto_partitioner());
    for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), i % 3 == 0 ? 11 : 1) << "index " << i;
}

// The workers run with the caller's floating-point settings, here its rounding mode.
TEST(ParallelForIsolated, WorkersUseTheCallersRoundingMode) {
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    std::atomic<int> wrong{0};
    ryn_fft::parallelForIsolated(
        tbb::blocked_range<int>(0, 4096, 1),
        [&](const tbb::blocked_range<int>& r) {
            for (int i = r.begin(); i != r.end(); ++i) {
                // Volatile keeps the compiler from computing the quotient itself, without regard
                // to the rounding mode set at run time.
                volatile double one = 1.0, three = 3.0;
                const double third = one / three;  // rounded up, so three thirds exceed 1
                if (std::fegetround() != FE_UPWARD || third * three <= 1.0) ++wrong;
            }
        },
        tbb::simple_partitioner());
    std::fesetround(saved);
    EXPECT_EQ(wrong.load(), 0);
}

// Cancelling the host's enclosing work does not reach a loop that is already isolated from it.
TEST(ParallelForIsolated, HostCancellationDoesNotReachTheLoop) {
    tbb::task_group_context host;
    std::atomic<int> done{0};
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 1),
        [&](const tbb::blocked_range<int>&) {
            // Cancelled before the inner loop starts, so a loop bound to this context would skip
            // iterations and leave done below 1000.
            host.cancel_group_execution();
            ryn_fft::parallelForIsolated(
                0, 1000, 1, [&](int) { ++done; }, tbb::simple_partitioner());
        },
        tbb::simple_partitioner(), host);
    EXPECT_EQ(done.load(), 1000);
}

}  // namespace
