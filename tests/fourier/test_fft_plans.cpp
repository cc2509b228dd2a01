// The FFT plan builders: the keys they look up and offer, who owns the plan afterwards, and the batch
// layout of the plans they make.

#include "fourier/fft_plans.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_text.hpp"
#include "fft_test_util.hpp"
#include "fourier/fft_plan_pair.hpp"
#include "gateway/exported_call.hpp"
#include "movement/buffer_pool.hpp"
#include "ryn_fft/gateway.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;
using ryn_fft::fftwPlanEnv;
using ryn_fft::fftwPlanKey;

using Env2 = fftwPlanEnv<double, 2>;
using Cache2 = FftTestCache<double, 2>;

// Plans are built through fftwPlanEnv and FFTPlanPair against caches that log each lookup and
// offer, and the tests read those logs, the returned ownership flag and the plan itself. The
// builder looks a key up, plans on a miss and offers the new plan under the same key; its return
// value then tells whether the caller must destroy the plan. Later tests run a batched plan to see
// where its output lands, check work buffer sizes against the largest plan, and make a cache throw
// while a pooled buffer pair is borrowed.
fftw_complex* fftwPtr(std::complex<double>* p) { return reinterpret_cast<fftw_complex*>(p); }

struct KeyCase {
    const char* what;
    // Residues are the bytes by which the arrays are shifted off alignment; they end up in the low
    // bits of the key.
    u64 inResidue, outResidue;
    bool inPlace;
    int sign;
    u64 threads;
    int style;
    // The word is a union of separate bits. Residues 8 and 4 give 0x8 for the input and 4 shifted
    // left by 8, 0x400, for the output, together 0x408. Two threads and three threads set the same
    // bit, so the key does not hold the count.
    uint64_t flags;
};

// Complex double, n 1024, m 8: the key's flag word for each variation of the call.
TEST(PlanKeys, FlagsOfOneDimensionalPlans) {
    const KeyCase cases[] = {
        {"aligned, forward, compact, one thread", 0, 0, false, -1, 1, 0, 0},
        {"backward", 0, 0, false, 1, 1, 0, 0x10000},
        {"in place", 0, 0, true, -1, 1, 0, 0x1000000},
        {"two threads", 0, 0, false, -1, 2, 0, 0x10000000},
        {"residues 8 and 4", 8, 4, false, -1, 1, 0, 0x408},
        {"full-length embedding", 0, 0, false, -1, 1, 1, 0x100000},
        {"everything", 8, 8, true, 1, 3, 1, 0x11110808},
    };
    const u64 n = 1024, m = 8;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        HostArray<std::complex<double>> in(n * m, c.inResidue), out(n * m, c.outResidue);
        fftwContext ctx = makeContext(c.threads, 4);
        ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(c.style));
        Cache2 cache;
        fftw_plan p = nullptr;
        // An in-place call passes the input pointer twice, so the output residue in the key is the
        // input's as well.
        std::complex<double>* target = c.inPlace ? in.data() : out.data();
        // False means that the cache has taken the plan, so this test must not destroy it.
        EXPECT_FALSE(Env2(&ctx, &cache).createPlan1D(n, m, fftwPtr(in.data()), fftwPtr(target), c.sign, p));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(cache.log.finds.size(), 1u);
        // The counts are asserted, not just expected, because the next lines index the first entry
        // of each log.
        ASSERT_EQ(cache.log.offers.size(), 1u);
        const fftwPlanKey& key = cache.log.offers[0];
        // If a plan were offered under another key than the one looked up, the next identical call
        // would miss it and plan again.
        EXPECT_TRUE(key == cache.log.finds[0]);
        EXPECT_EQ(key.n, n);
        EXPECT_EQ(key.rank, 1u);
        EXPECT_EQ(key.m, m);
        EXPECT_EQ(key.flags, c.flags) << keyText(key);
    }
}

// Real-to-complex n 7, m 3: the embedding style changes bit 20 of the key only.
TEST(PlanKeys, EmbeddingStyleChangesOneBit) {
    // The keys are copied out because each style has its own cache, which is gone after its
    // iteration.
    std::vector<fftwPlanKey> keys;
    for (int style : {0, 1}) {
        fftwContext ctx;
        ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(style));
        std::vector<double> in(21);
        // Three rows of 7 values fit either style: the compact one needs 3 * 4 = 12 values, the
        // full-length one 3 * 7 = 21.
        std::vector<std::complex<double>> out(21);
        FftTestCache<double, 0> cache;
        fftw_plan p = nullptr;
        const fftwPlanEnv<double, 0> env(&ctx, &cache);
        env.createPlan1D(7, 3, in.data(), fftwPtr(out.data()), -1, p);
        ASSERT_EQ(cache.log.offers.size(), 1u);
        keys.push_back(cache.log.offers[0]);
    }
    EXPECT_EQ(keys[0].n, keys[1].n);
    EXPECT_EQ(keys[0].m, keys[1].m);
    // The exclusive or keeps just the bits that differ, so the direction, thread and residue bits
    // have to agree between the two calls too.
    EXPECT_EQ(keys[0].flags ^ keys[1].flags, 0x100000u);
}

