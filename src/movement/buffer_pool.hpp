#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "movement/typed_pair.hpp"

namespace ryn_fft {

// The free pairs of a pool: a shared stack, beside one slot per worker of the arena that made it. A
// borrower first looks in its own thread's slot, so the pair that a worker gave back is the one it
// takes again without touching a line that other workers write; the shared stack and the other slots
// are searched only on a miss. The stack has room for every pair admitted, so giving a pair back
// never allocates and never fails. A blocking pop is rare (only when memory for a new pair ran out),
// so it sleeps on a mutex and condition variable, and a push touches them only while a waiter is
// registered.
//
// The queue also counts the pairs out of it: one per borrower from its reservation, before its search,
// until it gives its pair back. A waiter compares that count with the pairs and reservations of all
// waiters, to tell whether any pair can still come back. Each slot's thread counts in its own slot, so
// the borrows and give-backs of the workers touch no line that other workers write; a waiter adds up
// every counter.
class BufferPairQueue {
public:
    using value_type = std::pair<void*, void*>;

    BufferPairQueue();
    ~BufferPairQueue();
    BufferPairQueue(const BufferPairQueue&) = delete;
    BufferPairQueue& operator=(const BufferPairQueue&) = delete;

    // Makes room in the shared stack for one more pair in circulation; false when it cannot be had.
    bool admit();
    // Into the shared stack.
    void push(const value_type& pair);
    // A borrower's reservation, taken before it searches; its pair's give-back ends it.
    void reserve();
    // A borrowed pair back: into the calling thread's slot when it is free and nobody waits, else into
    // the shared stack.
    void giveBack(const value_type& pair);
    // From the calling thread's slot only.
    bool try_pop_local(value_type& pair);
    // From the shared stack, else from any slot.
    bool try_pop(value_type& pair);
    // On a reservation, waits until a pair comes back and takes it. Answers false, the reservation
    // withdrawn, once none can come back: every pair out of the queue is held by a borrower that waits
    // here too (ownHeld of them by the caller). Throws tbb::user_abort once abort was called.
    bool pop(value_type& pair, int ownHeld);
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
    void pushShared(const value_type& pair);
    void notifyWaiters();

    // Low half: pairs and reservations out of the queue. High half: a count of pushes, so that a waiter
    // sees whether anything came back between its search and its look at the count.
    static constexpr uint64_t kPushed = uint64_t{1} << 32;
    struct Tally {
        uint64_t pushes = 0;
        int64_t out = 0;
    };
    // The calling thread's counter: its slot's, else the shared one.
    std::atomic<uint64_t>& ownCounter() const;
    // Every counter added up. One counter's pairs out go below zero when a pair is given back on
    // another thread than the one that borrowed it; their sum never does.
    Tally tally() const;

    mutable std::mutex sharedMutex;
    std::vector<value_type> shared;  // capacity for every pair admitted
    std::size_t admitted = 0;        // guarded by sharedMutex
    std::size_t slotCount;
    std::unique_ptr<Slot[]> slots;
    alignas(128) mutable std::atomic<uint64_t> state{0};  // of threads without a slot
    std::atomic<int> waiters{0};
    std::mutex waitMutex;
    std::condition_variable pushed;
    int waitersOut = 0;    // pairs and reservations of the waiters; guarded by waitMutex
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

    // Borrows a pooled pair, else a new one; when memory is exhausted it waits for a pair given back
    // by another borrower. Throws "FFTW:nomem" when none can come back, since every pair out of the
    // pool is held by a borrower that waits here too, this one included (counted for pairs that it
    // holds through BorrowedPair). Prefer BorrowedPair over calling it directly.
    void acquire(void*& in, void*& out);

    BufferPairQueue pool;
    uint64_t inBytes;
    uint64_t outBytes;

protected:
    // inputOnly: pairs carry no output block; the second member stays null.
    MultiBufferMgr(uint64_t inBytes, uint64_t outBytes, bool inputOnly);

private:
    // A new pair, admitted to the pool; false, with nothing allocated, when memory ran out.
    bool makePair(std::pair<void*, void*>& pair);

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
// pointers acquire handed out, on every exit from its scope, whatever is thrown. Lives on the stack of
// one thread, which it tells the pool holds this pair.
class BorrowedPair {
public:
    explicit BorrowedPair(MultiBufferMgr& mgr);
    ~BorrowedPair();
    BorrowedPair(const BorrowedPair&) = delete;
    BorrowedPair& operator=(const BorrowedPair&) = delete;

    void* in() const { return inBuffer; }
    void* out() const { return outBuffer; }
    template <typename In, typename Out>
    TypedPair<In, Out> typed() const {
        return {static_cast<In*>(inBuffer), static_cast<Out*>(outBuffer)};
    }

    // Pairs of mgr held by BorrowedPairs of the calling thread.
    static int heldOnThisThread(const MultiBufferMgr& mgr);

private:
    MultiBufferMgr& manager;
    void* inBuffer = nullptr;
    void* outBuffer = nullptr;
    BorrowedPair* enclosing = nullptr;  // the next older one of this thread
    static thread_local BorrowedPair* innermost;
};

}  // namespace ryn_fft
