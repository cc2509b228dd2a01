#pragma once

#include <cstdint>

#include "fourier/fft_plans.hpp"
#include "fourier/r2c_completion.hpp"
#include "gateway/batch_shape.hpp"
#include "movement/buffer_rows.hpp"
#include "movement/contiguous.hpp"
#include "movement/host_layout.hpp"
#include "movement/typed_pair.hpp"
#include "ryn_fft/fft.hpp"
#include "ryn_fft/gateway.hpp"

// The work on a range of the vectors of one host-layout call: gather a group of vectors into the rows
// of a work buffer (truncated or zero-padded to the row length), run one plan over the rows, and put
// the results back in the host's layout.
namespace ryn_fft {

// The steps move whole elements (component width 1); kind 0 has output steps of its own, which complete
// the spectra (r2c_completion.hpp).

// Strided input step: count neighbouring vectors whose values lie stride apart become count rows of
// rowLen values at dst.
template <typename V>
void copyToInputBuffer(const V* src, uint64_t stride, uint64_t m, uint64_t count, uint64_t rowLen, V* dst) {
    buffering::rows::gather_strided<1>(dst, rowLen, src, stride, m, count);
}

// Contiguous input step: count rows of m values, m apart, become count rows of rowLen values.
template <typename V>
void copyToInputBuffer(const V* src, uint64_t m, uint64_t count, uint64_t rowLen, V* dst) {
    buffering::rows::gather_rows<1>(dst, rowLen, src, m, count);
}

// Strided output step of kinds 1 and 2: count buffer rows of n values become count neighbouring vectors whose values
// lie stride apart.
template <typename V>
void copyFromOutputBuffer(const V* src, uint64_t stride, uint64_t n, uint64_t count, V* dst) {
    buffering::rows::scatter_strided<1>(dst, stride, src, n, count);
}

// Contiguous output step of kinds 1 and 2; nothing to do when the plan wrote into the host's rows. With stream, the
// rows are written around the caches.
template <typename V>
void copyFromOutputBuffer(const V* src, uint64_t n, uint64_t count, V* dst, bool stream = false) {
    buffering::rows::scatter_rows<1>(dst, src, n, count, stream);
}

namespace loop_detail {

// Output rows that a body copies out in bulk (at least this much) are written around the caches: at
// that size they are unlikely to be read back from the core's caches, and skipping the read of every
// destination line before it is overwritten saves a third of the memory traffic of a large batch.
constexpr uint64_t kStreamOutputBytes = uint64_t{256} << 10;

// Whether a body streams its contiguous output: only when the plan wrote a buffer of its own.
template <typename Out>
bool streamOutput(bool direct, uint64_t values) {
    return !direct && values * sizeof(Out) >= kStreamOutputBytes;
}

// Runs one plan over count buffer rows, then the output step of the kind.
template <typename T, int kind>
struct Group {
    using In = typename fftKindTypes<T, kind>::hostIn;
    using Out = typename fftKindTypes<T, kind>::hostOut;
    using plan = typename fftwPlanType<T>::type;

    static void execute(const fftwApi& api, plan p, In* bufIn, Out* bufOut) {
        api.execute(p, fftwArray(bufIn), fftwArray(bufOut));
    }
    static void output(const Out* src, uint64_t stride, uint64_t n, uint64_t count, Out* dst) {
        if constexpr (kind == 0)
            copyFromOutputBuffer(src, stride, n, count, dst, r2cTag{});
        else
            copyFromOutputBuffer(src, stride, n, count, dst);
    }
    static void output(const Out* src, uint64_t n, uint64_t count, Out* dst, bool stream) {
        if constexpr (kind == 0)
            copyFromOutputBuffer(src, n, count, dst, r2cTag{}, stream);
        else
            copyFromOutputBuffer(src, n, count, dst, stream);
    }
};

// Both loop bodies, the contiguous one when strideOne.
template <typename T, int kind, bool strideOne>
struct Body {
    using In = typename fftKindTypes<T, kind>::hostIn;
    using Out = typename fftKindTypes<T, kind>::hostOut;
    using plan = typename fftwPlanType<T>::type;

    void operator()(const BatchArrays<In, Out>& arrays, const BatchShape& shape, const BatchPlans<plan>& plans,
                    TypedPair<In, Out> buffers, VectorRange range) const {
        using Step = Group<T, kind>;
        const fftwApi& api = fftwApi::getInstance();
        const uint64_t n = shape.n;
        const uint64_t m = shape.m;
        const uint64_t rowLen = inputRowLength<kind>(n);
        if constexpr (strideOne) {
            uint64_t begin = range.begin;
            const uint64_t end = range.end;
            const bool direct = buffers.out == arrays.out;
            const bool stream = streamOutput<Out>(direct, (end - begin) * n);
            const In* src = arrays.in + begin * m;
            Out* dst = arrays.out + begin * n;
            auto group = [&](uint64_t count, plan p) {
                Out* planOut = direct ? dst : buffers.out;
                copyToInputBuffer(src, m, count, rowLen, buffers.in);
                Step::execute(api, p, buffers.in, planOut);
                Step::output(planOut, n, count, dst, stream);
                begin += count;
                src += m * count;
                dst += n * count;
            };
            while (begin + shape.chunk <= end) group(shape.chunk, plans.chunk);
            while (begin < end) group(1, plans.single);
            // The streamed rows must be visible before the body's end is signalled to other threads.
            if (stream) buffering::contiguous::stream_fence();
        } else {
            const uint64_t stride = shape.stride;
            const auto group = [&](uint64_t slab, uint64_t column, uint64_t count) {
                copyToInputBuffer(inputAt(arrays.in, slab * stride * m + column, m), stride, m, count, rowLen,
                                  buffers.in);
                Step::execute(api, count == shape.chunk ? plans.chunk : plans.single, buffers.in, buffers.out);
                Step::output(buffers.out, stride, n, count, arrays.out + slab * stride * n + column);
            };
            forEachSlabRun(range.begin, range.end, stride, shape.chunk, group);
        }
    }
};

}  // namespace loop_detail

// Vectors [begin, end) of a strided layout (stride >= 2): vector i is column i % stride of slab
// i / stride. Groups of chunk neighbouring columns of one slab go through the chunk plan, the columns
// left over in each slab one at a time through the single plan.
template <typename T, int kind>
struct FFTLoopBody : loop_detail::Body<T, kind, false> {};

// Vectors [begin, end) of contiguous rows (stride 1): m input values and n output values per row.
// When the output buffer is the host's output the plans write straight into its rows.
template <typename T, int kind>
struct FFTLoopBody_StrideOne : loop_detail::Body<T, kind, true> {};

}  // namespace ryn_fft
