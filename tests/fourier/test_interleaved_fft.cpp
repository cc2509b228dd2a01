// interleavedFFT1D and interleavedFFT2D on data in FFTW's own layout, against directly summed DFTs.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "error_text.hpp"
#include "fft_test_util.hpp"
#include "interleaved_test_util.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;
using ryn_fft::fftwPlanKey;

// The helpers come from the Interleaved base, which depends on K, so test bodies reach them
// through this-> or TestFixture::. run1D and run2D are also taken by address and called without an
// object, which works because they are static and share one signature.
template <typename K>
class InterleavedTest : public ::testing::Test, public Interleaved<K> {};
TYPED_TEST_SUITE(InterleavedTest, AllFftKinds, FftKindNames);

std::string shapeText(u64 n, u64 m, int style, int sign) {
    return "n " + std::to_string(n) + " m " + std::to_string(m) + " style " + std::to_string(style) + " sign " +
           std::to_string(sign);
}

// With both embedding styles, kind 0 delivers the full spectrum of every transform, rows n apart.
TYPED_TEST(InterleavedTest, OneDimensionalMatchesDirectSum) {
    using K = TypeParam;
    using In = typename K::In;
    using Out = typename K::Out;
    struct Case {
        u64 n, m, threads;
        uint32_t strategy;
    };
    // The lengths run from 1 through odd and even values to 64. The 64-point case asks for 4
    // threads, which also changes the expected key, since its last argument is c.threads > 1.
    const Case cases[] = {
        {8, 1, 1, FFTW_ESTIMATE}, {8, 3, 1, FFTW_ESTIMATE},  {1, 4, 1, FFTW_ESTIMATE},
        {2, 3, 1, FFTW_ESTIMATE}, {3, 5, 1, FFTW_ESTIMATE},  {7, 2, 1, FFTW_MEASURE},
        {16, 6, 1, FFTW_MEASURE}, {64, 3, 4, FFTW_ESTIMATE}, {12, 9, 1, fftwContext::KV_FFTW_HYBRID},
    };
    // The seed advances once per combination of case, style and sign, so the first case uses 70
    // for sign -1 and 71 for sign 1. The cache variants share one input and one expected result.
    unsigned seed = 70;
    for (const Case& c : cases) {
        for (int style : {0, 1}) {
            fftwContext ctx = makeContext(c.threads, 4, c.strategy);
            ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(style));
            // The row length depends on the embedding style for some kinds, so it is read after
            // setEmbedStyle. The buffer size, the direct sum and the run all rely on the same
            // layout.
            const u64 row = this->inRow(ctx, c.n);
            for (int sign : {-1, 1}) {
                SCOPED_TRACE(shapeText(c.n, c.m, style, sign) + " threads " + std::to_string(c.threads));
                HostArray<In> in(row * c.m);
                in.assign(randomValues<In>(row * c.m, seed++));
                // This copy serves twice: it refills the input before each cache variant, and it
                // is the reference for the check that the input was not written. It must be taken
                // before the first transform, as a complex-to-real one may destroy its input.
                const auto inCopy = in.values();
                const auto expected = this->expected1D(in.data(), c.n, c.m, row, sign);
                for (CacheUse use : kAllCacheUses) {
                    SCOPED_TRACE(cacheName(use));
                    auto cache = makeCache<K>(use);
                    // Restores the data that the previous cache variant may have overwritten.
                    // Without it, a complex-to-real run would transform leftovers and fail against
                    // an expected result computed from the original values.
                    in.assign(inCopy);
                    HostArray<Out> out(c.n * c.m);
                    this->run1D(ctx, cache.get(), in.data(), out.data(), c.n, c.m, sign, false);
                    EXPECT_TRUE(closeTo(out.data(), expected, c.n));
                    EXPECT_TRUE(out.guardsIntact());
                    EXPECT_TRUE(in.guardsIntact());
                    // Only FFTW's complex-to-real transforms may destroy their input.
                    if (K::kind != 1) {
                        EXPECT_TRUE(sameBits(inCopy, in.data())) << "the input was written";
                    }
                    // With CacheUse::None the pointer is null and there is no log to inspect, so
                    // only the numerical checks apply.
                    if (cache == nullptr) continue;
                    // The expected key spells out rank 1, m transforms, zero address residues for
                    // both arrays, not in place, the style, and whether several threads are used.
                    // The zeros hold because a HostArray built without an offset starts on a
                    // 16-byte boundary.
                    const fftwPlanKey key(c.n, 1, c.m, sign, 0, 0, false, ctx.getEmbedStyle(), c.threads > 1);
                    // A fatal check, because the next statement indexes finds[0]. One call makes
                    // one lookup and, as the cache starts empty, one offer, even when the cache
                    // does not keep the plan.
                    ASSERT_EQ(cache->log.finds.size(), 1u);
                    EXPECT_TRUE(cache->log.finds[0] == key)
                        << keyText(cache->log.finds[0]) << " expected " << keyText(key);
                    EXPECT_EQ(cache->log.offers.size(), 1u);
                }
            }
        }
    }
}

