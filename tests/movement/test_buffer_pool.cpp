#include <dlfcn.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/scalable_allocator.h>
#include <oneapi/tbb/task_arena.h>
#include "error_text.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"

// ---------------------------------------------------------------------------------------------
// Fault-injecting scalable allocator. The movement objects are linked into this executable, so
// their calls bind to these definitions; the real allocator is reached through RTLD_NEXT.
// ---------------------------------------------------------------------------------------------
namespace probe {

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

struct Call {
    void* raw;  // what the wrapper answered (null on failure)
    size_t size;
};

std::mutex mu;
std::condition_variable changed;
std::unordered_map<void*, void*> live;  // block handed out -> block of the real allocator
std::vector<Call> calls;
std::vector<void*> freed;
uint64_t failMask = 0;  // bit i: the i-th call since reset fails
bool failAll = false;
int rawResidue = -1;  // -1: the real allocator's own address; 0 or 8: forced residue modulo 16
uint64_t foreignFrees = 0;

template <typename Fn>
Fn realSymbol(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) {
        void* lib = dlopen("libtbbmalloc.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (lib != nullptr) sym = dlsym(lib, name);
    }
    if (sym == nullptr) std::abort();
    return reinterpret_cast<Fn>(sym);
}

MallocFn realMalloc() {
    static MallocFn fn = realSymbol<MallocFn>("scalable_malloc");
    return fn;
}
FreeFn realFree() {
    static FreeFn fn = realSymbol<FreeFn>("scalable_free");
    return fn;
}

void reset() {
    std::lock_guard<std::mutex> lock(mu);
    calls.clear();
    freed.clear();
    failMask = 0;
    failAll = false;
    rawResidue = -1;
    foreignFrees = 0;
}
void setFailMask(uint64_t mask) {
    std::lock_guard<std::mutex> lock(mu);
    failMask = mask;
}
void setFailAll(bool on) {
    std::lock_guard<std::mutex> lock(mu);
    failAll = on;
}
void setRawResidue(int r) {
    std::lock_guard<std::mutex> lock(mu);
    rawResidue = r;
}
std::vector<Call> callLog() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
}
size_t callCount() { return callLog().size(); }
std::vector<void*> freeLog() {
    std::lock_guard<std::mutex> lock(mu);
    return freed;
}
size_t liveCount() {
    std::lock_guard<std::mutex> lock(mu);
    return live.size();
}
// Gives back whatever a failed test left allocated so that the next test starts clean.
void reclaimLeaks() {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& block : live) realFree()(block.second);
    live.clear();
}
uint64_t foreignFreeCount() {
    std::lock_guard<std::mutex> lock(mu);
    return foreignFrees;
}
// Bounded wait for the allocator to have seen n calls; a guard against hangs, not a timing check.
bool waitForCalls(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls.size() >= n; });
}

}  // namespace probe

extern "C" void* scalable_malloc(size_t size) {
    using namespace probe;
    std::unique_lock<std::mutex> lock(mu);
    const size_t index = calls.size();
    const bool fail = failAll || (index < 64 && ((failMask >> index) & 1u));
    void* raw = nullptr;
    if (!fail) {
        void* real = realMalloc()(size + 16);
        if (real != nullptr) {
            const auto addr = reinterpret_cast<uintptr_t>(real);
            const uintptr_t shift = rawResidue < 0 ? 0 : (uintptr_t(rawResidue) - addr % 16 + 16) % 16;
            raw = reinterpret_cast<void*>(addr + shift);
            live.emplace(raw, real);
        }
    }
    calls.push_back({raw, size});
    lock.unlock();
    changed.notify_all();
    return raw;
}

extern "C" void scalable_free(void* p) {
    using namespace probe;
    std::lock_guard<std::mutex> lock(mu);
    freed.push_back(p);
    auto it = live.find(p);
    if (it == live.end()) {
        ++foreignFrees;  // never forwarded: it was not ours to free
        return;
    }
    realFree()(it->second);
    live.erase(it);
}

