// korvanFFT1DNoCopy gives korvanFFT1D's results: on its own path (contiguous rows, aligned output)
// with the same cached plans bit for bit, and on every other layout by handing the call over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fft_test_util.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

struct Layout {
    u64 n, m, stride, howmany, chunk, threads;
    u64 outResidue;  // bytes past a 16-byte boundary
};

std::string describe(const Layout& l) {
    return "n " + std::to_string(l.n) + " m " + std::to_string(l.m) + " stride " + std::to_string(l.stride) +
           " howmany " + std::to_string(l.howmany) + " chunk " + std::to_string(l.chunk) + " threads " +
           std::to_string(l.threads) + " out residue " + std::to_string(l.outResidue);
}

// Runs korvanFFT1D, then korvanFFT1DNoCopy on the same cache, and compares both with the reference
// and with each other. Plans are made on 16-byte aligned arrays whatever the host's output.
template <typename K>
void expectSameAsCopyingDriver(const Layout& l, unsigned seed) {
    SCOPED_TRACE(describe(l));
    const HostLayout layout{l.stride, l.n, l.m, l.howmany};
    HostArray<typename K::In> in(layout.inSize());
    in.assign(randomValues<typename K::In>(layout.inSize(), seed));
    const auto inCopy = in.values();
    const fftwContext ctx = makeContext(l.threads, l.chunk);
    for (int direction : {-1, 1}) {
        SCOPED_TRACE("direction " + std::to_string(direction));
        typename K::Cache cache;
        HostArray<typename K::Out> copied(layout.outSize(), l.outResidue);
        HostArray<typename K::Out> direct(layout.outSize(), l.outResidue);
        callDriver<K>(Driver::Copy, ctx, &cache, in.data(), copied.data(), l.stride, l.n, l.m, l.howmany, direction);
        const std::size_t offers = cache.log.offers.size();
        callDriver<K>(Driver::NoCopy, ctx, &cache, in.data(), direct.data(), l.stride, l.n, l.m, l.howmany, direction);
        EXPECT_EQ(cache.log.offers.size(), offers) << "the drivers did not share the cached plans";
        for (const auto& key : cache.log.finds) EXPECT_EQ(key.flags & 0xF0Fu, 0u) << keyText(key);
        EXPECT_TRUE(closeTo(direct.data(), referenceHostOutput<K::kind>(in.data(), layout, direction), l.n));
        EXPECT_TRUE(sameBits(copied.values(), direct.data()));
        EXPECT_TRUE(direct.guardsIntact());
        EXPECT_TRUE(sameBits(inCopy, in.data()));
    }
}

template <typename K>
class NoCopyTest : public ::testing::Test {};
TYPED_TEST_SUITE(NoCopyTest, AllFftKinds, FftKindNames);

TYPED_TEST(NoCopyTest, EqualsCopyingDriver) {
    using K = TypeParam;
    // Row lengths whose output rows stay 16-byte aligned for every kind and precision (n % 4 == 0),
    // so that all of these take the own path.
    const Layout layouts[] = {
        {8, 8, 1, 1, 4, 1, 0},        {12, 5, 1, 11, 4, 1, 0},     // chunks, a leftover, zero padding
        {16, 40, 1, 8, 3, 1, 0},                                   // truncation
        {4, 4, 1, 6, 1, 1, 0},        {16, 16, 1, 1300, 4, 4, 0},  // split
        {20, 7, 1, 2000, 3, 4, 0},                                 // split, leftovers in sub-ranges
        {1024, 1024, 1, 10, 4, 4, 0},                              // split into sub-ranges of 1 or 2 vectors
    };
    unsigned seed = 20;
    for (const Layout& l : layouts) expectSameAsCopyingDriver<K>(l, seed++);
}

TYPED_TEST(NoCopyTest, HandsOtherLayoutsOver) {
    using K = TypeParam;
    const Layout layouts[] = {
        {8, 8, 2, 6, 4, 1, 0},   // stride 2
        {6, 6, 3, 9, 4, 1, 0},   // stride 3
        {9, 4, 5, 10, 4, 1, 0},  // stride above the chunk
        {8, 8, 1, 5, 4, 1, 8},   // output at residue 8
        {7, 9, 1, 9, 4, 1, 8},
        {24, 24, 2, 1000, 4, 4, 0},  // split strided
        {16, 16, 1, 1300, 4, 4, 8},  // split, output at residue 8
        {5, 5, 1, 4, 4, 1, 0},       // odd rows: aligned only for complex double output
        {5, 5, 1, 1, 4, 1, 0},       // one row is always aligned
        {6, 6, 1, 2, 4, 1, 0},       // aligned rows except for real float output
        // longer odd rows
        {125, 125, 1, 3, 4, 1, 0},
        {243, 100, 1, 2, 1, 1, 0},
    };
    unsigned seed = 40;
    for (const Layout& l : layouts) expectSameAsCopyingDriver<K>(l, seed++);
}

}  // namespace
