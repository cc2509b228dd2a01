/*
 * Runs transforms through the FFTW gateway and compares them with directly summed references. Kind
 * and precision are template parameters, from which Transform derives array types and lengths;
 * planner interface, length, flags and seed are run-time arguments. A check goes from random input
 * through planning, execution and destruction to a comparison of each transform in the batch. Two
 * further tests execute one plan from several threads and plan from several threads, which
 * StartLine releases together.
 */
#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "reference_dft.hpp"
#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace {

using ryn_fft::fftwApi;
using ryn_test::cld;

enum class Kind { R2R, R2C, C2C, C2R };
// Guru goes to plan, which describes lengths and strides in fftw_iodim64 entries; Many goes to
// planMany, which takes them as separate arguments.
enum class Planner { Guru, Many };

const char* nameOf(Kind k) {
    switch (k) {
        case Kind::R2R: return "r2r";
        case Kind::R2C: return "r2c";
        case Kind::C2C: return "c2c";
        default: return "c2r";
    }
}

// Two transforms per plan: their inputs interleaved (stride 2, distance 1), their outputs one row
// after the other (stride 1, distance the output length), so that every stride and distance
// argument has to reach FFTW as given.
constexpr int kBatch = 2;

// Array types and sizes for one kind at one precision. In and Out are the element types FFTW
// expects, while OutValue views the same output memory as values that can be compared.
template <typename T, Kind K>
struct Transform {
    static constexpr bool inComplex = K == Kind::C2C || K == Kind::C2R;
    static constexpr bool outComplex = K == Kind::R2C || K == Kind::C2C;
    using In = std::conditional_t<inComplex, T[2], T>;
    using Out = std::conditional_t<outComplex, T[2], T>;
    using OutValue = std::conditional_t<outComplex, std::complex<T>, T>;
    using Plan = typename ryn_fft::fftwPlanType<T>::type;
    // The complex side of a real transform holds n / 2 + 1 values, because the rest follows from
    // conjugate symmetry: n = 12 gives 7, n = 7 gives 4.
    static int inLength(int n) { return K == Kind::C2R ? n / 2 + 1 : n; }
    static int outLength(int n) { return K == Kind::R2C ? n / 2 + 1 : n; }
    // Reals per array of the batch.
    static std::size_t inReals(int n) { return std::size_t(kBatch) * inLength(n) * (inComplex ? 2 : 1); }
    // For R2C with n = 12 this is 2 * 7 * 2 = 28 reals.
    static std::size_t outReals(int n) { return std::size_t(kBatch) * outLength(n) * (outComplex ? 2 : 1); }
};

// The FFTW_REDFT10 (DCT-II) of x, summed directly.
std::vector<long double> dct2(const std::vector<long double>& x) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const std::size_t n = x.size();
    std::vector<long double> y(n, 0.0L);
    // The factor 2 belongs to FFTW's definition of REDFT10, which is also left unnormalised.
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) y[k] += 2.0L * x[j] * std::cos(pi * (2 * j + 1) * k / (2.0L * n));
    return y;
}

// The expected output of transform t of the batch.
template <typename T, Kind K>
auto expectedOutput(const std::vector<T>& input, int t, int n, int sign) {
    using X = Transform<T, K>;
    std::vector<std::conditional_t<X::inComplex, cld, long double>> x(X::inLength(n));
    for (int j = 0; j < X::inLength(n); ++j) {
        // Undoes the interleaving: value j of transform t sits at 2 * j + t, so transform 1 takes
        // the places 1, 3, 5 and so on. For complex input a place is a pair of reals.
        const std::size_t at = std::size_t(j) * kBatch + t;
        if constexpr (X::inComplex)
            x[j] = cld(input[2 * at], input[2 * at + 1]);
        else
            x[j] = input[at];
    }
    // Only the C2C branch uses the sign; the direction of the others is fixed by their kind.
    if constexpr (K == Kind::R2R) {
        return dct2(x);
    } else if constexpr (K == Kind::R2C) {
        auto full = ryn_test::dftR2C(x);
        full.resize(n / 2 + 1);
        return full;
    } else if constexpr (K == Kind::C2C) {
        return ryn_test::dftC2C(x, sign);
    } else {
        // The length has to be passed along, since the input size does not determine it: 4 complex
        // values belong to n = 6 as well as to n = 7.
        return ryn_test::dftC2R(x, n);
    }
}