namespace {

using namespace ryn_fft;
using Pair = std::pair<void*, void*>;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

void* rawOf(void* p) {
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(p) - sizeof(void*), sizeof(void*));
    return raw;
}

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// A stand-in for the host's output array. The word before it points to no block of ours, so a
// stray alignedFree of it shows up as a foreign free instead of corrupting the heap.
struct HostArray {
    alignas(16) unsigned char area[64] = {};
    HostArray() {
        void* bogus = area + 32;
        std::memcpy(area + 8, &bogus, sizeof(void*));
    }
    void* ptr() { return area + 16; }
};

// A manager of 32-byte inputs: of 64-byte outputs, or input-only writing to host.
std::unique_ptr<MultiBufferMgr> smallManager(bool inputOnly, HostArray& host) {
    if (inputOnly) return std::make_unique<MultipleInputOnlyBufferMgr>(32, 0, host.ptr());
    return std::make_unique<MultiBufferMgr>(32, 64);
}

std::vector<Pair> drain(MultiBufferMgr& mgr) {
    std::vector<Pair> pairs;
    Pair p;
    while (mgr.pool.try_pop(p)) pairs.push_back(p);
    for (const Pair& q : pairs) mgr.pool.push(q);
    return pairs;
}

// Every test starts with a clean allocator record and must end with every block freed exactly
// once and nothing foreign freed.
class BufferPool : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }
    void TearDown() override {
        probe::setFailAll(false);
        probe::setFailMask(0);
        EXPECT_EQ(probe::liveCount(), 0u) << "blocks still allocated";
        EXPECT_EQ(probe::foreignFreeCount(), 0u) << "freed something not allocated here, or twice";
        probe::reclaimLeaks();
    }
};

TEST_F(BufferPool, AlignedBlocksSitAboveTheirRawAddress) {
    for (int residue : {-1, 0, 8}) {
        for (uint64_t bytes :
             {uint64_t{0}, uint64_t{1}, uint64_t{15}, uint64_t{16}, uint64_t{17}, uint64_t{1000}, uint64_t{1} << 20}) {
            SCOPED_TRACE("raw residue " + std::to_string(residue) + ", bytes " + std::to_string(bytes));
            probe::reset();
            probe::setRawResidue(residue);
            void* a = alignedMalloc(bytes);
            const auto log = probe::callLog();
            ASSERT_EQ(log.size(), 1u);
            ASSERT_NE(a, nullptr);
            void* raw = log[0].raw;
            EXPECT_EQ(log[0].size, bytes + 16);
            EXPECT_TRUE(aligned16(a));
            const auto rawAddr = reinterpret_cast<uintptr_t>(raw);
            const auto aAddr = reinterpret_cast<uintptr_t>(a);
            if (residue >= 0) {
                EXPECT_EQ(rawAddr % 16, uintptr_t(residue));
            }
            EXPECT_EQ(aAddr - rawAddr, rawAddr % 16 == 0 ? 16u : 8u);
            EXPECT_LE(aAddr + bytes, rawAddr + log[0].size);
            EXPECT_EQ(rawOf(a), raw);
            std::memset(a, 0xA5, bytes);
            EXPECT_EQ(rawOf(a), raw) << "payload overlaps the stored raw address";
            alignedFree(a);
            EXPECT_EQ(probe::freeLog(), std::vector<void*>{raw});
        }
    }
}

