#include "movement/buffer_pool.hpp"

#include <stdexcept>

#include "movement/aligned_buffer.hpp"

namespace ryn_fft {

// A waiter registers before its last try_pop and a pusher reads the count after its push, each
// behind a full fence, so at least one of them sees the other: either the waiter finds the pair,
// or the pusher notifies. The pusher takes the mutex first, so the notification cannot fall
// between the waiter's failed try_pop and its wait.
void BufferPairQueue::push(const value_type& pair) {
    items.push(pair);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiters.load(std::memory_order_relaxed) == 0) return;
    { std::lock_guard<std::mutex> lock(waitMutex); }
    pushed.notify_all();
}

void BufferPairQueue::pop(value_type& pair) {
    if (items.try_pop(pair)) return;
    waiters.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(waitMutex);
    while (!items.try_pop(pair)) {
        if (aborted) {
            waiters.fetch_sub(1, std::memory_order_relaxed);
            throw tbb::user_abort();
        }
        pushed.wait(lock);
    }
    waiters.fetch_sub(1, std::memory_order_relaxed);
}

void BufferPairQueue::abort() {
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        aborted = true;
    }
    pushed.notify_all();
}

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
