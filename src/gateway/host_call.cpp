#include "gateway/host_call.hpp"

#include <stdexcept>
#include <string>

#include "gateway/checked_size.hpp"
#include "gateway/plan_pair.hpp"
#include "gateway/thread_split.hpp"

namespace ryn_fft {

namespace {

std::string sizesText(const fftwContext& ctx, const HostBatch& b) {
    return "stride " + std::to_string(b.stride) + ", n " + std::to_string(b.n) + ", m " + std::to_string(b.m) +
           ", howmany " + std::to_string(b.howmany) + ", chunk " + std::to_string(ctx.getChunkSize());
}

// Every offset, count and byte size the drivers form from the call's sizes is bounded by one of four:
// the host's input (howmany*m values; a slab's stride*m lies within) and output (howmany*n values,
// also the count of the inverse's division), and the two work buffers of at most a chunk of vectors,
// each row at most inputLength input values and n output values.
bool sizesOverflow(const fftwContext& ctx, const HostBatch& b) {
    const uint64_t vectors = bufferVectors(chunkedCount(b.stride, b.howmany), ctx.getChunkSize());
    return (CheckedSize(b.howmany) * b.m * b.inputValueBytes).overflows() ||
           (CheckedSize(b.howmany) * b.n * b.outputValueBytes).overflows() ||
           (CheckedSize(vectors) * b.inputLength * b.inputValueBytes).overflows() ||
           (CheckedSize(vectors) * b.n * b.outputValueBytes).overflows();
}

}  // namespace

void checkHostBatch(const char* caller, const fftwContext& ctx, const HostBatch& batch) {
    const std::string name(caller);
    if (batch.stride == 0) throw std::runtime_error(name + ": stride must be at least 1");
    if (ctx.getChunkSize() == 0) throw std::runtime_error(name + ": the context's chunk size must be at least 1");
    if (batch.stride > 1 && batch.howmany % batch.stride != 0)
        throw std::runtime_error(name + ": howmany (" + std::to_string(batch.howmany) +
                                 ") is not a multiple of stride (" + std::to_string(batch.stride) +
                                 "): the last slab would be partial");
    if (sizesOverflow(ctx, batch)) throwSizeOverflow(caller, sizesText(ctx, batch));
}

bool prepareHostContext(fftwContext& ctx, uint64_t n, uint64_t howmany) {
    ctx.setMayOverwrite(true);
    ctx.setEmbedStyle(fftwContext::EmbedCompact);
    return splitThreads(ctx, n, howmany);
}

}  // namespace ryn_fft