// Makes the batched plan through the chosen interface. Both describe the same memory layout, so
// the same expected output serves for either. The caller owns the plan and has to pass it to
// destroyPlan.
template <typename T, Kind K>
typename Transform<T, K>::Plan planThroughGateway(Planner planner, int sign, int n, uint32_t flags,
                                                  typename Transform<T, K>::In* in,
                                                  typename Transform<T, K>::Out* out) {
    const fftwApi& api = fftwApi::getInstance();
    const int outLen = Transform<T, K>::outLength(n);
    const fftw_r2r_kind kinds[] = {FFTW_REDFT10};
    if (planner == Planner::Guru) {
        // The entries are length, input stride and output stride. Inside a transform the inputs
        // lie 2 apart and the outputs side by side; from one transform to the next the inputs move
        // by 1 and the outputs by a whole row, 7 values for R2C with n = 12.
        const fftw_iodim64 dim{n, kBatch, 1};
        const fftw_iodim64 batch{kBatch, 1, outLen};
        if constexpr (K == Kind::R2R)
            return api.plan(1, &dim, 1, &batch, in, out, kinds, flags);
        else
            return api.plan(1, &dim, 1, &batch, in, out, sign, flags);
    }
    // The null arguments stand for the embedding sizes, for which FFTW then takes the transform's
    // own. After them come stride and distance, 2 and 1 for the input, 1 and outLen for the
    // output, as in the guru form.
    if constexpr (K == Kind::R2R)
        return api.planMany(1, &n, kBatch, in, nullptr, kBatch, 1, out, nullptr, 1, outLen, sign, kinds, flags);
    else
        return api.planMany(1, &n, kBatch, in, nullptr, kBatch, 1, out, nullptr, 1, outLen, sign, flags);
}

// Plans, executes and destroys through the gateway; answers the output array.
template <typename T, Kind K>
std::vector<T> transformThroughGateway(Planner planner, int sign, int n, uint32_t flags, const std::vector<T>& input) {
    using X = Transform<T, K>;
    // The output starts as NaN, so a place the transform leaves unwritten cannot pass for a
    // result. The input gets its own buffer because a C2R execution may destroy it, and the caller
    // still needs the original for the comparison.
    std::vector<T> inBuf(input.size()), outBuf(X::outReals(n), std::numeric_limits<T>::quiet_NaN());
    auto* in = reinterpret_cast<typename X::In*>(inBuf.data());
    auto* out = reinterpret_cast<typename X::Out*>(outBuf.data());
    const auto plan = planThroughGateway<T, K>(planner, sign, n, flags, in, out);
    EXPECT_NE(plan, nullptr);
    if (plan == nullptr) return outBuf;
    // Both vectors have the same size, so the assignment fills the existing storage and the
    // pointer the plan was made with stays valid.
    inBuf = input;  // a measuring planner overwrites the arrays
    fftwApi::getInstance().execute(plan, in, out);
    fftwApi::getInstance().destroyPlan(plan);
    return outBuf;
}

template <typename T, Kind K>
::testing::AssertionResult outputMatches(const std::vector<T>& output, const std::vector<T>& input, int n, int sign) {
    using X = Transform<T, K>;
    // std::complex<T> is laid out as two consecutive T, which lets the buffer of reals be read as
    // complex values.
    const auto* values = reinterpret_cast<const typename X::OutValue*>(output.data());
    for (int t = 0; t < kBatch; ++t) {
        auto close =
            ryn_test::closeTo(values + std::size_t(t) * X::outLength(n), expectedOutput<T, K>(input, t, n, sign), n);
        if (!close) return close << " (transform " << t << " of the batch)";
    }
    return ::testing::AssertionSuccess();
}