TEST_F(BufferPool, FailedOrOverflowingRequestsGiveNullOrNomem) {
    struct Case {
        uint64_t bytes;
        bool allocatorFails;
        size_t expectedCalls;  // per attempt
    };
    const Case cases[] = {
        {kMax - 15, false, 0},  // 2^64 - 16: bytes + 16 wraps
        {kMax - 8, false, 0},  {kMax, false, 0},
        {kMax - 16, true, 1},  // largest size that fits: reaches the allocator, which fails
        {64, true, 1},         {0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bytes " + std::to_string(c.bytes));
        probe::reset();
        probe::setFailAll(c.allocatorFails);
        EXPECT_EQ(alignedMalloc(c.bytes), nullptr);
        EXPECT_EQ(ryn_test::errorText([&] { alignedMallocOrThrow(c.bytes); }), "FFTW:nomem");
        const auto log = probe::callLog();
        ASSERT_EQ(log.size(), 2 * c.expectedCalls);
        for (const auto& call : log) EXPECT_EQ(call.size, c.bytes + 16);
    }
    probe::reset();
    void* p = alignedMallocOrThrow(24);
    EXPECT_TRUE(aligned16(p));
    alignedFree(p);
}

TEST_F(BufferPool, FreeOfNullTouchesNothing) {
    alignedFree(nullptr);
    EXPECT_TRUE(probe::freeLog().empty());
}

TEST_F(BufferPool, BufferPairIsBothOrNeither) {
    for (uint64_t mask : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("fail mask " + std::to_string(mask));
        probe::reset();
        probe::setFailMask(mask);
        void* in = reinterpret_cast<void*>(0x10);
        void* out = reinterpret_cast<void*>(0x20);
        const bool ok = allocateBufferPair(in, 40, out, 72);
        const auto log = probe::callLog();
        ASSERT_EQ(log.size(), 2u) << "both allocations are always attempted";
        EXPECT_EQ(log[0].size, 40u + 16);
        EXPECT_EQ(log[1].size, 72u + 16);
        EXPECT_EQ(ok, mask == 0);
        if (ok) {
            EXPECT_EQ(rawOf(in), log[0].raw);
            EXPECT_EQ(rawOf(out), log[1].raw);
            alignedFree(in);
            alignedFree(out);
        } else {
            EXPECT_EQ(in, nullptr);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(probe::liveCount(), 0u);
        }
    }
}

// Constructors of holders and managers: on success they own the right blocks; when any of their
// allocations fails they throw "FFTW:nomem" with nothing left allocated and the host array intact.
TEST_F(BufferPool, ConstructorsOwnTheirBlocksOrThrowNomem) {
    HostArray host;
    struct Case {
        const char* name;
        size_t allocations;  // attempted by the constructor
        std::function<void()> construct;
    };
    const std::vector<Case> cases = {
        {"alignedBufferPair", 2,
         [] {
             alignedBufferPair h(40, 72);
             EXPECT_EQ(rawOf(h.in), probe::callLog()[0].raw);
             EXPECT_EQ(rawOf(h.out), probe::callLog()[1].raw);
             EXPECT_EQ(h.inBytes, 40u);
             EXPECT_EQ(h.outBytes, 72u);
         }},
        {"alignedBuffer", 1,
         [&] {
             alignedBuffer h(40, 0, host.ptr());
             EXPECT_EQ(rawOf(h.in), probe::callLog()[0].raw);
             EXPECT_EQ(h.out, host.ptr());
             EXPECT_EQ(h.outBytes, 0u);
         }},
        {"MultiBufferMgr", 2,
         [] {
             MultiBufferMgr m(40, 72);
             const auto pairs = drain(m);
             ASSERT_EQ(pairs.size(), 1u);
             EXPECT_EQ(rawOf(pairs[0].first), probe::callLog()[0].raw);
             EXPECT_EQ(rawOf(pairs[0].second), probe::callLog()[1].raw);
         }},
        {"MultipleInputOnlyBufferMgr", 1,
         [&] {
             MultipleInputOnlyBufferMgr m(40, 0, host.ptr());
             const auto pairs = drain(m);
             ASSERT_EQ(pairs.size(), 1u);
             EXPECT_EQ(rawOf(pairs[0].first), probe::callLog()[0].raw);
             EXPECT_EQ(pairs[0].second, nullptr);
         }},
    };
    for (const Case& c : cases) {
        for (uint64_t mask = 0; mask < (uint64_t{1} << c.allocations); ++mask) {
            SCOPED_TRACE(std::string(c.name) + ", fail mask " + std::to_string(mask));
            probe::reset();
            probe::setFailMask(mask);
            const std::string what = ryn_test::errorText(c.construct);
            EXPECT_EQ(what, mask == 0 ? "<no exception>" : "FFTW:nomem");
            const auto log = probe::callLog();
            ASSERT_EQ(log.size(), c.allocations);
            EXPECT_EQ(log[0].size, 40u + 16) << "input buffer first";
            if (c.allocations == 2) {
                EXPECT_EQ(log[1].size, 72u + 16);
            }
            EXPECT_EQ(probe::liveCount(), 0u);
            EXPECT_EQ(probe::foreignFreeCount(), 0u);
        }
    }
}

TEST_F(BufferPool, AcquireReusesFreePairAndGrowsWhenEmpty) {
    MultiBufferMgr mgr(48, 80);
    void *in1, *out1;
    mgr.acquire(in1, out1);
    auto log = probe::callLog();
    ASSERT_EQ(log.size(), 2u) << "the constructor's pair is reused without allocating";
    EXPECT_EQ(rawOf(in1), log[0].raw);
    EXPECT_EQ(rawOf(out1), log[1].raw);
    EXPECT_EQ(mgr.pool.size(), 0);

    void *in2, *out2;
    mgr.acquire(in2, out2);
    log = probe::callLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].size, 48u + 16);
    EXPECT_EQ(log[3].size, 80u + 16);
    EXPECT_EQ(rawOf(in2), log[2].raw);
    EXPECT_EQ(rawOf(out2), log[3].raw);
    EXPECT_TRUE(aligned16(in2) && aligned16(out2));
    EXPECT_EQ(std::set<void*>({in1, out1, in2, out2}).size(), 4u);
    EXPECT_EQ(mgr.pool.size(), 0) << "a new pair joins the pool only when released";

    mgr.release(in2, out2);
    mgr.release(in1, out1);
    EXPECT_EQ(mgr.pool.size(), 2);
    void *in3, *out3;
    mgr.acquire(in3, out3);
    EXPECT_EQ(probe::callCount(), 4u);
    EXPECT_TRUE((in3 == in1 && out3 == out1) || (in3 == in2 && out3 == out2)) << "pairs are never split";
    mgr.release(in3, out3);
}

