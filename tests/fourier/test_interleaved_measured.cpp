// interleavedFFT1D and interleavedFFT2D with a measuring strategy, leave to overwrite and no cache, on
// the first plan of a shape: FFTW's measuring planners write the arrays they plan on, and the call
// must still transform the input it was given. Each case runs in a forked child, so that no wisdom
// from an earlier case spares the planner its measuring; the parent makes no FFTW call at all (this
// executable holds nothing else), so it starts neither FFTW's threads nor oneTBB's, and a child may
// plan for 4 threads. The child checks the call against FFTW's own estimating plan, made directly
// after the call on a copy of the input taken before it, and reports through its exit code.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "fft_test_util.hpp"
#include "interleaved_test_util.hpp"
#include "ryn_fft/gateway.hpp"

namespace {

using namespace ryn_test;
using ryn_fft::fftwContext;

// FFTW's planners of one precision, called directly.
template <typename T>
struct DirectFftw;
template <>
struct DirectFftw<double> {
    using Plan = fftw_plan;
    static constexpr auto c2c = fftw_plan_many_dft;
    static constexpr auto r2c = fftw_plan_many_dft_r2c;
    static constexpr auto c2r = fftw_plan_many_dft_c2r;
    static constexpr auto execute = fftw_execute;
    static constexpr auto destroy = fftw_destroy_plan;
    static constexpr auto wisdom = fftw_export_wisdom_to_string;
};
template <>
struct DirectFftw<float> {
    using Plan = fftwf_plan;
    static constexpr auto c2c = fftwf_plan_many_dft;
    static constexpr auto r2c = fftwf_plan_many_dft_r2c;
    static constexpr auto c2r = fftwf_plan_many_dft_c2r;
    static constexpr auto execute = fftwf_execute;
    static constexpr auto destroy = fftwf_destroy_plan;
    static constexpr auto wisdom = fftwf_export_wisdom_to_string;
};

// Whether FFTW of precision T holds no wisdom: its exported wisdom is the header alone.
template <typename T>
bool noWisdom() {
    char* text = DirectFftw<T>::wisdom();
    if (text == nullptr) return false;
    const bool empty = std::count(text, text + std::strlen(text), '(') == 1;
    std::free(text);
    return empty;
}

struct Shape {
    u64 n, m;
    bool twoD;
};

std::string strategyName(uint32_t strategy) {
    if (strategy == fftwContext::KV_FFTW_HYBRID) return "hybrid";
    if (strategy == FFTW_PATIENT) return "FFTW_PATIENT";
    if (strategy == FFTW_MEASURE) return "FFTW_MEASURE";
    return "strategy " + std::to_string(strategy);
}

template <typename K>
struct MeasuredCall : Interleaved<K> {
    using T = typename K::Real;
    using In = typename K::In;
    using Out = typename K::Out;
    using Expected = typename Interleaved<K>::Expected;
    static constexpr int kind = K::kind;
    // The style only places the complex side of a real transform.
    static constexpr int styles = kind == 2 ? 1 : 2;
    static constexpr int sign = kind == 1 ? 1 : -1;

    // Random input of a call, rows `row` apart; a complex-to-real transform gets the half spectra of
    // real data (in two dimensions Hermitian along the columns too).
    static void fillInput(In* in, const Shape& s, u64 row, unsigned seed) {
        if (s.twoD) {
            Interleaved<K>::input2D(in, s.n, s.m, row, sign, seed);
            return;
        }
        const auto x = randomValues<In>(row * s.m, seed);
        std::copy(x.begin(), x.end(), in);
        if constexpr (kind == 1) {
            for (u64 r = 0; r < s.m; ++r) {
                in[r * row] = In(in[r * row].real(), 0);
                if (s.n % 2 == 0) in[r * row + s.n / 2] = In(in[r * row + s.n / 2].real(), 0);
            }
        }
    }