// Both signs through one planner interface: each output equal to the reference; for the real
// transforms, whose sign FFTW is never given, the two outputs equal bit for bit when estimating.
template <typename T, Kind K>
void checkTransform(Planner planner, int n, uint32_t flags, unsigned seed) {
    SCOPED_TRACE(std::string(nameOf(K)) + (std::is_same_v<T, float> ? " float" : " double") +
                 (planner == Planner::Guru ? " plan" : " planMany") + " n=" + std::to_string(n) +
                 " flags=" + std::to_string(flags));
    const auto input = ryn_test::randomValues<T>(Transform<T, K>::inReals(n), seed);
    std::vector<T> outputs[2];
    for (int s = 0; s < 2; ++s) {
        const int sign = s == 0 ? FFTW_FORWARD : FFTW_BACKWARD;
        outputs[s] = transformThroughGateway<T, K>(planner, sign, n, flags, input);
        EXPECT_TRUE((outputMatches<T, K>(outputs[s], input, n, sign))) << "sign " << sign;
    }
    // C2C is left out because its sign selects the direction. Measured plans are left out because
    // timing may pick different algorithms for the two calls, and their rounding can differ.
    if (K != Kind::C2C && flags == FFTW_ESTIMATE) {
        EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof(T)), 0);
    }
}

// Uses the seeds from seed to seed + 3, so callers that want distinct inputs keep their seeds at
// least four apart.
template <typename T>
void checkEveryKind(Planner planner, int n, uint32_t flags, unsigned seed) {
    checkTransform<T, Kind::R2R>(planner, n, flags, seed);
    checkTransform<T, Kind::R2C>(planner, n, flags, seed + 1);
    checkTransform<T, Kind::C2C>(planner, n, flags, seed + 2);
    checkTransform<T, Kind::C2R>(planner, n, flags, seed + 3);
}

TEST(Gateway, EveryPlannerOverloadForwardsItsArguments) {
    for (Planner planner : {Planner::Guru, Planner::Many}) {
        checkEveryKind<double>(planner, 12, FFTW_ESTIMATE, 1);
        checkEveryKind<float>(planner, 12, FFTW_ESTIMATE, 5);
        // An odd length shows whether n itself arrives: the 4 complex values of n = 7 would
        // otherwise fit n = 6.
        checkEveryKind<double>(planner, 7, FFTW_ESTIMATE, 9);
    }
}

TEST(Gateway, VersionMemoryAndNullPlanDestruction) {
    EXPECT_STREQ(fftwApi::getVersion(), fftw_version);

    void* p = fftwApi::malloc(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0xA5, 1000);
    fftwApi::free(p);
    fftwApi::free(nullptr);

    const fftwApi& api = fftwApi::getInstance();
    // The cast selects the overload; a bare nullptr would fit both plan types.
    api.destroyPlan(static_cast<fftw_plan>(nullptr));
    api.destroyPlan(static_cast<fftwf_plan>(nullptr));
    // The lock was given back: planning goes on.
    checkTransform<double, Kind::C2C>(Planner::Guru, 8, FFTW_ESTIMATE, 3);
    checkTransform<float, Kind::C2C>(Planner::Many, 8, FFTW_ESTIMATE, 4);
}

