/*
 * Checks the FFT context as a plain value: what its constructors set, what its setters store, what
 * copy and move assignment carry over, and which strategy it reports for a given length.
 * expectFields compares each field twice, once through the getters and once through the object's
 * raw bytes, so the memory layout is pinned together with the accessors. The compile-time checks
 * hold the conditions under which that byte view makes sense.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ryn_fft/context.hpp"

namespace {

using ryn_fft::fftwContext;

// The context as a host sees it when it is passed by value: five fields in this order and width.
struct ContextLayout {
    uint64_t numThreads;
    uint64_t chunkSize;
    uint32_t planStrategy;
    int32_t embedStyle;
    bool mayOverwrite;
};

static_assert(std::is_same_v<std::underlying_type_t<fftwContext::EmbedStyleType>, int32_t>);
static_assert(fftwContext::EmbedCompact == 0 && fftwContext::EmbedFull == 1);
// fieldsOf copies this many bytes out of a context, so equal sizes keep the read inside the
// object.
static_assert(sizeof(fftwContext) == sizeof(ContextLayout));
// A virtual function would put a table pointer into the object and shift the fields behind it.
static_assert(!std::is_polymorphic_v<fftwContext>);

ContextLayout fieldsOf(const fftwContext& ctx) {
    ContextLayout layout;
    std::memcpy(&layout, &ctx, sizeof layout);
    return layout;
}

void expectFields(const fftwContext& ctx, uint64_t threads, uint64_t chunk, uint32_t strategy,
                  fftwContext::EmbedStyleType embed, bool overwrite) {
    EXPECT_EQ(ctx.getNumThreads(), threads);
    EXPECT_EQ(ctx.getChunkSize(), chunk);
    EXPECT_EQ(ctx.getPlanStrategy(), strategy);
    EXPECT_EQ(ctx.getEmbedStyle(), embed);
    EXPECT_EQ(ctx.mayOverwrite(), overwrite);
    const ContextLayout raw = fieldsOf(ctx);
    EXPECT_EQ(raw.numThreads, threads);
    EXPECT_EQ(raw.chunkSize, chunk);
    EXPECT_EQ(raw.planStrategy, strategy);
    EXPECT_EQ(raw.embedStyle, static_cast<int32_t>(embed));
    EXPECT_EQ(raw.mayOverwrite, overwrite);
}

TEST(Context, ConstructorsAndTheExportedHybridConstant) {
    // Taking the address needs the constant as exported data of the library.
    const uint32_t* hybrid = &fftwContext::KV_FFTW_HYBRID;
    EXPECT_EQ(*hybrid, 0xFFFFFFFFu);

    expectFields(fftwContext(), 1, 4, 64, fftwContext::EmbedCompact, false);
    expectFields(fftwContext(8, fftwContext::KV_FFTW_HYBRID, fftwContext::EmbedFull, true), 8, 4, 0xFFFFFFFFu,
                 fftwContext::EmbedFull, true);
    expectFields(fftwContext(UINT64_MAX, 0, fftwContext::EmbedCompact, false), UINT64_MAX, 4, 0,
                 fftwContext::EmbedCompact, false);
}

TEST(Context, SettersStoreUnchangedAndAssignmentCopiesEveryField) {
    fftwContext source;
    source.setNumThreads(0);
    source.setChunkSize(0);
    source.setPlanStrategy(0x20);  // no validation: any flag word is kept
    source.setEmbedStyle(fftwContext::EmbedFull);
    source.setMayOverwrite(true);
    expectFields(source, 0, 0, 0x20, fftwContext::EmbedFull, true);

    // The target differs from the source in all five fields, so one that the assignment left out
    // would show.
    fftwContext copied(5, 64, fftwContext::EmbedCompact, false);
    fftwContext& copyResult = (copied = source);
    EXPECT_EQ(&copyResult, &copied);
    expectFields(copied, 0, 0, 0x20, fftwContext::EmbedFull, true);

    source.setChunkSize(9);
    fftwContext moved(5, 64, fftwContext::EmbedCompact, false);
    fftwContext& moveResult = (moved = std::move(source));
    EXPECT_EQ(&moveResult, &moved);
    expectFields(moved, 0, 9, 0x20, fftwContext::EmbedFull, true);

    const fftwContext constructedCopy(moved);
    expectFields(constructedCopy, 0, 9, 0x20, fftwContext::EmbedFull, true);
}

TEST(Context, PlanStrategyForALength) {
    struct Case {
        uint32_t stored;
        uint64_t n;
        uint32_t strategy;
    };
    const uint32_t hybrid = fftwContext::KV_FFTW_HYBRID;
    // With the hybrid value stored, the length decides: 8192 still gives 0, 8193 gives 64. The
    // other stored words come back unchanged for short and long lengths alike. The length 2^32
    // would become 0 if it were narrowed to 32 bits, and the answer would then be 0 instead of 64.
    for (const Case& c : {Case{hybrid, 0, 0}, Case{hybrid, 1, 0}, Case{hybrid, 8192, 0}, Case{hybrid, 8193, 64},
                          Case{hybrid, UINT64_MAX, 64}, Case{hybrid, uint64_t{1} << 32, 64}, Case{0, 1, 0},
                          Case{0, 8193, 0}, Case{0, UINT64_MAX, 0}, Case{64, 1, 64}, Case{64, 8193, 64},
                          Case{0x21, 100, 0x21}, Case{0x21, 100000, 0x21}}) {
        const fftwContext ctx(1, c.stored, fftwContext::EmbedCompact, false);
        EXPECT_EQ(ctx.getPlanStrategy(c.n), c.strategy) << "stored " << c.stored << ", n " << c.n;
        // Without a length the stored word itself is reported, the hybrid value included.
        EXPECT_EQ(ctx.getPlanStrategy(), c.stored);
    }
}

}  // namespace