// A complex transform in place: the key says so, and a plan made by planOnly serves the next call.
template <typename T>
class InPlaceTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(InPlaceTest, Precisions);

// Two calls share one cache. The first has planOnly set and makes the plan, the second transforms
// with it, so two lookups but a single offer are expected.
TYPED_TEST(InPlaceTest, ComplexTransformInPlace) {
    using K = FftKind<TypeParam, 2>;
    using C = typename K::In;
    for (u64 n : {5u, 16u}) {
        const u64 m = 3;
        const auto x = randomValues<C>(n * m, 80 + static_cast<unsigned>(n));
        const auto expected = Interleaved<K>::expected1D(x.data(), n, m, n, -1);
        for (uint32_t strategy : {FFTW_ESTIMATE, FFTW_MEASURE}) {
            SCOPED_TRACE("n " + std::to_string(n) + " strategy " + std::to_string(strategy));
            const fftwContext ctx = makeContext(1, 4, strategy);
            HostArray<C> data(n * m);
            typename K::Cache cache;
            Interleaved<K>::run1D(ctx, &cache, data.data(), data.data(), n, m, -1, true);
            // The values go in after planning because FFTW_MEASURE may overwrite the arrays it
            // plans on. Filling them before the planOnly call would leave the second call with
            // damaged input.
            data.assign(x);
            Interleaved<K>::run1D(ctx, &cache, data.data(), data.data(), n, m, -1, false);
            EXPECT_TRUE(closeTo(data.data(), expected, n));
            ASSERT_EQ(cache.log.offers.size(), 1u);
            // Bit 24 marks an in-place plan. Comparing the whole word also requires that both
            // address residues are 0 and that no other flag is set.
            EXPECT_EQ(cache.log.offers[0].flags, 0x1000000u);
            EXPECT_EQ(cache.log.finds.size(), 2u);
        }
    }
}

// In place with a measuring strategy, on the first plan of a shape: FFTW's measuring planners write
// the arrays they plan on, which here hold the caller's unread input. Each case runs in a forked
// child on one thread, so that no earlier case has left FFTW wisdom for the shape; with a recording
// cache the child also checks that the one lookup and the one offer carry the in-place key.
template <typename K>
class InPlaceMeasuredTest : public ::testing::Test, public Interleaved<K> {};
TYPED_TEST_SUITE(InPlaceMeasuredTest, AllFftKinds, FftKindNames);

