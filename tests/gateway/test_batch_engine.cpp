// The batch engine with a stand-in family whose loop bodies only record what they were given: which
// vectors they ran, on which buffers, and whether a body ever started inside another on one thread.

#include <gtest/gtest.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gateway/batch_engine.hpp"
#include "movement/aligned_buffer.hpp"
#include "movement/buffer_pool.hpp"

namespace {

using ryn_fft::BatchArrays;
using ryn_fft::BatchPlans;
using ryn_fft::BatchShape;
using ryn_fft::TypedPair;
using ryn_fft::VectorRange;

// What the bodies of one run saw.
struct Record {
    std::vector<std::atomic<int>> hits;  // per vector
    std::atomic<int> wrongLoop{0};       // a body of the other stride ran
    std::atomic<int> nested{0};          // a body started on a thread already running one
    std::mutex mutex;
    std::vector<TypedPair<double, float>> buffers;  // as each body received them
    bool nestedWork = false;                        // bodies start nested parallel work

    explicit Record(uint64_t howmany) : hits(howmany) {}
};

Record* record = nullptr;
thread_local int bodiesOnThisThread = 0;

template <bool strideOne>
struct RecordingLoop {
    void operator()(const BatchArrays<double, float>& arrays, const BatchShape& shape, const BatchPlans<fftw_plan>&,
                    TypedPair<double, float> buffers, VectorRange range) const {
        if (++bodiesOnThisThread > 1) ++record->nested;
        if ((shape.stride == 1) != strideOne) ++record->wrongLoop;
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            record->buffers.push_back(buffers);
        }
        for (uint64_t i = range.begin; i < range.end; ++i) {
            ++record->hits[i];
            arrays.out[i] = static_cast<float>(arrays.in[i]);
        }
        // Waiting for nested work lets an unisolated thread take up another sub-range meanwhile.
        if (record->nestedWork)
            tbb::parallel_for(tbb::blocked_range<int>(0, 64, 1), [](const tbb::blocked_range<int>&) {
                volatile int spin = 0;
                for (int k = 0; k < 2000; ++k) spin = spin + k;
            });
        --bodiesOnThisThread;
    }
};

// Input rows of n values, output rows of n/2+1: the buffer rule must take each side's own length.
struct RecordingFamily {
    using In = double;
    using Out = float;
    using Plan = fftw_plan;
    using Cache = void;
    using Arrays = BatchArrays<double, float>;
    using StrideOne = RecordingLoop<true>;
    using Strided = RecordingLoop<false>;

    static uint64_t inputRowLength(uint64_t n) { return n; }
    static uint64_t outputRowLength(uint64_t n) { return n / 2 + 1; }

    template <typename Pair>
    static bool makePlan(const Pair&, uint64_t, TypedPair<double, float>, Plan& p) {
        p = nullptr;
        return false;
    }
};

using Engine = ryn_fft::BatchEngine<RecordingFamily>;
using Pair = ryn_fft::BatchPlanPair<RecordingFamily>;

struct Shape {
    uint64_t stride, howmany, chunk;
};
const Shape kShapes[] = {{1, 0, 4},   {1, 1, 4},    {1, 10, 4}, {1, 1000, 4},  {1, 333, 1},
                         {3, 300, 4}, {8, 4096, 4}, {5, 5, 16}, {64, 8192, 16}};

std::string describe(const Shape& s) {
    return "stride " + std::to_string(s.stride) + ", howmany " + std::to_string(s.howmany) + ", chunk " +
           std::to_string(s.chunk);
}

class BatchEngineTest : public ::testing::Test {
protected:
    void start(uint64_t howmany) {
        current = std::make_unique<Record>(howmany);
        record = current.get();
        in.assign(howmany, 0.0);
        for (uint64_t i = 0; i < howmany; ++i) in[i] = static_cast<double>(i) + 0.5;
        out.assign(howmany, -1.0f);
    }
    void TearDown() override { record = nullptr; }

    void expectEveryVectorOnce(const Shape& s) {
        for (uint64_t i = 0; i < s.howmany; ++i) {
            ASSERT_EQ(record->hits[i].load(), 1) << "vector " << i;
            ASSERT_EQ(out[i], static_cast<float>(in[i])) << "vector " << i;
        }
        EXPECT_EQ(record->wrongLoop.load(), 0);
    }