TEST(PlanKeys, TwoDimensionalPlanKey) {
    const fftwContext ctx;
    std::vector<float> in(24);
    std::vector<std::complex<float>> out(24);
    FftTestCache<float, 0> cache;
    fftwf_plan p = nullptr;
    const fftwPlanEnv<float, 0> env(&ctx, &cache);
    EXPECT_FALSE(env.createPlan2D(6, 4, in.data(), reinterpret_cast<fftwf_complex*>(out.data()), 1, p));
    ASSERT_EQ(cache.log.offers.size(), 1u);
    const fftwPlanKey& key = cache.log.offers[0];
    EXPECT_EQ(key.n, 6u);
    EXPECT_EQ(key.rank, 2u);
    EXPECT_EQ(key.m, 4u);
    // The mask drops the lower 16 bits, where the residues are, since these plain vectors do not
    // fix their alignment. What remains is the backward bit, which sign 1 sets even for a
    // real-to-complex plan.
    EXPECT_EQ(key.flags & 0xFFFF0000u, 0x10000u) << keyText(key);
}

// ---------------------------------------------------------------------------------------------
// Who owns the plan: false means the cache does, true the caller.

struct Arrays {
    // Room for 64 values covers both shapes planned on these arrays, 16 * 4 and 8 * 8.
    HostArray<std::complex<double>> in{64}, out{64};
    fftw_complex* i() { return fftwPtr(in.data()); }
    fftw_complex* o() { return fftwPtr(out.data()); }
};

TEST(PlanOwnership, CacheHitCallsNothingElse) {
    const fftwContext ctx;
    Arrays a;
    Cache2 cache;
    fftw_plan first = nullptr, second = nullptr;
    EXPECT_FALSE(Env2(&ctx, &cache).createPlan1D(16, 4, a.i(), a.o(), -1, first));
    EXPECT_FALSE(Env2(&ctx, &cache).createPlan1D(16, 4, a.i(), a.o(), -1, second));
    // Equal pointers show that the second call was served the stored plan: two lookups, but one
    // offer.
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.log.finds.size(), 2u);
    EXPECT_EQ(cache.log.offers.size(), 1u);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(PlanOwnership, AcceptedPlanBelongsToTheCache) {
    const fftwContext ctx;
    Arrays a;
    Cache2 cache;
    fftw_plan p = nullptr;
    EXPECT_FALSE(Env2(&ctx, &cache).createPlan1D(16, 4, a.i(), a.o(), 1, p));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(cache.holds(cache.log.offers.at(0)));
}

// A refusal still leaves a usable plan in p. The return value true is the caller's only sign that
// it has to destroy it.
TEST(PlanOwnership, RefusedPlanBelongsToTheCaller) {
    const fftwContext ctx;
    Arrays a;
    Cache2 cache(Offers::Refuse);
    fftw_plan p = nullptr;
    EXPECT_TRUE(Env2(&ctx, &cache).createPlan1D(16, 4, a.i(), a.o(), -1, p));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cache.log.offers.size(), 1u);
    EXPECT_EQ(cache.size(), 0u);
    ryn_fft::fftwApi::getInstance().destroyPlan(p);
}

TEST(PlanOwnership, WithoutCacheThePlanBelongsToTheCaller) {
    const fftwContext ctx;
    Arrays a;
    for (bool twoD : {false, true}) {
        fftw_plan p = nullptr;
        const Env2 env(&ctx, nullptr);
        // Both builders follow the same ownership rule: with no cache to take the plan, they
        // return true.
        EXPECT_TRUE(twoD ? env.createPlan2D(8, 8, a.i(), a.o(), -1, p) : env.createPlan1D(16, 4, a.i(), a.o(), -1, p));
        ASSERT_NE(p, nullptr);
        ryn_fft::fftwApi::getInstance().destroyPlan(p);
    }
}

// FFTW answers no plan for a wisdom-only strategy without wisdom: nothing is offered.
TEST(PlanOwnership, NoPlanIsNeverOffered) {
    // FFTW gathers wisdom within the process from plans made earlier, so this needs a size that
    // has not been planned before; 1031 is a prime.
    const fftwContext ctx = makeContext(1, 4, FFTW_WISDOM_ONLY);
    std::vector<std::complex<double>> in(1031 * 2), out(1031 * 2);
    for (bool twoD : {false, true}) {
        Cache2 cache;
        fftw_plan p = nullptr;
        const Env2 env(&ctx, &cache);
        // True comes back here although there is no plan, so a caller has to test p before it
        // executes or destroys anything.
        EXPECT_TRUE(twoD ? env.createPlan2D(1031, 2, fftwPtr(in.data()), fftwPtr(out.data()), -1, p)
                         : env.createPlan1D(1031, 2, fftwPtr(in.data()), fftwPtr(out.data()), -1, p));
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(cache.log.finds.size(), 1u);
        EXPECT_TRUE(cache.log.offers.empty());
    }
}