TYPED_TEST(InPlaceMeasuredTest, FirstPlanOfAShapeTransformsTheCallersData) {
    using K = TypeParam;
    using T = typename K::Real;
    using In = typename K::In;
    using Out = typename K::Out;
    struct Shape {
        u64 n, m;
        bool twoD;
    };
    // The last shape is one two-dimensional transform of 8 rows of 16; the others are 3 separate
    // transforms each. All of them are planned with measuring strategies, so the planner really
    // runs on the caller's array.
    const Shape shapes[] = {{8, 3, false}, {64, 3, false}, {1000, 3, false}, {16, 8, true}};
    // Complex-to-real transforms run with sign 1, their backward direction; the two other kinds
    // run forward with -1.
    const int sign = K::kind == 1 ? 1 : -1;
    unsigned seed = 300;
    for (const Shape& s : shapes) {
        for (uint32_t strategy : {uint32_t{FFTW_MEASURE}, fftwContext::KV_FFTW_HYBRID}) {
            for (int style : {0, 1}) {
                if (K::kind == 2 && style == 1) continue;  // the style only places complex sides of real kinds
                fftwContext ctx = makeContext(1, 4, strategy);
                ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(style));
                const u64 row = this->inRow(ctx, s.n);
                for (CacheUse use : {CacheUse::None, CacheUse::Accepting}) {
                    SCOPED_TRACE(std::string(s.twoD ? "2-D " : "1-D ") + shapeText(s.n, s.m, style, sign) +
                                 " strategy " + std::to_string(strategy) + ", " + cacheName(use));
                    // Complex values: room for either side of every kind.
                    HostArray<std::complex<T>> area(std::max(row, s.n) * s.m);
                    // Input and output share this memory. For n 8 and m 3, a real-to-complex run
                    // reads real values but writes 24 complex ones, so an area sized for the input
                    // alone would be overrun by the result.
                    In* data = reinterpret_cast<In*>(area.data());
                    typename TestFixture::Expected expected;
                    if (s.twoD) {
                        // input2D both fills data and returns the expected result. The
                        // one-dimensional branch can use arbitrary random values instead, since
                        // expected1D sums whatever data holds. Either way the reference is ready
                        // before the transform overwrites the area.
                        expected = this->input2D(data, s.n, s.m, row, sign, seed++);
                    } else {
                        const auto x = randomValues<In>(row * s.m, seed++);
                        std::copy(x.begin(), x.end(), data);
                        expected = this->expected1D(data, s.n, s.m, row, sign);
                    }
                    // The fork gives the child its own copy of the area and of the expected
                    // values. Its transform and any wisdom it gathers vanish with it, so the next
                    // iteration again meets FFTW without a plan for the shape.
                    const ChildOutcome outcome = runInChild([&] {
                        auto cache = makeCache<K>(use);
                        auto run = s.twoD ? &TestFixture::run2D : &TestFixture::run1D;
                        Out* result = reinterpret_cast<Out*>(data);
                        run(ctx, cache.get(), data, result, s.n, s.m, sign, false);
                        const auto close = closeTo(result, expected, s.twoD ? s.n * s.m : s.n);
                        // A gtest expectation failing in the child would not register in the
                        // parent, so the child reports through stderr and its return value: 1 for
                        // wrong values, 2 for a wrong lookup or offer, 0 for success.
                        if (!close) {
                            std::fprintf(stderr, "%s\n", close.message());
                            return 1;
                        }
                        if (cache == nullptr) return 0;
                        const fftwPlanKey key(s.n, s.twoD ? 2 : 1, s.m, sign, 0, 0, true, ctx.getEmbedStyle(), false);
                        const auto& log = cache->log;
                        // The sizes are tested first so that short-circuiting keeps the [0]
                        // accesses within the logs. Both the lookup and the offer must carry the
                        // key with the in-place argument set to true.
                        if (log.finds.size() == 1 && log.finds[0] == key && log.offers.size() == 1 &&
                            log.offers[0] == key)
                            return 0;
                        std::fprintf(stderr, "%zu finds, %zu offers, expected one each of %s\n", log.finds.size(),
                                     log.offers.size(), keyText(key).c_str());
                        return 2;
                    });
                    // WIFEXITED comes first because WEXITSTATUS has a meaning only after a normal
                    // exit. A child killed by a signal therefore fails here too.
                    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
                        << "child status " << outcome.status << ": " << outcome.stderrText;
                }
            }
        }
    }
}

