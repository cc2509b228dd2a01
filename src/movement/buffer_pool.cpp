#include "movement/buffer_pool.hpp"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <stdexcept>

#include "movement/aligned_buffer.hpp"

namespace ryn_fft {

// A slot is only ever locked for a few instructions; its owner nearly always finds it unlocked, and
// a thread that finds it locked goes to the shared queue instead of spinning. Each slot has a cache
// line of its own (two, for the adjacent-line prefetcher).
struct alignas(128) BufferPairQueue::Slot {
    std::atomic<bool> locked{false};
    bool full = false;
    value_type pair{nullptr, nullptr};

    bool tryLock() {
        return !locked.load(std::memory_order_relaxed) && !locked.exchange(true, std::memory_order_acquire);
    }
    void unlock() { locked.store(false, std::memory_order_release); }
};

namespace {

std::size_t arenaThreads() { return static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())); }

}  // namespace

BufferPairQueue::BufferPairQueue() : slotCount(arenaThreads()), slots(new Slot[slotCount]) {}

BufferPairQueue::~BufferPairQueue() = default;

// A thread outside the arena that made the queue (or past its size) has no slot.
BufferPairQueue::Slot* BufferPairQueue::ownSlot() const {
    const int index = tbb::this_task_arena::current_thread_index();
    if (index < 0 || static_cast<std::size_t>(index) >= slotCount) return nullptr;
    return &slots[static_cast<std::size_t>(index)];
}

bool BufferPairQueue::takeFromSlot(Slot& slot, value_type& pair) {
    if (!slot.tryLock()) return false;
    const bool found = slot.full;
    if (found) {
        pair = slot.pair;
        slot.full = false;
    }
    slot.unlock();
    return found;
}

// A waiter registers before its last search and a pusher reads the count after its push, each
// behind a full fence, so at least one of them sees the other: either the waiter finds the pair,
// or the pusher notifies. The pusher takes the mutex first, so the notification cannot fall
// between the waiter's failed search and its wait.
void BufferPairQueue::notifyWaiters() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiters.load(std::memory_order_relaxed) == 0) return;
    { std::lock_guard<std::mutex> lock(waitMutex); }
    pushed.notify_all();
}

void BufferPairQueue::push(const value_type& pair) {
    items.push(pair);
    notifyWaiters();
}

void BufferPairQueue::push_local(const value_type& pair) {
    Slot* slot = ownSlot();
    if (slot != nullptr && waiters.load(std::memory_order_relaxed) == 0 && slot->tryLock()) {
        const bool stored = !slot->full;
        if (stored) {
            slot->pair = pair;
            slot->full = true;
        }
        slot->unlock();
        if (stored) {
            notifyWaiters();
            return;
        }
    }
    push(pair);
}

bool BufferPairQueue::try_pop_local(value_type& pair) {
    Slot* slot = ownSlot();
    return slot != nullptr && takeFromSlot(*slot, pair);
}

bool BufferPairQueue::try_pop(value_type& pair) {
    if (items.try_pop(pair)) return true;
    for (std::size_t i = 0; i < slotCount; ++i)
        if (takeFromSlot(slots[i], pair)) return true;
    return false;
}

void BufferPairQueue::pop(value_type& pair) {
    if (try_pop(pair)) return;
    waiters.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(waitMutex);
    while (!try_pop(pair)) {
        if (aborted) {
            waiters.fetch_sub(1, std::memory_order_relaxed);
            throw tbb::user_abort();
        }
        pushed.wait(lock);
    }
    waiters.fetch_sub(1, std::memory_order_relaxed);
}

std::ptrdiff_t BufferPairQueue::size() const {
    std::ptrdiff_t count = static_cast<std::ptrdiff_t>(items.unsafe_size());
    for (std::size_t i = 0; i < slotCount; ++i) count += slots[i].full ? 1 : 0;
    return count;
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
    if (!pool.try_pop_local(pair) && !pool.try_pop(pair) && !makePair(pair)) pool.pop(pair);
    in = pair.first;
    out = outputBuffer(pair);
}

void MultiBufferMgr::release(void* in, void* out) { pool.push_local({in, out}); }

void* MultiBufferMgr::outputBuffer(const std::pair<void*, void*>& pair) { return pair.second; }

MultipleInputOnlyBufferMgr::MultipleInputOnlyBufferMgr(uint64_t inSize, uint64_t outSize, void* out)
    : MultiBufferMgr(inSize, outSize, true), fixedOutput(out) {}

MultipleInputOnlyBufferMgr::~MultipleInputOnlyBufferMgr() { fixedOutput = nullptr; }

// out is the host's array handed out by outputBuffer; it never enters the pool.
void MultipleInputOnlyBufferMgr::release(void* in, void* /*out*/) { MultiBufferMgr::release(in, nullptr); }

void* MultipleInputOnlyBufferMgr::outputBuffer(const std::pair<void*, void*>& /*pair*/) { return fixedOutput; }

}  // namespace ryn_fft