// Releases all threads at once, so that their calls overlap.
class StartLine {
public:
    // The count must equal the number of threads that will arrive: with fewer, the waiting ones
    // spin forever. An object serves for one start, since the counter is not raised again.
    explicit StartLine(int threads) : waiting(threads) {}
    void arriveAndWait() {
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting;
};

// One plan executed by several threads at once, each on arrays of its own: every result equals the
// serial execution of the same input bit for bit (and the serial one the reference).
template <typename T, Kind K>
void executeOnePlanConcurrently(Planner planner, int n) {
    using X = Transform<T, K>;
    constexpr int threads = 8;
    constexpr int rounds = 25;
    struct Arrays {
        std::vector<T> input;
        T* in;
        T* out;
        std::vector<T> serial;
    };
    std::vector<Arrays> arrays(threads);
    for (int t = 0; t < threads; ++t) {
        arrays[t].input = ryn_test::randomValues<T>(X::inReals(n), 100 + t);
        // FFTW's allocator for all of them: the alignment the plan was made for.
        arrays[t].in = static_cast<T*>(fftwApi::malloc(X::inReals(n) * sizeof(T)));
        arrays[t].out = static_cast<T*>(fftwApi::malloc(X::outReals(n) * sizeof(T)));
    }
    auto inOf = [&](int t) { return reinterpret_cast<typename X::In*>(arrays[t].in); };
    auto outOf = [&](int t) { return reinterpret_cast<typename X::Out*>(arrays[t].out); };
    const fftwApi& api = fftwApi::getInstance();
    // Planned once, before the threads exist, on the arrays of index 0. The same plan then serves
    // the other arrays, which FFTW allows when sizes, strides and alignment agree.
    const auto plan = planThroughGateway<T, K>(planner, FFTW_FORWARD, n, FFTW_ESTIMATE, inOf(0), outOf(0));
    ASSERT_NE(plan, nullptr);

    for (int t = 0; t < threads; ++t) {
        std::copy(arrays[t].input.begin(), arrays[t].input.end(), arrays[t].in);
        api.execute(plan, inOf(t), outOf(t));
        arrays[t].serial.assign(arrays[t].out, arrays[t].out + X::outReals(n));
        EXPECT_TRUE((outputMatches<T, K>(arrays[t].serial, arrays[t].input, n, FFTW_FORWARD)));
    }

    StartLine start(threads);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. Each
        // thread writes only to its own entry of arrays; the plan is shared.
        pool.emplace_back([&, t] {
            start.arriveAndWait();
            for (int r = 0; r < rounds; ++r) {
                // Refilled each round, as a C2R execution may have overwritten the input.
                std::copy(arrays[t].input.begin(), arrays[t].input.end(), arrays[t].in);
                // Clearing removes the previous round's correct result, which would otherwise hide
                // an execution that wrote nothing.
                std::fill(arrays[t].out, arrays[t].out + X::outReals(n), T(0));
                api.execute(plan, inOf(t), outOf(t));
                if (std::memcmp(arrays[t].out, arrays[t].serial.data(), X::outReals(n) * sizeof(T)) != 0) ++mismatches;
            }
        });
    }
    // The threads use the plan and the arrays, so they must have ended before either is released.
    for (auto& th : pool) th.join();
    EXPECT_EQ(mismatches.load(), 0);

    api.destroyPlan(plan);
    for (auto& a : arrays) {
        fftwApi::free(a.in);
        fftwApi::free(a.out);
    }
}

TEST(Gateway, OnePlanExecutesConcurrentlyOnDifferentArrays) {
    executeOnePlanConcurrently<double, Kind::C2C>(Planner::Guru, 1024);
    executeOnePlanConcurrently<float, Kind::R2C>(Planner::Many, 1000);
    executeOnePlanConcurrently<double, Kind::C2R>(Planner::Guru, 512);
}

// Many threads plan (measuring some), execute and destroy through the gateway at once. FFTW's
// planner is not safe to enter twice; the gateway's lock keeps every plan valid.
TEST(Gateway, PlanningFromManyThreadsIsSerialised) {
    constexpr int threads = 8;
    constexpr int rounds = 16;
    const int lengths[] = {8, 12, 16, 30, 64, 100, 10, 24};
    StartLine start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            start.arriveAndWait();
            for (int r = 0; r < rounds; ++r) {
                // Threads in the same round get different lengths, and 16 rounds take each thread
                // through the list twice.
                const int n = lengths[(t + r) % 8];
                // Measuring times trial transforms, so it is kept to the short lengths 8, 10, 12
                // and 16.
                const uint32_t flags = n <= 16 ? FFTW_MEASURE : FFTW_ESTIMATE;
                // The list has an even number of entries, so each length stays with one interface:
                // 12, 30, 100 and 24 go through plan, the others through planMany.
                const Planner planner = (t + r) % 2 ? Planner::Guru : Planner::Many;
                // Threads are 100 seeds apart and use at most t * 100 + 18, so no two share an
                // input seed.
                const unsigned seed = unsigned(t * 100 + r);
                // Odd threads work in double and even ones in float, so the planners of both
                // precisions are in use at the same time.
                if (t % 2)
                    checkEveryKind<double>(planner, n, flags, seed);
                else
                    checkEveryKind<float>(planner, n, flags, seed);
                fftwApi::getInstance().destroyPlan(static_cast<fftw_plan>(nullptr));
            }
        });
    }
    for (auto& th : pool) th.join();
}

}  // namespace