// The key records the residues of the caller's arrays.
TYPED_TEST(InterleavedTest, KeyRecordsAddressResidues) {
    using K = TypeParam;
    const u64 n = 8, m = 2;
    const fftwContext ctx;
    HostArray<typename K::In> in(n * m, 8);
    // The second argument offsets the array from a 16-byte boundary. An output of float precision
    // can sit at offset 4, while double needs alignment to 8 and so gets offset 8.
    HostArray<typename K::Out> out(n * m, 4 % alignof(typename K::Out) == 0 ? 4 : 8);
    in.assign(randomValues<typename K::In>(n * m, 90));
    const auto expected = this->expected1D(in.data(), n, m, this->inRow(ctx, n), -1);
    typename K::Cache cache;
    this->run1D(ctx, &cache, in.data(), out.data(), n, m, -1, false);
    EXPECT_TRUE(closeTo(out.data(), expected, n));
    const uint32_t outResidue = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(out.data()) & 0xF);
    ASSERT_EQ(cache.log.offers.size(), 1u);
    // The input residue occupies the low bits and the output residue starts at bit 8. Input offset
    // 8 with output offset 4 gives 0x408, and with output offset 8 it gives 0x808.
    EXPECT_EQ(cache.log.offers[0].flags, 0x8u | (uint64_t{outResidue} << 8));
}

// planOnly makes the plan and hands it to the cache without transforming; the next call finds it.
TYPED_TEST(InterleavedTest, PlanOnlyPreparesTheCache) {
    using K = TypeParam;
    using In = typename K::In;
    using Out = typename K::Out;
    for (bool twoD : {false, true}) {
        SCOPED_TRACE(twoD ? "2-D" : "1-D");
        const u64 n = 6, m = 4;
        // Both runners have the same signature, so one pointer lets the rest of the body serve
        // either rank.
        auto run = twoD ? &TestFixture::run2D : &TestFixture::run1D;
        const fftwContext ctx;
        HostArray<In> in(n * m);
        in.assign(randomValues<In>(n * m, 91));
        for (CacheUse use : kAllCacheUses) {
            SCOPED_TRACE(cacheName(use));
            auto cache = makeCache<K>(use);
            HostArray<Out> out(n * m);
            run(ctx, cache.get(), in.data(), out.data(), n, m, -1, true);
            EXPECT_TRUE(out.untouched()) << "planOnly transformed";
            if (cache == nullptr) continue;
            ASSERT_EQ(cache->log.offers.size(), 1u);
            EXPECT_EQ(cache->log.offers[0].rank, twoD ? 2u : 1u);
            // An accepting cache now holds the plan. The other caches were offered it as well but
            // hold nothing, which decides how the second call behaves.
            EXPECT_EQ(cache->size(), use == CacheUse::Accepting ? 1u : 0u);
            run(ctx, cache.get(), in.data(), out.data(), n, m, -1, false);
            EXPECT_FALSE(out.untouched());
            EXPECT_EQ(cache->log.finds.size(), 2u);
            // Both calls look the plan up, so there are two finds either way. If the first offer
            // was kept, the second call reuses that plan and offers nothing; otherwise it has to
            // plan again and makes a second offer.
            EXPECT_EQ(cache->log.offers.size(), use == CacheUse::Accepting ? 1u : 2u);
        }
    }
}

