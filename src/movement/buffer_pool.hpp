#pragma once

#include <oneapi/tbb/concurrent_queue.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "movement/typed_pair.hpp"

namespace ryn_fft {

// The free pairs of a pool: an unbounded queue shared by all threads, beside one slot per worker
// of the arena that made it. A borrower first looks in its own thread's slot, so the pair that a
// worker gave back is the one it takes again without touching a line that other workers write;
// the shared queue and the other slots are searched only on a miss. Pushes and non-blocking pops
// never wait. A blocking pop is rare (only when memory for a new pair ran out), so it sleeps on a
// mutex and condition variable, and a push touches them only while a waiter is registered.
class BufferPairQueue {
public:
    using value_type = std::pair<void*, void*>;

    BufferPairQueue();
    ~BufferPairQueue();
    BufferPairQueue(const BufferPairQueue&) = delete;
    BufferPairQueue& operator=(const BufferPairQueue&) = delete;

    // Into the shared queue.
    void push(const value_type& pair);
    // Into the calling thread's slot when it is free and nobody waits, else into the shared queue.
    void push_local(const value_type& pair);
    // From the calling thread's slot only.
    bool try_pop_local(value_type& pair);
    // From the shared queue, else from any slot.
    bool try_pop(value_type& pair);
    // Waits until a push makes a pair available; throws tbb::user_abort once abort was called.
    void pop(value_type& pair);
    // Exact only while no thread pushes or pops.
    std::ptrdiff_t size() const;
    // Borrowers blocked in pop, or about to block.
    int waiting() const { return waiters.load(); }
    // Wakes every blocked pop with tbb::user_abort, so a stuck borrower can be made to give up.
    void abort();

private:
    struct Slot;

    Slot* ownSlot() const;
    bool takeFromSlot(Slot& slot, value_type& pair);
    void notifyWaiters();

    tbb::concurrent_queue<value_type> items;
    std::size_t slotCount;
    std::unique_ptr<Slot[]> slots;
    std::atomic<int> waiters{0};
    std::mutex waitMutex;
    std::condition_variable pushed;
    bool aborted = false;  // guarded by waitMutex
};

// A pool of work-buffer pairs {input, output} shared by the parallel bodies of one call.
// It starts with one pair and grows by one whenever a borrower finds it empty, so it holds
// about one pair per concurrent borrower; every block is freed by the destructor.
class MultiBufferMgr {
public:
    MultiBufferMgr(uint64_t inBytes, uint64_t outBytes);
    virtual ~MultiBufferMgr();
    MultiBufferMgr(const MultiBufferMgr&) = delete;
    MultiBufferMgr& operator=(const MultiBufferMgr&) = delete;

    // Gives back exactly the two pointers that acquire handed out.
    virtual void release(void* in, void* out);
    // The buffer a body writes for the pair it holds.
    virtual void* outputBuffer(const std::pair<void*, void*>& pair);

    // Borrows a pooled pair, else a new one; when memory is exhausted it waits for a pair
    // given back by another borrower. Never fails. Prefer BorrowedPair over calling it directly.
    void acquire(void*& in, void*& out);

    BufferPairQueue pool;
    uint64_t inBytes;
    uint64_t outBytes;

protected:
    // inputOnly: pairs carry no output block; the second member stays null.
    MultiBufferMgr(uint64_t inBytes, uint64_t outBytes, bool inputOnly);

private:
    bool makePair(std::pair<void*, void*>& pair) const;

    const bool inputOnlyPool;
};

// Pool of input buffers only: every body writes straight into the host's output array.
class MultipleInputOnlyBufferMgr : public MultiBufferMgr {
public:
    MultipleInputOnlyBufferMgr(uint64_t inBytes, uint64_t outBytes, void* out);
    ~MultipleInputOnlyBufferMgr() override;

    void release(void* in, void* out) override;
    void* outputBuffer(const std::pair<void*, void*>& pair) override;

    void* fixedOutput;
};

// The one way a body borrows a pair: acquires on construction and releases, with the very
// pointers acquire handed out, on every exit from its scope, whatever is thrown.
class BorrowedPair {
public:
    explicit BorrowedPair(MultiBufferMgr& mgr) : manager(mgr) { manager.acquire(inBuffer, outBuffer); }
    ~BorrowedPair() { manager.release(inBuffer, outBuffer); }
    BorrowedPair(const BorrowedPair&) = delete;
    BorrowedPair& operator=(const BorrowedPair&) = delete;

    void* in() const { return inBuffer; }
    void* out() const { return outBuffer; }
    template <typename In, typename Out>
    TypedPair<In, Out> typed() const {
        return {static_cast<In*>(inBuffer), static_cast<Out*>(outBuffer)};
    }

private:
    MultiBufferMgr& manager;
    void* inBuffer = nullptr;
    void* outBuffer = nullptr;
};

}  // namespace ryn_fft