    std::unique_ptr<Record> current;
    std::vector<double> in;
    std::vector<float> out;
};

// Serial and pooled runs visit every vector once, with the loop body of the stride, on the buffers
// of the holder or of the pool.
TEST_F(BatchEngineTest, EveryVectorOnceWithTheLoopOfTheStride) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(describe(s));
        const BatchShape shape{s.stride, 10, 10, s.howmany, s.chunk};
        ryn_fft::alignedBufferPair buffers(64, 64);
        start(s.howmany);
        Engine::runSerial({in.data(), out.data()}, shape, {}, buffers.typed<double, float>());
        expectEveryVectorOnce(s);
        for (const auto& b : record->buffers) {
            EXPECT_EQ(static_cast<void*>(b.in), buffers.in);
            EXPECT_EQ(static_cast<void*>(b.out), buffers.out);
        }

        ryn_fft::MultiBufferMgr mgr(64, 64);
        start(s.howmany);
        Engine::runPooled({in.data(), out.data()}, shape, {}, mgr);
        expectEveryVectorOnce(s);
        const auto pooled = record->buffers;
        std::vector<std::pair<void*, void*>> pool;
        std::pair<void*, void*> p;
        while (mgr.pool.try_pop(p)) pool.push_back(p);
        for (const auto& b : pooled)
            EXPECT_NE(std::find(pool.begin(), pool.end(), std::make_pair<void*, void*>(b.in, b.out)), pool.end())
                << "a body ran on buffers that are not the pool's";
        for (const auto& q : pool) mgr.pool.push(q);
    }
}

// A body holding a borrowed pair never has a second body start on its thread, even while it waits
// for nested parallel work of its own.
TEST_F(BatchEngineTest, NoBodyStartsInsideAnother) {
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 8);
    const Shape s{1, 1 << 14, 1};
    for (int round = 0; round < 3; ++round) {
        ryn_fft::MultiBufferMgr mgr(64, 64);
        start(s.howmany);
        record->nestedWork = true;
        Engine::runPooled({in.data(), out.data()}, BatchShape{s.stride, 10, 10, s.howmany, s.chunk}, {}, mgr);
        expectEveryVectorOnce(s);
        EXPECT_EQ(record->nested.load(), 0);
    }
}

// The plan pair sizes each buffer by its own row length, and a holder that takes the host's output
// hands that array to the bodies as their output buffer; the others hand out buffers of their own.
TEST_F(BatchEngineTest, PairSizesBuffersAndChoosesTheOutput) {
    ryn_fft::fftwContext ctx;
    ctx.setChunkSize(4);
    for (const Shape& s : {Shape{1, 40, 4}, Shape{1, 3, 4}, Shape{6, 60, 4}}) {
        SCOPED_TRACE(describe(s));
        Pair pair(&ctx, nullptr, 10, s.stride, s.howmany, -1);
        uint64_t inBytes = 0, outBytes = 0;
        pair.workBufferBytes(inBytes, outBytes);
        const uint64_t rows = s.howmany >= 4 || s.stride >= 4 ? 4 : 1;
        EXPECT_EQ(inBytes, rows * 10 * sizeof(double));
        EXPECT_EQ(outBytes, rows * 6 * sizeof(float));

        start(s.howmany);
        pair.planAndRun<ryn_fft::MultipleInputOnlyBufferMgr>({in.data(), out.data()}, 10);
        expectEveryVectorOnce(s);
        for (const auto& b : record->buffers) EXPECT_EQ(b.out, out.data());

        start(s.howmany);
        pair.planAndRun<ryn_fft::alignedBuffer>({in.data(), out.data()}, 10);
        expectEveryVectorOnce(s);
        for (const auto& b : record->buffers) EXPECT_EQ(b.out, out.data());

        start(s.howmany);
        pair.planAndRun<ryn_fft::alignedBufferPair>({in.data(), out.data()}, 10);
        expectEveryVectorOnce(s);
        for (const auto& b : record->buffers) EXPECT_NE(b.out, out.data());
    }
}

}  // namespace