// Runs f on a thread of a oneTBB arena, where a given-back pair lands in that thread's own slot of
// the pool rather than in the shared queue.
void onArenaThread(const std::function<void()>& f) {
    tbb::task_arena arena(2);
    arena.execute(f);
}

// With memory exhausted and the pool empty, a borrower waits for the pair another one gives back,
// whether the giver is a plain thread or an arena worker with a slot of its own. Only the output
// allocation fails, so the waiting borrower must also have freed its new input.
TEST_F(BufferPool, AcquireWaitsForReleasedPairWhenMemoryIsExhausted) {
    for (bool fromArena : {false, true}) {
        SCOPED_TRACE(fromArena ? "released on an arena thread" : "released on a plain thread");
        probe::reset();
        MultiBufferMgr mgr(48, 80);
        void *heldIn, *heldOut;
        mgr.acquire(heldIn, heldOut);
        probe::setFailMask(uint64_t{1} << 3);  // call 2 (input) succeeds, call 3 (output) fails

        std::atomic<bool> returned{false};
        auto waiter = std::async(std::launch::async, [&] {
            void *in, *out;
            mgr.acquire(in, out);
            returned = true;
            return Pair{in, out};
        });
        ASSERT_TRUE(probe::waitForCalls(4));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mgr.pool.waiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_EQ(mgr.pool.waiting(), 1);
        // Most likely asleep by now, so the release must wake it, not merely be found by it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Nothing is in the pool, so the waiter cannot have returned yet.
        EXPECT_FALSE(returned.load());
        if (fromArena)
            onArenaThread([&] { mgr.release(heldIn, heldOut); });
        else
            mgr.release(heldIn, heldOut);
        if (waiter.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            mgr.pool.abort();  // unblock the waiter so the test fails instead of hanging
            FAIL() << "acquire did not take the released pair";
        }
        const Pair got = waiter.get();
        EXPECT_EQ(got, Pair(heldIn, heldOut));
        EXPECT_EQ(probe::callCount(), 4u);
        EXPECT_EQ(probe::liveCount(), 2u) << "the half-made pair was not freed";
        mgr.release(got.first, got.second);
    }
}

