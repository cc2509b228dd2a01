#include "gateway/host_call.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "gateway/checked_size.hpp"
#include "gateway/errors.hpp"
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

// Bytes from in up to the last input value read: the first min(m, inputLength) values of every vector
// of a batch that is not empty.
uint64_t readExtent(const HostBatch& b) {
    const uint64_t read = std::min(b.m, b.inputLength);
    if (read == 0) return 0;
    const uint64_t slabs = b.howmany / b.stride;
    return ((slabs - 1) * b.stride * b.m + read * b.stride) * b.inputValueBytes;
}

// [a, a + aBytes) and [b, b + bBytes) share a byte.
bool overlap(const void* a, uint64_t aBytes, const void* b, uint64_t bBytes) {
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return aBytes != 0 && bBytes != 0 && pa < pb + bBytes && pb < pa + aBytes;
}

// The loop bodies may write a vector's results over input that another vector still has to read,
// and split batches do so from several threads; only the exact in-place call reads every value before
// the value in its place is written.
bool readsOverwrittenInput(const HostBatch& b) {
    if (b.servesInPlace && b.in == b.out && b.m == b.n) return false;
    return overlap(b.in, readExtent(b), b.out, b.howmany * b.n * b.outputValueBytes);
}

[[noreturn]] void throwOverlap(const char* caller, const char* served) {
    throwRefused(caller, std::string("the input and output arrays overlap; the only overlap served is ") + served);
}

}  // namespace

void requireApartOrInPlace(const char* caller, const void* in, uint64_t inBytes, const void* out, uint64_t outBytes) {
    if (in != out && overlap(in, inBytes, out, outBytes)) throwOverlap(caller, "in == out");
}

void requireArray(const char* caller, const void* array, const char* which) {
    if (array == nullptr) throwRefused(caller, std::string("the ") + which + " array is null");
}

void requireArrays(const char* caller, const void* in, const void* out) {
    requireArray(caller, in, "input");
    requireArray(caller, out, "output");
}

bool checkHostBatch(const char* caller, const fftwContext& ctx, const HostBatch& batch) {
    if (batch.n == 0 || batch.howmany == 0) return false;
    requireArrays(caller, batch.in, batch.out);
    if (batch.stride == 0) throwRefused(caller, "stride must be at least 1");
    if (ctx.getChunkSize() == 0) throwRefused(caller, "the context's chunk size must be at least 1");
    if (batch.stride > 1 && batch.howmany % batch.stride != 0)
        throwRefused(caller, "howmany (" + std::to_string(batch.howmany) + ") is not a multiple of stride (" +
                                 std::to_string(batch.stride) + "): the last slab would be partial");
    if (sizesOverflow(ctx, batch)) throwSizeOverflow(caller, sizesText(ctx, batch));
    if (readsOverwrittenInput(batch))
        throwOverlap(caller, "in == out with m == n and the same element type on both sides");
    return true;
}

bool prepareHostContext(fftwContext& ctx, uint64_t n, uint64_t howmany) {
    ctx.setMayOverwrite(true);
    ctx.setEmbedStyle(fftwContext::EmbedCompact);
    return splitThreads(ctx, n, howmany);
}

}  // namespace ryn_fft
