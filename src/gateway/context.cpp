#include "ryn_fft/context.hpp"

#include "gateway/thread_split.hpp"

namespace ryn_fft {

const uint32_t fftwContext::KV_FFTW_HYBRID = 0xFFFFFFFFu;

fftwContext::fftwContext() : fftwContext(1, kFftwEstimate, EmbedCompact, false) {}

fftwContext::fftwContext(uint64_t numThreads, uint32_t planStrategy, EmbedStyleType embedStyle, bool mayOverwrite)
    : numThreads(numThreads),
      chunkSize(4),
      planStrategy(planStrategy),
      embedStyle(embedStyle),
      overwrite(mayOverwrite) {}

fftwContext& fftwContext::operator=(const fftwContext& other) = default;
fftwContext& fftwContext::operator=(fftwContext&& other) = default;

// Out of line, so that a host resolving them from the shared library finds them.
uint64_t fftwContext::getNumThreads() const { return numThreads; }
void fftwContext::setNumThreads(uint64_t value) { numThreads = value; }
uint64_t fftwContext::getChunkSize() const { return chunkSize; }
void fftwContext::setChunkSize(uint64_t value) { chunkSize = value; }
uint32_t fftwContext::getPlanStrategy() const { return planStrategy; }
void fftwContext::setPlanStrategy(uint32_t value) { planStrategy = value; }
fftwContext::EmbedStyleType fftwContext::getEmbedStyle() const { return embedStyle; }
void fftwContext::setEmbedStyle(EmbedStyleType value) { embedStyle = value; }
bool fftwContext::mayOverwrite() const { return overwrite; }
void fftwContext::setMayOverwrite(bool value) { overwrite = value; }

uint32_t fftwContext::getPlanStrategy(uint64_t n) const { return planStrategyFor(planStrategy, n); }

bool worthSplitting(uint64_t n, uint64_t howmany) {
    if (howmany == 0) return false;
    uint64_t bits = 0;
    for (uint64_t v = n; v != 0; v >>= 1) ++bits;
    const uint64_t limit = bits == 0 ? 0 : (98304 / howmany) / bits;
    return n > limit;
}

bool splitThreads(fftwContext& ctx, uint64_t n, uint64_t howmany) {
    const uint64_t t = ctx.getNumThreads();
    if (t <= 1) return false;
    if (howmany <= 1) {
        // Only one long transform is worth FFTW's own threads.
        if (n < 65536) ctx.setNumThreads(1);
        return false;
    }
    ctx.setNumThreads(1);
    return worthSplitting(n, howmany);
}

}  // namespace ryn_fft