TEST(PlanOwnership, TwoDimensionalSizesBeyondIntThrowBeforeTheCache) {
    const fftwContext ctx;
    Arrays a;
    Cache2 cache;
    fftw_plan p = nullptr;
    // Each length fits an int on its own, but the product 65536 * 65536 is 2^32, above the largest
    // int, 2147483647. The arrays hold just 64 values, which is enough because the call throws
    // before planning on them.
    EXPECT_THROW(Env2(&ctx, &cache).createPlan2D(65536, 65536, a.i(), a.o(), -1, p), std::runtime_error);
    EXPECT_TRUE(cache.log.offers.empty());
}

// ---------------------------------------------------------------------------------------------
// Batch layout: transforms follow each other n values apart on the real side and n/2+1 (compact)
// or n (full-length embedding) on the complex side.

TEST(PlanLayout, BatchDistancesByKindAndStyle) {
    struct Case {
        int kind, style;
        u64 idist, odist;
    };
    // For length 7 the half spectrum has 7 / 2 + 1 = 4 values. Style 0 puts that 4 on the output
    // side for kind 0 and on the input side for kind 1; style 1 makes it 7. Kind 2 has no half
    // spectrum, so the style changes nothing.
    const Case cases[] = {{0, 0, 7, 4}, {0, 1, 7, 7}, {1, 0, 4, 7}, {1, 1, 7, 7}, {2, 0, 7, 7}, {2, 1, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " style " + std::to_string(c.style));
        fftwContext ctx;
        ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(c.style));
        u64 idist = 0, odist = 0;
        // The kind is a template argument, so the run-time value from the table has to be mapped
        // to it by hand.
        if (c.kind == 0) ryn_fft::batchDistances<0>(ctx, 7, idist, odist);
        if (c.kind == 1) ryn_fft::batchDistances<1>(ctx, 7, idist, odist);
        if (c.kind == 2) ryn_fft::batchDistances<2>(ctx, 7, idist, odist);
        EXPECT_EQ(idist, c.idist);
        EXPECT_EQ(odist, c.odist);
    }
}