// Runs borrow on a thread of its own and answers what it threw (ryn_test::errorText). A borrower
// still blocked after 30 seconds is woken by aborting the pool, so that the test fails instead of
// hanging (a hang guard, not a timing check).
std::string borrowerOutcome(MultiBufferMgr& mgr, const std::function<void()>& borrow) {
    auto borrower = std::async(std::launch::async, [&] { return ryn_test::errorText(borrow); });
    if (borrower.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return borrower.get();
    mgr.pool.abort();
    borrower.wait();
    return "<hung>";
}

// With memory exhausted, a borrower whose own thread holds every pair out of the pool can never get
// one: it throws "FFTW:nomem" instead of waiting. Its reservation is withdrawn, so the same happens
// again later (a leftover would make the next one wait), and the held pair goes back to the pool.
// Failing the output allocation only also checks that the half-made pair is freed (by the fixture).
TEST_F(BufferPool, BorrowerThatOnlyItsOwnThreadCouldServeThrowsNomem) {
    HostArray host;
    for (bool inputOnly : {false, true}) {
        SCOPED_TRACE(inputOnly ? "input-only manager" : "pair manager");
        probe::reset();
        const std::unique_ptr<MultiBufferMgr> mgr = smallManager(inputOnly, host);
        const auto held = drain(*mgr);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            probe::reset();
            probe::setFailMask(inputOnly ? 1u : 2u);
            EXPECT_EQ(borrowerOutcome(*mgr,
                                      [&] {
                                          BorrowedPair first(*mgr);
                                          BorrowedPair second(*mgr);
                                      }),
                      "FFTW:nomem");
            EXPECT_EQ(probe::callCount(), inputOnly ? 1u : 2u) << "one attempt at a new pair, then no wait";
            EXPECT_EQ(mgr->pool.waiting(), 0);
            EXPECT_EQ(drain(*mgr), held) << "the first pair went back";
        }
        probe::setFailMask(0);
    }
}

// The same borrower, a pair of its own in hand, waits while another thread holds a pair too, and
// takes that one when it comes back.
TEST_F(BufferPool, BorrowerWaitsWhileAnotherThreadHoldsAPair) {
    MultiBufferMgr mgr(48, 80);
    std::promise<void> holding, giveBack;
    std::shared_future<void> giveBackSignal = giveBack.get_future().share();
    Pair other;
    std::thread holder([&] {
        BorrowedPair p(mgr);
        other = {p.in(), p.out()};
        holding.set_value();
        giveBackSignal.wait();
    });
    holding.get_future().wait();
    Pair got{nullptr, nullptr};
    std::thread release([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mgr.pool.waiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        giveBack.set_value();
    });
    EXPECT_EQ(borrowerOutcome(mgr,
                              [&] {
                                  BorrowedPair first(mgr);
                                  probe::setFailAll(true);
                                  BorrowedPair second(mgr);
                                  got = {second.in(), second.out()};
                              }),
              "<no exception>");
    release.join();
    holder.join();
    EXPECT_EQ(got, other);
    EXPECT_EQ(mgr.pool.size(), 2);
}

// Two threads each hold a pair and ask for another with memory exhausted: each could only be served
// by the other, which waits too. The second to ask gives up with "FFTW:nomem", and its pair, given
// back as it unwinds, serves the first.
TEST_F(BufferPool, TwoHoldersWaitingForEachOtherOneGivesUp) {
    MultiBufferMgr mgr(48, 80);
    std::mutex mu;
    std::condition_variable cv;
    int holding = 0;
    auto borrow = [&] {
        BorrowedPair first(mgr);
        {
            std::unique_lock<std::mutex> lock(mu);
            if (++holding == 2) probe::setFailAll(true);
            cv.notify_all();
            cv.wait(lock, [&] { return holding == 2; });
        }
        BorrowedPair second(mgr);
    };
    std::string a, b;
    std::thread other([&] { b = borrowerOutcome(mgr, borrow); });
    a = borrowerOutcome(mgr, borrow);
    other.join();
    EXPECT_EQ(std::multiset<std::string>({a, b}), std::multiset<std::string>({"<no exception>", "FFTW:nomem"}));
    EXPECT_EQ(mgr.pool.size(), 2);
}

