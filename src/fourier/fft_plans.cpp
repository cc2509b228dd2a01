/*
 * Finds or makes the FFTW plans for 1D batches and for single two-dimensional transforms. Both
 * routes first reduce the requested sign to FFTW's two directions and build a cache key, then hand
 * findOrMakePlan a callback that does the planning. The callback takes its row distances from
 * batchDistances and its flags from planByRule, so key and plan are derived from the same context,
 * sign and arrays. The two-dimensional route checks its sizes before anything else, because it
 * narrows them to int.
 */
#include "fourier/fft_plans.hpp"

#include <climits>
#include <string>

#include "gateway/errors.hpp"
#include "gateway/plan_scratch.hpp"
#include "gateway/planning_rule.hpp"
#include "ryn_fft/gateway.hpp"

namespace ryn_fft {

namespace {

const char* kindName(int kind) {
    switch (kind) {
        case 0: return "real-to-complex";
        case 1: return "complex-to-real";
        default: return "complex-to-complex";
    }
}

template <typename In, typename Out>
bool isInPlace(const In* in, const Out* out) {
    return static_cast<const void*>(in) == static_cast<const void*>(out);
}

// FFTW computes a backward transform for every sign other than -1; the key must say so too, or a
// forward plan in the cache would answer a call whose sign is 0.
int fftwSign(int sign) { return sign == FFTW_FORWARD ? FFTW_FORWARD : FFTW_BACKWARD; }

bool fitsInt(uint64_t v) { return v <= static_cast<uint64_t>(INT_MAX); }

// Bytes of one side of a batch: m transforms dist values of type V apart.
template <typename V>
uint64_t batchBytes(uint64_t dist, uint64_t m) {
    // Whole distances are counted, the last row included: real-to-complex doubles with n = 8,
    // compact rows and m = 3 give 5 * 3 * 16 = 240 output bytes.
    return dist * m * sizeof(V);
}

// Whether a plan of the kind must leave its input as it was: FFTW's complex-to-real plans overwrite
// theirs unless the strategy in effect for n asks otherwise (the hybrid one never does).
bool preservesInput(int kind, const fftwContext& ctx, uint64_t n) {
    return kind == 1 && (planStrategyFor(ctx.getPlanStrategy(), n) & FFTW_PRESERVE_INPUT) != 0;
}

template <int kind, typename In, typename Out>
fftwPlanKey planKey(const fftwContext& ctx, uint64_t n, uint64_t rank, uint64_t m, const In* in, const Out* out,
                    int sign) {
    // Rank keeps a batch of m rows apart from a two-dimensional transform of the same n and m.
    // Threading enters only as more than one or not, so contexts with 2 and 8 threads produce the
    // same key field.
    return fftwPlanKey(n, rank, m, sign, addressResidue(in), addressResidue(out), isInPlace(in, out),
                       ctx.getEmbedStyle(), ctx.getNumThreads() > 1, preservesInput(kind, ctx, n));
}

}  // namespace

void throwUnplannable(const char* caller, int kind, const char* shape, uint64_t n, uint64_t rows) {
    // shape is pasted directly before the kind name, so a non-empty one must end in its own space.
    throwUnplannable(caller, std::string("a ") + shape + kindName(kind) + " transform", n, rows);
}

void requireIntSizes(const char* caller, uint64_t n, uint64_t m) {
    // The order matters: once n and m each fit in an int, their 64-bit product stays below 2^62
    // and cannot wrap before it is tested.
    if (!fitsInt(n) || !fitsInt(m) || !fitsInt(n * m))
        throwRefused(std::string(caller) + ": two-dimensional FFT of " + std::to_string(m) + " rows of " +
                         std::to_string(n) + " values",
                     "n, m and n*m must fit in FFTW's int sizes");
}

template <typename T, int kind>
bool fftwPlanEnv<T, kind>::createPlan1D(uint64_t n, uint64_t m, In* in, Out* out, int requestedSign, plan& p) const {
    const int sign = fftwSign(requestedSign);
    return findOrMakePlan(cache, planKey<kind>(*ctx, n, 1, m, in, out, sign), p, [&] {
        uint64_t idist = 0;
        uint64_t odist = 0;
        batchDistances<kind>(*ctx, n, idist, odist);
        // Values within a transform are contiguous on both sides; the 64-bit dimensions spare this
        // route the int check.
        const fftw_iodim64 dim{static_cast<ptrdiff_t>(n), 1, 1};
        const fftw_iodim64 batch{static_cast<ptrdiff_t>(m), static_cast<ptrdiff_t>(idist),
                                 static_cast<ptrdiff_t>(odist)};
        const fftwApi& api = fftwApi::getInstance();
        const int threads = planningThreads(*ctx);
        return planByRule(*ctx, n, in, batchBytes<In>(idist, m), out, batchBytes<Out>(odist, m),
                          [&](In* input, Out* output, uint32_t flags) {
                              return api.planThreaded(threads, 1, &dim, 1, &batch, input, output, sign, flags);
                          });
    });
}

template <typename T, int kind>
bool fftwPlanEnv<T, kind>::createPlan2D(uint64_t n, uint64_t m, In* in, Out* out, int requestedSign, plan& p) const {
    const int sign = fftwSign(requestedSign);
    requireIntSizes("createPlan2D", n, m);
    return findOrMakePlan(cache, planKey<kind>(*ctx, n, 2, m, in, out, sign), p, [&] {
        uint64_t idist = 0;
        uint64_t odist = 0;
        batchDistances<kind>(*ctx, n, idist, odist);
        const int rows = static_cast<int>(m);
        // Slowest dimension first, as FFTW's row-major order wants. The embed arrays give the
        // stored row lengths instead: real-to-complex with n = 8, m = 3 and compact rows has sizes
        // {3, 8} but onembed {3, 5}.
        const int sizes[2] = {rows, static_cast<int>(n)};
        const int inembed[2] = {rows, static_cast<int>(idist)};
        const int onembed[2] = {rows, static_cast<int>(odist)};
        // With a batch of one, FFTW never steps by this distance.
        const int dist = static_cast<int>(n * m);
        const fftwApi& api = fftwApi::getInstance();
        const int threads = planningThreads(*ctx);
        return planByRule(*ctx, n, in, batchBytes<In>(idist, m), out, batchBytes<Out>(odist, m),
                          [&](In* input, Out* output, uint32_t flags) {
                              return api.planManyThreaded(threads, 2, sizes, 1, input, inembed, 1, dist, output,
                                                          onembed, 1, dist, sign, flags);
                          });
    });
}

// These match the header's extern declarations; another precision or kind needs a line in both
// places.
template struct fftwPlanEnv<float, 0>;
template struct fftwPlanEnv<float, 1>;
template struct fftwPlanEnv<float, 2>;
template struct fftwPlanEnv<double, 0>;
template struct fftwPlanEnv<double, 1>;
template struct fftwPlanEnv<double, 2>;

}  // namespace ryn_fft