// No transforms, or transforms of length 0: nothing is planned, asked or written.
TYPED_TEST(InterleavedTest, EmptyShapesDoNothing) {
    using K = TypeParam;
    const u64 shapes[][2] = {{0, 3}, {5, 0}, {0, 0}};
    for (const auto& s : shapes) {
        for (bool twoD : {false, true}) {
            SCOPED_TRACE("n " + std::to_string(s[0]) + " m " + std::to_string(s[1]) + (twoD ? " 2-D" : " 1-D"));
            auto run = twoD ? &TestFixture::run2D : &TestFixture::run1D;
            // The arrays hold 16 elements although the shapes are empty, so a stray write to
            // either one would be noticed.
            HostArray<typename K::In> in(16);
            HostArray<typename K::Out> out(16);
            typename K::Cache cache;
            run(fftwContext(), &cache, in.data(), out.data(), s[0], s[1], -1, false);
            EXPECT_TRUE(out.untouched());
            EXPECT_TRUE(in.untouched());
            EXPECT_TRUE(cache.log.finds.empty());
            EXPECT_TRUE(cache.log.offers.empty());
        }
    }
}

// A plan FFTW cannot make (wisdom-only strategy, no wisdom) is reported with the length, not executed.
TYPED_TEST(InterleavedTest, UnplannableShapeIsReported) {
    using K = TypeParam;
    for (bool twoD : {false, true}) {
        SCOPED_TRACE(twoD ? "2-D" : "1-D");
        auto run = twoD ? &TestFixture::run2D : &TestFixture::run1D;
        // No other test in these suites uses length 1031, so the measuring cases above cannot
        // leave wisdom that would make this shape plannable.
        const u64 n = 1031, m = 3;
        HostArray<typename K::In> in(n * m);
        in.assign(randomValues<typename K::In>(n * m, 92));
        HostArray<typename K::Out> out(n * m);
        typename K::Cache cache;
        try {
            run(makeContext(1, 4, FFTW_WISDOM_ONLY), &cache, in.data(), out.data(), n, m, -1, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("1031"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(out.untouched());
        EXPECT_TRUE(cache.log.offers.empty());
    }
}

// The cache throws when it is offered the plan. The exception must pass through the call unchanged
// in type, and the untouched output shows that the offer comes before the transform is executed.
// One logged offer means that the call does not try again.
TYPED_TEST(InterleavedTest, ThrowingCacheReachesTheCaller) {
    using K = TypeParam;
    for (bool twoD : {false, true}) {
        SCOPED_TRACE(twoD ? "2-D" : "1-D");
        auto run = twoD ? &TestFixture::run2D : &TestFixture::run1D;
        const u64 n = 8, m = 3;
        HostArray<typename K::In> in(n * m);
        in.assign(randomValues<typename K::In>(n * m, 93));
        HostArray<typename K::Out> out(n * m);
        typename K::Cache cache(Offers::Throw);
        EXPECT_THROW(run(fftwContext(), &cache, in.data(), out.data(), n, m, -1, false), std::runtime_error);
        EXPECT_TRUE(out.untouched());
        EXPECT_EQ(cache.log.offers.size(), 1u);
    }
}

// Two-dimensional sizes are FFTW ints: n, m and n*m must fit.
TYPED_TEST(InterleavedTest, TwoDimensionalSizesBeyondIntAreRejected) {
    using K = TypeParam;
    // 2^31 is one more than the largest int. In 65536 x 65536 both sides fit but the product is
    // 2^32. A length of 2^32 cut to 32 bits would become 0 and look like an empty shape, so the
    // check must be made on the 64-bit values.
    const u64 shapes[][2] = {{u64{1} << 31, 1}, {1, u64{1} << 31}, {65536, 65536}, {u64{1} << 32, 1}};
    for (const auto& s : shapes) {
        SCOPED_TRACE("n " + std::to_string(s[0]) + " m " + std::to_string(s[1]));
        // Sixteen elements are far fewer than the shapes claim, so the rejection has to come
        // before any element is read or written.
        HostArray<typename K::In> in(16);
        HostArray<typename K::Out> out(16);
        typename K::Cache cache;
        EXPECT_THROW(this->run2D(fftwContext(), &cache, in.data(), out.data(), s[0], s[1], -1, false),
                     std::runtime_error);
        EXPECT_TRUE(out.untouched());
        EXPECT_TRUE(cache.log.offers.empty());
    }
}

// One transform of m rows of n values. Kind 0 delivers the full two-dimensional spectrum (rows n
// apart) with both styles; kind 1 gets the half spectrum of a real array and returns n*m times it.
TYPED_TEST(InterleavedTest, TwoDimensionalMatchesDirectSum) {
    using K = TypeParam;
    using In = typename K::In;
    using Out = typename K::Out;
    // The third number is the thread count. A single row and rows of one value are included, where
    // one of the two dimensions has length 1.
    const u64 shapes[][3] = {{4, 3, 1}, {5, 2, 1}, {6, 4, 1}, {1, 3, 1}, {3, 1, 1},
                             {8, 5, 1}, {2, 2, 1}, {7, 3, 4}, {16, 6, 4}};
    unsigned seed = 94;
    for (const auto& s : shapes) {
        const u64 n = s[0], m = s[1];
        for (int style : {0, 1}) {
            fftwContext ctx = makeContext(s[2], 4);
            ctx.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(style));
            const u64 row = this->inRow(ctx, n);
            for (int sign : {-1, 1}) {
                SCOPED_TRACE(shapeText(n, m, style, sign));
                HostArray<In> in(row * m);
                // For kind 1 the input must be the half spectrum of a real array, so random values
                // will not do. input2D writes a matching input and returns the result to expect.
                const auto expected = this->input2D(in.data(), n, m, row, sign, seed++);
                for (CacheUse use : kAllCacheUses) {
                    SCOPED_TRACE(cacheName(use));
                    auto cache = makeCache<K>(use);
                    // A fresh copy for each cache variant keeps the original intact, since a
                    // complex-to-real transform may destroy the array it reads.
                    HostArray<In> work(row * m);
                    work.assign(in.values());
                    HostArray<Out> out(n * m);
                    this->run2D(ctx, cache.get(), work.data(), out.data(), n, m, sign, false);
                    EXPECT_TRUE(closeTo(out.data(), expected, n * m));
                    EXPECT_TRUE(out.guardsIntact());
                    if (cache == nullptr) continue;
                    // Here m is the number of rows in one transform rather than a count of
                    // transforms; rank 2 is what separates this key from that of m separate
                    // transforms of length n.
                    const fftwPlanKey key(n, 2, m, sign, 0, 0, false, ctx.getEmbedStyle(), s[2] > 1);
                    ASSERT_EQ(cache->log.offers.size(), 1u);
                    EXPECT_TRUE(cache->log.offers[0] == key) << keyText(cache->log.offers[0]);
                }
            }
        }
    }
}

// A complex-to-real call whose strategy holds FFTW_PRESERVE_INPUT keeps its input whatever the cache
// holds: a plan that an earlier call of the same shape left there without the flag may overwrite its
// input, and must not serve it. FFTW cannot preserve the input of a two-dimensional one, which stays
// refused with nothing written. The cache matches all four words of a key.
template <typename T>
class PreservedInputTest : public ::testing::Test, public Interleaved<FftKind<T, 1>> {};
TYPED_TEST_SUITE(PreservedInputTest, Precisions);

TYPED_TEST(PreservedInputTest, FlagHonouredAfterAPlanMadeWithoutIt) {
    using K = FftKind<TypeParam, 1>;
    using In = typename K::In;
    using Out = typename K::Out;
    // The bit of the key's flags that sets a plan made with FFTW_PRESERVE_INPUT apart from one
    // made without it.
    constexpr uint64_t kPreservesBit = uint64_t{1} << 32;
    struct Shape {
        u64 n, m;
        bool twoD;
    };
    const Shape shapes[] = {{60, 2, false},  {1000, 2, false}, {64, 3, false}, {7, 5, false},
                            {243, 1, false}, {16, 8, true},    {6, 5, true}};
    unsigned seed = 400;
    for (const Shape& s : shapes) {
        for (uint32_t strategy : {uint32_t{FFTW_ESTIMATE}, uint32_t{FFTW_MEASURE}}) {
            for (int style : {0, 1}) {
                SCOPED_TRACE(std::string(s.twoD ? "2-D " : "1-D ") + shapeText(s.n, s.m, style, 1) + " strategy " +
                             std::to_string(strategy));
                fftwContext overwriting = makeContext(1, 4, strategy);
                overwriting.setEmbedStyle(static_cast<fftwContext::EmbedStyleType>(style));
                // Copied after the style is set, so the two contexts differ only in the strategy
                // flag. Any difference between their keys then comes from that flag.
                fftwContext preserving = overwriting;
                preserving.setPlanStrategy(strategy | FFTW_PRESERVE_INPUT);
                const u64 row = this->inRow(overwriting, s.n);
                auto run = s.twoD ? &TestFixture::run2D : &TestFixture::run1D;
                HostArray<In> in(row * s.m);
                typename TestFixture::Expected expected;
                if (s.twoD) {
                    expected = this->input2D(in.data(), s.n, s.m, row, 1, seed++);
                } else {
                    in.assign(randomValues<In>(row * s.m, seed++));
                    expected = this->expected1D(in.data(), s.n, s.m, row, 1);
                }
                const std::vector<In> input = in.values();
                typename K::Cache cache;
                {
                    // The first call may overwrite its input, so it works on a scratch copy. The
                    // original must still be whole for the second call, which has to leave it
                    // unchanged.
                    HostArray<In> scratch(row * s.m);
                    scratch.assign(input);
                    HostArray<Out> out(s.n * s.m);
                    run(overwriting, &cache, scratch.data(), out.data(), s.n, s.m, 1, false);
                }
                // These two checks establish the starting point: the cache really holds a plan,
                // and its key lacks the preserving bit. Without them the second call could pass
                // for the wrong reason.
                ASSERT_EQ(cache.size(), 1u);
                ASSERT_EQ(cache.log.offers[0].flags & kPreservesBit, 0u) << keyText(cache.log.offers[0]);
                HostArray<Out> out(s.n * s.m);
                const std::string error =
                    errorText([&] { run(preserving, &cache, in.data(), out.data(), s.n, s.m, 1, false); });
                // Checked before the ranks part ways, because a refused two-dimensional call must
                // leave the input alone just as a successful one-dimensional call must.
                EXPECT_TRUE(sameBits(input, in.data())) << "the input was overwritten";
                EXPECT_TRUE(in.guardsIntact());
                if (s.twoD) {
                    // rfind with position 0 can match only at the start of the string, so a result
                    // of 0 means that the message begins with this text.
                    EXPECT_EQ(error.rfind("interleavedFFT2D: FFTW cannot plan a two-dimensional complex-to-real", 0),
                              0u)
                        << error;
                    EXPECT_TRUE(out.untouched());
                    continue;
                }
                EXPECT_EQ(error, "<no exception>");
                EXPECT_TRUE(closeTo(out.data(), expected, s.n));
                // A second offer shows that the preserving call made its own plan. A count of 1
                // would mean that it was served by the stored one, which may overwrite its input.
                EXPECT_EQ(cache.log.offers.size(), 2u) << "the plan made without the flag served the call";
                if (cache.log.offers.size() == 2) {
                    // Apart from the added bit the flags must agree: style, residues and thread
                    // use are the same in both calls. The size test around this line keeps
                    // offers[1] within the log after a failed count.
                    EXPECT_EQ(cache.log.offers[1].flags, cache.log.offers[0].flags | kPreservesBit)
                        << keyText(cache.log.offers[1]);
                }
            }
        }
    }
}

}  // namespace