// Many borrowers, none nested, share two pairs with memory exhausted: every one waits its turn and
// none gives up, whatever the interleaving of reservations, searches and give-backs.
TEST_F(BufferPool, BorrowersWaitingTheirTurnNeverGiveUp) {
    MultiBufferMgr mgr(48, 80);
    {
        BorrowedPair a(mgr);
        BorrowedPair b(mgr);
    }
    probe::setFailAll(true);
    constexpr int kThreads = 8, kRounds = 2000;
    std::atomic<int> failures{0}, clashes{0};
    std::vector<std::atomic<int>> users(4);
    std::vector<std::thread> threads;
    const auto pairs = drain(mgr);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string what = ryn_test::errorText([&] {
                    BorrowedPair p(mgr);
                    const auto at = std::find(pairs.begin(), pairs.end(), Pair{p.in(), p.out()}) - pairs.begin();
                    if (users[at]++ != 0) ++clashes;
                    if (r % 3 == 0) std::this_thread::yield();
                    --users[at];
                });
                if (what != "<no exception>") ++failures;
            }
        });
    auto done = std::async(std::launch::async, [&] {
        for (auto& t : threads) t.join();
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        mgr.pool.abort();
        done.wait();
        FAIL() << "borrowers hung";
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(mgr.pool.size(), 2);
    EXPECT_EQ(mgr.pool.waiting(), 0);
}

// Pairs given back on an arena thread (the first into its slot, the rest into the shared queue)
// serve a borrower on any thread before anything new is allocated, and the pool still counts them.
TEST_F(BufferPool, PairsGivenBackOnWorkersServeOtherThreadsFirst) {
    MultiBufferMgr mgr(48, 80);
    std::vector<Pair> held(3);
    for (Pair& p : held) mgr.acquire(p.first, p.second);
    const size_t made = probe::callCount();
    ASSERT_EQ(made, 6u);
    onArenaThread([&] {
        for (const Pair& p : held) mgr.release(p.first, p.second);
    });
    EXPECT_EQ(mgr.pool.size(), 3);

    std::set<Pair> again;
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) {
            Pair p;
            mgr.acquire(p.first, p.second);
            again.insert(p);
        }
    });
    other.join();
    EXPECT_EQ(probe::callCount(), made) << "a free pair was left in a slot while a new one was made";
    EXPECT_EQ(again, std::set<Pair>(held.begin(), held.end()));
    EXPECT_EQ(mgr.pool.size(), 0);
    for (const Pair& p : held) mgr.release(p.first, p.second);
}

TEST_F(BufferPool, InputOnlyManagerWritesToHostAndPoolsInputsOnly) {
    HostArray host;
    {
        MultipleInputOnlyBufferMgr derived(48, 0, host.ptr());
        MultiBufferMgr& mgr = derived;  // bodies reach it through the base class
        void *in1, *out1, *in2, *out2;
        mgr.acquire(in1, out1);
        mgr.acquire(in2, out2);
        EXPECT_EQ(out1, host.ptr());
        EXPECT_EQ(out2, host.ptr());
        const auto log = probe::callLog();
        ASSERT_EQ(log.size(), 2u) << "a new pair allocates its input buffer only";
        EXPECT_EQ(log[1].size, 48u + 16);
        EXPECT_EQ(rawOf(in2), log[1].raw);
        EXPECT_NE(in1, in2);
        int other = 0;
        EXPECT_EQ(mgr.outputBuffer({in1, &other}), host.ptr());
        EXPECT_EQ(mgr.outputBuffer({nullptr, nullptr}), host.ptr());

        mgr.release(in1, out1);
        mgr.release(in2, out2);
        const auto pairs = drain(mgr);
        EXPECT_EQ(std::set<Pair>(pairs.begin(), pairs.end()), std::set<Pair>({{in1, nullptr}, {in2, nullptr}}));
    }
    EXPECT_EQ(probe::freeLog().size(), 2u);
}

