#pragma once

#include <cstdint>

#include "movement/typed_pair.hpp"

namespace ryn_fft {

// std::runtime_error("FFTW:nomem"), the text of the gateway's throwNoMemory: data movement calls no
// other part of the library, so its work buffers keep their own spelling of the no-memory error.
[[noreturn]] void throwNoBufferMemory();

// 16-byte aligned blocks over the scalable allocator. Every work buffer shares residue 0
// modulo 16, so a plan made on one buffer pair is valid for every other pair of the call.
// The raw block's address sits in the 8 bytes just before the aligned address.
void* alignedMalloc(uint64_t bytes);
void alignedFree(void* p);
// Throws std::runtime_error("FFTW:nomem") where alignedMalloc answers null.
void* alignedMallocOrThrow(uint64_t bytes);
// Both blocks (true) or neither, with both pointers null (false). Both are always attempted.
bool allocateBufferPair(void*& in, uint64_t inBytes, void*& out, uint64_t outBytes);

// Owns an input and an output buffer for the duration of one serial call.
class alignedBufferPair : public TypedView<alignedBufferPair> {
public:
    alignedBufferPair(uint64_t inBytes, uint64_t outBytes);
    ~alignedBufferPair();
    alignedBufferPair(const alignedBufferPair&) = delete;
    alignedBufferPair& operator=(const alignedBufferPair&) = delete;

    void* in = nullptr;
    void* out = nullptr;
    uint64_t inBytes;
    uint64_t outBytes;
};

// Owns an input buffer only; out is the host's output array, which is never freed here.
class alignedBuffer : public TypedView<alignedBuffer> {
public:
    alignedBuffer(uint64_t inBytes, uint64_t outBytes, void* out);
    ~alignedBuffer();
    alignedBuffer(const alignedBuffer&) = delete;
    alignedBuffer& operator=(const alignedBuffer&) = delete;

    void* in = nullptr;
    void* out;
    uint64_t inBytes;
    uint64_t outBytes;
};

}  // namespace ryn_fft
