/*
 * Makes aligned blocks by over-allocating and keeping the raw pointer in front of the address
 * handed out, where the free finds it again. The buffer classes tie such blocks to a scope, so
 * whatever is allocated here has to go back through alignedFree, not straight to scalable_free.
 */
#include "movement/aligned_buffer.hpp"

#include <oneapi/tbb/scalable_allocator.h>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace ryn_fft {

namespace {

constexpr uint64_t kHeader = 16;

}  // namespace

void throwNoBufferMemory() { throw std::runtime_error("FFTW:nomem"); }

void* alignedMalloc(uint64_t bytes) {
    // Past this limit the sum below would wrap round to a tiny request.
    if (bytes > std::numeric_limits<uint64_t>::max() - kHeader) return nullptr;
    void* raw = scalable_malloc(static_cast<std::size_t>(bytes + kHeader));
    if (raw == nullptr) return nullptr;
    // raw is at least 8-aligned, so a - raw is 8 or 16 and the header word lies inside raw's block.
    const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(raw) + kHeader) & ~std::uintptr_t{15};
    // A raw address of 0x1008 gives a = 0x1010, so the saved pointer fills exactly the 8 bytes
    // between them.
    std::memcpy(reinterpret_cast<void*>(a - sizeof(void*)), &raw, sizeof(void*));
    return reinterpret_cast<void*>(a);
}

void alignedFree(void* p) {
    if (p == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(p) - sizeof(void*), sizeof(void*));
    scalable_free(raw);
}

void* alignedMallocOrThrow(uint64_t bytes) {
    void* p = alignedMalloc(bytes);
    if (p == nullptr) throwNoBufferMemory();
    return p;
}

bool allocateBufferPair(void*& in, uint64_t inBytes, void*& out, uint64_t outBytes) {
    in = alignedMalloc(inBytes);
    out = alignedMalloc(outBytes);
    if (in != nullptr && out != nullptr) return true;
    // Either pointer may be null here, which alignedFree ignores.
    alignedFree(in);
    in = nullptr;
    alignedFree(out);
    out = nullptr;
    return false;
}

alignedBufferPair::alignedBufferPair(uint64_t inSize, uint64_t outSize) : inBytes(inSize), outBytes(outSize) {
    // A constructor that throws never gets its destructor run, so this relies on the failed call
    // having freed both blocks.
    if (!allocateBufferPair(in, inBytes, out, outBytes)) throwNoBufferMemory();
}

alignedBufferPair::~alignedBufferPair() {
    alignedFree(in);
    alignedFree(out);
}

alignedBuffer::alignedBuffer(uint64_t inSize, uint64_t outSize, void* hostOut)
    : out(hostOut), inBytes(inSize), outBytes(outSize) {
    in = alignedMalloc(inBytes);
    if (in == nullptr) {
        out = nullptr;
        throwNoBufferMemory();
    }
}

alignedBuffer::~alignedBuffer() {
    out = nullptr;
    alignedFree(in);
}

}  // namespace ryn_fft