TEST_F(BufferPool, DestructionFreesEveryBlockOfTheGrownPool) {
    HostArray host;
    for (bool inputOnly : {false, true}) {
        for (size_t k : {1, 2, 5}) {
            SCOPED_TRACE(std::string(inputOnly ? "input-only" : "pair") + " manager, k " + std::to_string(k));
            probe::reset();
            {
                const std::unique_ptr<MultiBufferMgr> mgr = smallManager(inputOnly, host);
                std::vector<Pair> held(k);
                for (Pair& p : held) mgr->acquire(p.first, p.second);
                for (const Pair& p : held) mgr->release(p.first, p.second);
                EXPECT_EQ(static_cast<size_t>(mgr->pool.size()), k);
                EXPECT_TRUE(probe::freeLog().empty());
            }
            const size_t blocks = inputOnly ? k : 2 * k;
            auto allocated = probe::callLog();
            ASSERT_EQ(allocated.size(), blocks);
            std::vector<void*> raws;
            for (const auto& c : allocated) raws.push_back(c.raw);
            auto freed = probe::freeLog();
            std::sort(raws.begin(), raws.end());
            std::sort(freed.begin(), freed.end());
            EXPECT_EQ(freed, raws);
        }
    }
}

TEST_F(BufferPool, BorrowedPairGoesBackOnAnyException) {
    HostArray host;
    struct Case {
        const char* name;
        bool inputOnly;
        std::function<void()> raise;
    };
    const std::vector<Case> cases = {
        {"int", false, [] { throw 42; }},
        {"runtime_error", false, [] { throw std::runtime_error("x"); }},
        {"int, input-only", true, [] { throw 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe::reset();
        const std::unique_ptr<MultiBufferMgr> mgr = smallManager(c.inputOnly, host);
        std::set<Pair> expected;
        try {
            BorrowedPair first(*mgr);
            BorrowedPair second(*mgr);
            EXPECT_EQ(mgr->pool.size(), 0);
            for (const BorrowedPair* b : {&first, &second}) {
                if (c.inputOnly) {
                    EXPECT_EQ(b->out(), host.ptr());
                }
                expected.insert({b->in(), c.inputOnly ? nullptr : b->out()});
            }
            c.raise();
        } catch (...) {
        }
        const auto pairs = drain(*mgr);
        EXPECT_EQ(std::set<Pair>(pairs.begin(), pairs.end()), expected);
        EXPECT_EQ(expected.size(), 2u);
    }
}

// Many bodies borrow at once: no two hold the same buffer, the pool never outgrows the number of
// concurrent borrowers, and every block is freed exactly once (checked by the fixture).
TEST_F(BufferPool, ConcurrentBorrowersShareThePool) {
    constexpr uint64_t inBytes = 256, outBytes = 512;
    std::mutex heldMu;
    std::set<void*> held;
    std::atomic<int> active{0}, maxActive{0}, clashes{0}, corrupted{0};
    {
        MultiBufferMgr mgr(inBytes, outBytes);
        tbb::parallel_for(0, 4000, [&](int i) {
            // The window spans acquire and release, so every pair in existence is pooled or held
            // by a borrower counted here.
            const int now = ++active;
            int seen = maxActive.load();
            while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
            }
            try {
                BorrowedPair b(mgr);
                {
                    std::lock_guard<std::mutex> lock(heldMu);
                    if (!held.insert(b.in()).second || !held.insert(b.out()).second) ++clashes;
                }
                const auto tag = static_cast<unsigned char>(i);
                std::memset(b.in(), tag, inBytes);
                std::memset(b.out(), tag ^ 0xFF, outBytes);
                std::this_thread::yield();
                const auto* pin = static_cast<const unsigned char*>(b.in());
                const auto* pout = static_cast<const unsigned char*>(b.out());
                if (std::any_of(pin, pin + inBytes, [&](unsigned char v) { return v != tag; }) ||
                    std::any_of(pout, pout + outBytes, [&](unsigned char v) { return v != (tag ^ 0xFF); }))
                    ++corrupted;
                {
                    std::lock_guard<std::mutex> lock(heldMu);
                    held.erase(b.in());
                    held.erase(b.out());
                }
                if (i % 7 == 0) throw i;
            } catch (int) {
            }
            --active;
        });
        EXPECT_EQ(clashes.load(), 0);
        EXPECT_EQ(corrupted.load(), 0);
        const size_t pairs = static_cast<size_t>(mgr.pool.size());
        EXPECT_GE(pairs, 1u);
        EXPECT_LE(pairs, static_cast<size_t>(maxActive.load()));
        EXPECT_EQ(probe::callCount(), 2 * pairs) << "every pair made is back in the pool";
    }
    EXPECT_EQ(probe::freeLog().size(), probe::callCount());
}

}  // namespace
