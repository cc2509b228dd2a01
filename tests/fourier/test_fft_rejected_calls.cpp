// Calls of the host-layout drivers that transform nothing: an empty batch, arguments outside the
// contract, and shapes FFTW cannot plan. None of them may touch the output.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fft_test_util.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

struct Call {
    u64 n, stride, howmany, chunk, threads;
};

std::string describe(const Call& c) {
    return "n " + std::to_string(c.n) + " stride " + std::to_string(c.stride) + " howmany " +
           std::to_string(c.howmany) + " chunk " + std::to_string(c.chunk) + " threads " + std::to_string(c.threads);
}

template <typename K>
class RejectedCallTest : public ::testing::Test {
protected:
    // Runs c with both drivers on a fresh cache; `rejected` says whether a runtime_error is expected.
    // Either way the output and the cache stay untouched.
    static void expectNothingDone(const Call& c, uint32_t strategy, bool rejected) {
        SCOPED_TRACE(describe(c));
        const u64 m = inputLength(K::kind, c.n) + 1;
        // Room for every vector, partial slabs included, so that a stray write shows as a change.
        const u64 vectors = std::max<u64>(c.howmany, 1) + c.stride;
        HostArray<typename K::In> in(vectors * m);
        in.assign(randomValues<typename K::In>(vectors * m, 5));
        for (Driver driver : kBothDrivers) {
            SCOPED_TRACE(driverName(driver));
            HostArray<typename K::Out> out(vectors * std::max<u64>(c.n, 1));
            typename K::Cache cache;
            auto call = [&] {
                callDriver<K>(driver, makeContext(c.threads, c.chunk, strategy), &cache, in.data(), out.data(),
                              c.stride, c.n, m, c.howmany, -1);
            };
            if (rejected)
                EXPECT_THROW(call(), std::runtime_error);
            else
                EXPECT_NO_THROW(call());
            EXPECT_TRUE(out.untouched());
            EXPECT_TRUE(cache.log.finds.empty());
            EXPECT_TRUE(cache.log.offers.empty());
        }
    }
};
TYPED_TEST_SUITE(RejectedCallTest, AllFftKinds, FftKindNames);

// n = 0 or howmany = 0 returns before anything else, whatever the other arguments.
TYPED_TEST(RejectedCallTest, EmptyBatchDoesNothing) {
    const Call calls[] = {
        {0, 1, 4, 4, 1}, {0, 3, 6, 4, 4}, {0, 1, 100000, 4, 4}, {0, 0, 4, 4, 1},  // stride 0
        {0, 1, 4, 0, 1},                                                          // chunk 0
        {0, 3, 4, 4, 1},                                                          // partial slab
        {8, 0, 0, 4, 1}, {8, 1, 0, 0, 1}, {8, 5, 0, 0, 4},                        // no vectors
    };
    for (const Call& c : calls) this->expectNothingDone(c, FFTW_ESTIMATE, false);
}

TYPED_TEST(RejectedCallTest, StrideOrChunkZeroIsRejected) {
    const Call calls[] = {
        {8, 0, 4, 4, 1},   {16, 0, 1300, 4, 4}, {8, 1, 4, 0, 1},
        {8, 2, 4, 0, 1},   {16, 1, 1300, 0, 4}, {16, 4, 1300, 0, 4},
    };
    for (const Call& c : calls) this->expectNothingDone(c, FFTW_ESTIMATE, true);
}

// The vectors of a partial last slab lie past the howmany * n outputs the host holds.
TYPED_TEST(RejectedCallTest, PartialSlabIsRejected) {
    const Call calls[] = {
        {8, 3, 4, 4, 1}, {8, 2, 5, 4, 1}, {8, 4, 2, 4, 1}, {8, 6, 13, 3, 1}, {16, 5, 1303, 4, 4},
    };
    for (const Call& c : calls) this->expectNothingDone(c, FFTW_ESTIMATE, true);
}

// FFTW answers no plan for a wisdom-only strategy without wisdom; the call reports it, naming the
// length, instead of executing a null plan. (1031 is planned nowhere else, so FFTW has no wisdom.)
TYPED_TEST(RejectedCallTest, UnplannableShapeIsReported) {
    using K = TypeParam;
    const Call calls[] = {{1031, 1, 3, 4, 1}, {1031, 2, 6, 4, 1}, {1031, 1, 100, 4, 4}, {1031, 3, 99, 4, 4}};
    for (const Call& c : calls) {
        SCOPED_TRACE(describe(c));
        const u64 m = inputLength(K::kind, c.n);
        HostArray<typename K::In> in(c.howmany * m);
        in.assign(randomValues<typename K::In>(c.howmany * m, 9));
        for (Driver driver : kBothDrivers) {
            SCOPED_TRACE(driverName(driver));
            HostArray<typename K::Out> out(c.howmany * c.n);
            typename K::Cache cache;
            try {
                callDriver<K>(driver, makeContext(c.threads, c.chunk, FFTW_WISDOM_ONLY), &cache, in.data(), out.data(),
                              c.stride, c.n, m, c.howmany, -1);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("1031"), std::string::npos) << e.what();
            }
            EXPECT_TRUE(out.untouched());
            EXPECT_TRUE(cache.log.offers.empty()) << "a null plan was offered";
        }
    }
}

}  // namespace
