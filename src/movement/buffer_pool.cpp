#include "movement/buffer_pool.hpp"

#include <stdexcept>

#include "movement/aligned_buffer.hpp"

namespace ryn_fft {

MultiBufferMgr::MultiBufferMgr(uint64_t inSize, uint64_t outSize) : MultiBufferMgr(inSize, outSize, false) {}

MultiBufferMgr::MultiBufferMgr(uint64_t inSize, uint64_t outSize, bool inputOnly)
    : inBytes(inSize), outBytes(outSize), inputOnlyPool(inputOnly) {
    std::pair<void*, void*> first;
    if (!makePair(first)) throw std::runtime_error("FFTW:nomem");
    pool.push(first);
}

MultiBufferMgr::~MultiBufferMgr() {
    std::pair<void*, void*> pair;
    while (pool.try_pop(pair)) {
        alignedFree(pair.first);
        alignedFree(pair.second);
    }
}

bool MultiBufferMgr::makePair(std::pair<void*, void*>& pair) const {
    pair = {nullptr, nullptr};
    if (!inputOnlyPool) return allocateBufferPair(pair.first, inBytes, pair.second, outBytes);
    pair.first = alignedMalloc(inBytes);
    return pair.first != nullptr;
}

void MultiBufferMgr::acquire(void*& in, void*& out) {
    std::pair<void*, void*> pair{nullptr, nullptr};
    // A new pair joins the pool at its first release.
    if (!pool.try_pop(pair) && !makePair(pair)) pool.pop(pair);
    in = pair.first;
    out = outputBuffer(pair);
}

void MultiBufferMgr::release(void* in, void* out) { pool.push({in, out}); }

void* MultiBufferMgr::outputBuffer(const std::pair<void*, void*>& pair) { return pair.second; }

MultipleInputOnlyBufferMgr::MultipleInputOnlyBufferMgr(uint64_t inSize, uint64_t outSize, void* out)
    : MultiBufferMgr(inSize, outSize, true), fixedOutput(out) {}

MultipleInputOnlyBufferMgr::~MultipleInputOnlyBufferMgr() { fixedOutput = nullptr; }

// out is the host's array handed out by outputBuffer; it never enters the pool.
void MultipleInputOnlyBufferMgr::release(void* in, void* /*out*/) { MultiBufferMgr::release(in, nullptr); }

void* MultipleInputOnlyBufferMgr::outputBuffer(const std::pair<void*, void*>& /*pair*/) { return fixedOutput; }

}  // namespace ryn_fft