// A real-to-complex plan of 3 transforms of length 7 writes each half spectrum where its style says.
TEST(PlanLayout, RealToComplexBatchPlacesHalfSpectra) {
    const u64 n = 7, m = 3, half = 4;
    for (int style : {0, 1}) {
        SCOPED_TRACE("style " + std::to_string(style));
        fftwContext ctx;
        ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(style));
        const u64 odist = style == 0 ? half : n;
        const auto x = randomValues<double>(n * m, 95);
        // FFTW works on this copy, and x keeps the values from which the reference is summed
        // afterwards.
        std::vector<double> in(x);
        std::vector<std::complex<double>> out(n * m);
        fftw_plan p = nullptr;
        const fftwPlanEnv<double, 0> env(&ctx, nullptr);
        // With no cache the plan belongs to this test, which destroys it right after executing it,
        // before the checks.
        ASSERT_TRUE(env.createPlan1D(n, m, in.data(), fftwPtr(out.data()), -1, p));
        ryn_fft::fftwApi::getInstance().execute(p, in.data(), fftwPtr(out.data()));
        ryn_fft::fftwApi::getInstance().destroyPlan(p);
        for (u64 r = 0; r < m; ++r) {
            auto full = dftR2C(std::vector<long double>(x.begin() + r * n, x.begin() + r * n + n));
            // The direct sum gives all 7 values, while the plan writes just the first 4; the rest
            // are conjugates of these.
            full.resize(half);
            // Row 2 starts at value 8 in the compact style and at value 14 in the full-length one.
            EXPECT_TRUE(closeTo(out.data() + r * odist, full, n)) << "row " << r;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The drivers' work buffers hold every plan made on them: a chunk of compact transforms whenever a
// chunk plan is made (the whole batch with stride 1, one slab otherwise), else at least one.

TEST(PlanPairBuffers, HoldTheLargestPlan) {
    struct Case {
        u64 stride, howmany, chunk, rows;  // rows: transforms of the largest plan
    };
    // At stride 1 the batch decides: 3 vectors fill no chunk of 4, so the largest plan has one
    // transform, while 13 vectors need the chunk plan. Otherwise the stride decides: a slab of 3
    // stays below the chunk of 4, a slab of 5 reaches it.
    const Case cases[] = {
        {1, 3, 4, 1}, {1, 4, 4, 4},  {1, 13, 4, 4}, {1, 0, 4, 1},
        {3, 6, 4, 1}, {5, 10, 4, 4}, {9, 0, 4, 4},  {4, 0, 4, 4},  // empty strided batches plan a chunk per slab
        {8, 3, 4, 4}, {1, 7, 1, 1},
    };
    const u64 n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE("stride " + std::to_string(c.stride) + " howmany " + std::to_string(c.howmany) + " chunk " +
                     std::to_string(c.chunk));
        fftwContext ctx = makeContext(1, c.chunk);
        u64 in = 0, out = 0;
        ryn_fft::FFTPlanPair<float, 0>(&ctx, nullptr, n, c.stride, c.howmany, -1).bufferSizes(in, out);
        // The sizes are in bytes. For 4 rows of length 10 the float input needs 4 * 10 * 4 = 160
        // and the half spectra 4 * 6 * 8 = 192. They are lower bounds, so larger buffers pass.
        EXPECT_GE(in, c.rows * n * 4);
        EXPECT_GE(out, c.rows * (n / 2 + 1) * 8);
        ryn_fft::FFTPlanPair<double, 1>(&ctx, nullptr, n, c.stride, c.howmany, 1).bufferSizes(in, out);
        EXPECT_GE(in, c.rows * (n / 2 + 1) * 16);
        EXPECT_GE(out, c.rows * n * 8);
        ryn_fft::FFTPlanPair<double, 2>(&ctx, nullptr, n, c.stride, c.howmany, 1).bufferSizes(in, out);
        EXPECT_GE(in, c.rows * n * 16);
        EXPECT_GE(out, c.rows * n * 16);
    }
}

// Planning on a pair borrowed from the pool gives it back when the cache throws, whatever it throws,
// which reaches the exported function's caller.
TEST(PlanPairPool, ThrowingCacheGivesThePairBack) {
    fftwContext ctx = makeContext(1, 4);
    ctx.setMayOverwrite(true);
    FftTestCache<double, 2> throwing(Offers::Throw);
    ForeignThrowingCache<double, 2> foreign;
    for (bool inputOnly : {false, true}) {
        SCOPED_TRACE(inputOnly ? "input-only pool" : "pool of pairs");
        std::vector<std::complex<double>> hostOut(16 * 100);
        ryn_fft::FFTPlanPair<double, 2> a(&ctx, &throwing, 16, 1, 100, -1), b(&ctx, &foreign, 16, 1, 100, 1);
        u64 inBytes = 0, outBytes = 0;
        // One pool serves both pairs, since a and b share kind, length, stride and batch and
        // differ only in cache and direction.
        a.bufferSizes(inBytes, outBytes);
        std::unique_ptr<ryn_fft::MultiBufferMgr> mgr;
        if (inputOnly)
            mgr = std::make_unique<ryn_fft::MultipleInputOnlyBufferMgr>(inBytes, 0, hostOut.data());
        else
            mgr = std::make_unique<ryn_fft::MultiBufferMgr>(inBytes, outBytes);
        // The pool starts with a single entry, so a pair that was not given back would show as
        // size 0 after the throw.
        ASSERT_EQ(mgr->pool.size(), 1);
        EXPECT_THROW(ryn_fft::exportedCall("caller", [&](const char*) { a.createPlansWithPool(*mgr); }),
                     std::runtime_error);
        EXPECT_EQ(mgr->pool.size(), 1);
        // The second throw runs on the same pool as the first. The exception has to keep its own
        // type on the way out, although ForeignError has no standard base class.
        EXPECT_THROW(ryn_fft::exportedCall("caller", [&](const char*) { b.createPlansWithPool(*mgr); }), ForeignError);
        EXPECT_EQ(mgr->pool.size(), 1);
    }
}

// A null plan is reported with the caller, the kind and the shape.
TEST(FftUnplannable, NamesCallerKindAndShape) {
    using ryn_fft::throwUnplannable;
    EXPECT_EQ(errorText([] { throwUnplannable("korvanFFT1D", 0, "", 1031); }),
              "korvanFFT1D: FFTW cannot plan a real-to-complex transform of length 1031");
    EXPECT_EQ(errorText([] { throwUnplannable("korvanFFT1D", 1, "", 8); }),
              "korvanFFT1D: FFTW cannot plan a complex-to-real transform of length 8");
    // The shape text goes directly in front of the kind, so it brings its own trailing space, and
    // the calls above pass an empty one. The last argument, given only here, adds the number of
    // rows.
    EXPECT_EQ(errorText([] { throwUnplannable("interleavedFFT2D", 2, "two-dimensional ", 12, 7); }),
              "interleavedFFT2D: FFTW cannot plan a two-dimensional complex-to-complex transform of length 12 with "
              "7 rows");
}

}  // namespace