    // The n*m output values the library delivers (full spectra rows n apart for kind 0), by FFTW's
    // own estimating plan of precision T, on a copy of `input` (rows `row` apart).
    static Expected reference(const std::vector<In>& input, const Shape& s, u64 row) {
        using F = DirectFftw<T>;
        const int n = static_cast<int>(s.n), m = static_cast<int>(s.m);
        const int half = n / 2 + 1;
        const int rank = s.twoD ? 2 : 1;
        const int howmany = s.twoD ? 1 : m;
        int dims[2] = {m, n};
        int* sizes = s.twoD ? dims : dims + 1;
        // Rows of FFTW's input and output: kind 0 writes half spectra, kind 1 reads rows `row` apart.
        const int inRow = kind == 1 ? static_cast<int>(row) : n;
        const int outRow = kind == 0 ? half : n;
        int inembed[2] = {m, inRow};
        int onembed[2] = {m, outRow};
        const int idist = s.twoD ? m * inRow : inRow;
        const int odist = s.twoD ? m * outRow : outRow;
        int* ie = s.twoD ? inembed : inembed + 1;
        int* oe = s.twoD ? onembed : onembed + 1;
        std::vector<In> in(input);
        std::vector<Out> out(static_cast<u64>(outRow) * s.m);
        auto* fin = reinterpret_cast<typename K::FftwIn*>(in.data());
        auto* fout = reinterpret_cast<typename K::FftwOut*>(out.data());
        typename F::Plan p = nullptr;
        if constexpr (kind == 0)
            p = F::r2c(rank, sizes, howmany, fin, ie, 1, idist, fout, oe, 1, odist, FFTW_ESTIMATE);
        else if constexpr (kind == 1)
            p = F::c2r(rank, sizes, howmany, fin, ie, 1, idist, fout, oe, 1, odist, FFTW_ESTIMATE);
        else
            p = F::c2c(rank, sizes, howmany, fin, ie, 1, idist, fout, oe, 1, odist,
                       sign == -1 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
        if (p == nullptr) return {};
        F::execute(p);
        F::destroy(p);
        Expected expected(s.n * s.m);
        for (u64 r = 0; r < s.m; ++r) {
            for (u64 k = 0; k < s.n; ++k) {
                if constexpr (kind == 0) {
                    // Conjugate symmetry: along the row, and in two dimensions along the column too.
                    const u64 mirrorRow = s.twoD ? (s.m - r) % s.m : r;
                    expected[r * s.n + k] =
                        k <= s.n / 2 ? widen(out[r * half + k]) : std::conj(widen(out[mirrorRow * half + s.n - k]));
                } else {
                    expected[r * s.n + k] = widen(out[r * s.n + k]);
                }
            }
        }
        return expected;
    }

    static void run(const fftwContext& ctx, typename K::CacheBase* cache, In* in, Out* out, const Shape& s,
                    bool planOnly) {
        (s.twoD ? Interleaved<K>::run2D : Interleaved<K>::run1D)(ctx, cache, in, out, s.n, s.m, sign, planOnly);
    }

    // The child's body: a fresh FFTW, one executing call, its result against FFTW's own. Exit codes:
    // 1 wisdom already there, 2 wrong result, 3 input of kind 0 or 2 written out of place, 4 a write
    // outside the arrays, 5 the reference plan failed, 6 the cache saw other than expected.
    static int check(const fftwContext& ctx, const Shape& s, bool inPlace, bool planOnlyFirst, unsigned seed) {
        ryn_fft::fftwApi::getInstance();  // FFTW's set-up comes before any direct FFTW call
        if (!noWisdom<double>() || !noWisdom<float>()) {
            std::fprintf(stderr, "FFTW already holds wisdom in the child\n");
            return 1;
        }
        const u64 row = Interleaved<K>::inRow(ctx, s.n);
        const u64 length = s.twoD ? s.n * s.m : s.n;
        // In place, complex values give room for either side of every kind. Only the arrays of the
        // placement are used.
        HostArray<std::complex<T>> area(std::max(row, s.n) * s.m);
        HostArray<In> input(row * s.m);
        HostArray<Out> output(s.n * s.m);
        In* in = inPlace ? reinterpret_cast<In*>(area.data()) : input.data();
        Out* out = inPlace ? reinterpret_cast<Out*>(area.data()) : output.data();
        std::unique_ptr<typename K::Cache> cache;
        if (planOnlyFirst) {
            // planOnly may write the arrays: the input is put there afterwards.
            cache = makeCache<K>(CacheUse::Accepting);
            run(ctx, cache.get(), in, out, s, true);
        }
        fillInput(in, s, row, seed);
        const std::vector<In> inCopy(in, in + row * s.m);
        run(ctx, cache.get(), in, out, s, false);
        const Expected expected = reference(inCopy, s, row);
        if (expected.empty()) {
            std::fprintf(stderr, "FFTW made no reference plan\n");
            return 5;
        }
        const auto close = closeTo(out, expected, length);
        if (!close) {
            std::fprintf(stderr, "against FFTW's own plan: %s\n", close.message());
            return 2;
        }
        // Only FFTW's complex-to-real transforms may destroy their input.
        if (!inPlace && kind != 1 && !sameBits(inCopy, in)) {
            std::fprintf(stderr, "the input was written\n");
            return 3;
        }
        if (!(inPlace ? area.guardsIntact() : input.guardsIntact() && output.guardsIntact())) {
            std::fprintf(stderr, "a value outside the arrays was written\n");
            return 4;
        }
        if (cache != nullptr && (cache->log.finds.size() != 2 || cache->log.offers.size() != 1 ||
                                 !(cache->log.finds[1] == cache->log.offers[0]))) {
            std::fprintf(stderr, "%zu finds and %zu offers, expected 2 finds of the one key offered\n",
                         cache->log.finds.size(), cache->log.offers.size());
            return 6;
        }
        return 0;
    }

    // Every shape, embedding style, placement and thread count, each in a child of its own, with
    // leave to overwrite and no cache (or, with planOnlyFirst, a planOnly call first that fills one).
    static void expectEveryCase(uint32_t strategy, const std::vector<Shape>& shapes,
                                const std::vector<u64>& threadCounts, bool planOnlyFirst = false) {
        unsigned seed = 500;
        for (const Shape& s : shapes) {
            for (int style = 0; style < styles; ++style) {
                for (bool inPlace : {false, true}) {
                    for (u64 threads : threadCounts) {
                        const fftwContext ctx(threads, strategy, static_cast<fftwContext::EmbedStyleType>(style), true);
                        const std::string name =
                            FftKindNames::GetName<K>(0) + (s.twoD ? " interleavedFFT2D n " : " interleavedFFT1D n ") +
                            std::to_string(s.n) + " m " + std::to_string(s.m) + " style " + std::to_string(style) +
                            (inPlace ? " in place " : " out of place ") + strategyName(strategy) + " threads " +
                            std::to_string(threads) + (planOnlyFirst ? " after planOnly" : "");
                        const unsigned caseSeed = seed++;
                        const ChildOutcome outcome =
                            runInChild([&] { return check(ctx, s, inPlace, planOnlyFirst, caseSeed); });
                        const bool exited = !outcome.timedOut && WIFEXITED(outcome.status);
                        EXPECT_TRUE(exited && WEXITSTATUS(outcome.status) == 0)
                            << name << ": child "
                            << (outcome.timedOut ? std::string("killed after two minutes")
                                : exited         ? "exit code " + std::to_string(WEXITSTATUS(outcome.status))
                                                 : "status " + std::to_string(outcome.status))
                            << ": " << outcome.stderrText;
                    }
                }
            }
        }
    }
};

template <typename K>
class InterleavedMeasuredTest : public ::testing::Test, public MeasuredCall<K> {};
TYPED_TEST_SUITE(InterleavedMeasuredTest, AllFftKinds, FftKindNames);

const std::vector<Shape> kShapes = {{64, 8, false}, {16, 8, true}};
const std::vector<u64> kThreadCounts = {1, 4};

TYPED_TEST(InterleavedMeasuredTest, MeasureTransformsTheCallersInput) {
    this->expectEveryCase(FFTW_MEASURE, kShapes, kThreadCounts);
}

TYPED_TEST(InterleavedMeasuredTest, PatientTransformsTheCallersInput) {
    this->expectEveryCase(FFTW_PATIENT, kShapes, kThreadCounts);
}

// The hybrid strategy measures lengths up to 8192, the longest of them too.
TYPED_TEST(InterleavedMeasuredTest, HybridTransformsTheCallersInput) {
    this->expectEveryCase(fftwContext::KV_FFTW_HYBRID, kShapes, kThreadCounts);
    this->expectEveryCase(fftwContext::KV_FFTW_HYBRID, {{8192, 2, false}}, {1});
}

// A planOnly call (which may plan on the caller's arrays) fills the cache; the executing call that
// follows finds the plan and transforms the input put there after it.
TYPED_TEST(InterleavedMeasuredTest, PlanOnlyThenExecuteFromTheCache) {
    this->expectEveryCase(FFTW_MEASURE, kShapes, {1}, true);
}

}  // namespace
