#include "movement/buffer_pool.hpp"

#include <oneapi/tbb/concurrent_queue.h>  // tbb::user_abort
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <new>

#include "movement/aligned_buffer.hpp"

namespace ryn_fft {

// A slot is only ever locked for a few instructions; its owner nearly always finds it unlocked, and
// a thread that finds it locked goes to the shared queue instead of spinning. Each slot has a cache
// line of its own (two, for the adjacent-line prefetcher).
struct alignas(128) BufferPairQueue::Slot {
    std::atomic<bool> locked{false};
    bool full = false;
    value_type pair{nullptr, nullptr};
    std::atomic<uint64_t> counter{0};  // the slot thread's pushes and pairs out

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

std::atomic<uint64_t>& BufferPairQueue::ownCounter() const {
    Slot* slot = ownSlot();
    return slot != nullptr ? slot->counter : state;
}

BufferPairQueue::Tally BufferPairQueue::tally() const {
    Tally t;
    const auto add = [&t](uint64_t word) {
        const auto out = static_cast<int32_t>(static_cast<uint32_t>(word));
        t.out += out;
        t.pushes += (word - static_cast<uint64_t>(static_cast<int64_t>(out))) >> 32;
    };
    add(state.load());
    for (std::size_t i = 0; i < slotCount; ++i) add(slots[i].counter.load());
    return t;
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

bool BufferPairQueue::admit() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (shared.capacity() <= admitted) {
        try {
            shared.reserve(std::max<std::size_t>(2 * admitted, slotCount) + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ++admitted;
    return true;
}

// Within the capacity for an admitted pair; only a pair pushed from outside can make it grow.
void BufferPairQueue::pushShared(const value_type& pair) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    shared.push_back(pair);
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
    pushShared(pair);
    state.fetch_add(kPushed);
    notifyWaiters();
}

void BufferPairQueue::reserve() { ownCounter().fetch_add(1); }

// The pair is in the queue before it stops counting as out of it, so a waiter never sees it in
// neither place.
void BufferPairQueue::giveBack(const value_type& pair) {
    Slot* slot = ownSlot();
    bool stored = false;
    if (slot != nullptr && waiters.load(std::memory_order_relaxed) == 0 && slot->tryLock()) {
        stored = !slot->full;
        if (stored) {
            slot->pair = pair;
            slot->full = true;
        }
        slot->unlock();
    }
    if (!stored) pushShared(pair);
    (slot != nullptr ? slot->counter : state).fetch_add(kPushed - 1);
    notifyWaiters();
}

bool BufferPairQueue::try_pop_local(value_type& pair) {
    Slot* slot = ownSlot();
    return slot != nullptr && takeFromSlot(*slot, pair);
}

bool BufferPairQueue::try_pop(value_type& pair) {
    {
        std::lock_guard<std::mutex> lock(sharedMutex);
        if (!shared.empty()) {
            pair = shared.back();
            shared.pop_back();
            return true;
        }
    }
    for (std::size_t i = 0; i < slotCount; ++i)
        if (takeFromSlot(slots[i], pair)) return true;
    return false;
}

// No pair can come back once a search found none, nothing was pushed since the search began, and
// every pair or reservation out of the queue is a waiter's: waiters change that count only under the
// mutex held here; a borrower that is not waiting would show in the count; and a search that failed
// because some slot was locked had a borrower or a giver behind that lock, which shows in the count
// or in the pushes. Whatever lowers the count notifies: a give-back pushes, a waiter that gives up
// wakes the others, which then see the same and give up too unless it held pairs. The counters are
// read one after another, not at one instant, and that is enough: a pair enters the queue before its
// giver's counter counts the push and drops the pair in one step, so a pair that the search missed
// shows either in the pushes or as still out; and a borrower reserves in its counter before it
// searches.
bool BufferPairQueue::pop(value_type& pair, int ownHeld) {
    waiters.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(waitMutex);
    const int own = ownHeld + 1;  // its pairs and its reservation
    waitersOut += own;
    bool found = false;
    for (;;) {
        const uint64_t before = tally().pushes;
        if (try_pop(pair)) {
            found = true;
            break;
        }
        if (aborted) break;
        const Tally after = tally();
        if (after.pushes != before) continue;
        if (after.out <= waitersOut) break;
        pushed.wait(lock);
    }
    waitersOut -= own;
    waiters.fetch_sub(1, std::memory_order_relaxed);
    if (found) return true;
    ownCounter().fetch_sub(1);
    const bool wasAborted = aborted;
    lock.unlock();
    pushed.notify_all();
    if (wasAborted) throw tbb::user_abort();
    return false;
}

std::ptrdiff_t BufferPairQueue::size() const {
    std::ptrdiff_t count;
    {
        std::lock_guard<std::mutex> lock(sharedMutex);
        count = static_cast<std::ptrdiff_t>(shared.size());
    }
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
    if (!makePair(first)) throwNoBufferMemory();
    pool.push(first);
}

MultiBufferMgr::~MultiBufferMgr() {
    std::pair<void*, void*> pair;
    while (pool.try_pop(pair)) {
        alignedFree(pair.first);
        alignedFree(pair.second);
    }
}

bool MultiBufferMgr::makePair(std::pair<void*, void*>& pair) {
    pair = {nullptr, nullptr};
    const bool made = inputOnlyPool ? (pair.first = alignedMalloc(inBytes)) != nullptr
                                    : allocateBufferPair(pair.first, inBytes, pair.second, outBytes);
    if (made && pool.admit()) return true;
    alignedFree(pair.first);
    alignedFree(pair.second);
    pair = {nullptr, nullptr};
    return false;
}

void MultiBufferMgr::acquire(void*& in, void*& out) {
    std::pair<void*, void*> pair{nullptr, nullptr};
    pool.reserve();
    // A new pair joins the pool at its first release.
    if (!pool.try_pop_local(pair) && !pool.try_pop(pair) && !makePair(pair) &&
        !pool.pop(pair, BorrowedPair::heldOnThisThread(*this)))
        throwNoBufferMemory();
    in = pair.first;
    out = outputBuffer(pair);
}

void MultiBufferMgr::release(void* in, void* out) { pool.giveBack({in, out}); }

void* MultiBufferMgr::outputBuffer(const std::pair<void*, void*>& pair) { return pair.second; }

MultipleInputOnlyBufferMgr::MultipleInputOnlyBufferMgr(uint64_t inSize, uint64_t outSize, void* out)
    : MultiBufferMgr(inSize, outSize, true), fixedOutput(out) {}

MultipleInputOnlyBufferMgr::~MultipleInputOnlyBufferMgr() { fixedOutput = nullptr; }

// out is the host's array handed out by outputBuffer; it never enters the pool.
void MultipleInputOnlyBufferMgr::release(void* in, void* /*out*/) { MultiBufferMgr::release(in, nullptr); }

void* MultipleInputOnlyBufferMgr::outputBuffer(const std::pair<void*, void*>& /*pair*/) { return fixedOutput; }

// Touched twice per borrowed pair: in the static TLS block, as the gateway-call mark.
__attribute__((tls_model("initial-exec"))) thread_local BorrowedPair* BorrowedPair::innermost = nullptr;

BorrowedPair::BorrowedPair(MultiBufferMgr& mgr) : manager(mgr) {
    manager.acquire(inBuffer, outBuffer);
    enclosing = innermost;
    innermost = this;
}

BorrowedPair::~BorrowedPair() {
    manager.release(inBuffer, outBuffer);
    // Normally the innermost; unlinked wherever it is all the same.
    BorrowedPair** link = &innermost;
    while (*link != nullptr && *link != this) link = &(*link)->enclosing;
    if (*link == this) *link = enclosing;
}

int BorrowedPair::heldOnThisThread(const MultiBufferMgr& mgr) {
    int count = 0;
    for (const BorrowedPair* p = innermost; p != nullptr; p = p->enclosing)
        if (&p->manager == &mgr) ++count;
    return count;
}

}  // namespace ryn_fft
