#include "movement/strided.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "copy_check.hpp"

namespace {

using namespace ryn_fft::testing;
namespace bf = ryn_fft::buffering;
namespace st = ryn_fft::buffering::strided;

using i64 = std::int64_t;
using u64 = std::uint64_t;

// An element type with the operation under test and its reference.
template <typename T>
struct Plain {
    using type = T;
    static constexpr bf::element_op<T> op = &bf::noop<T>;
    static T ref(const T& v) { return v; }
};
template <typename T>
struct Conj {
    using type = T;
    static constexpr bf::element_op<T> op = &bf::conjugate<T>;
    static T ref(const T& v) { return conj_ref(v); }
};

using PlainOps = ::testing::Types<Plain<float>, Plain<double>, Plain<std::complex<float>>, Plain<std::complex<double>>>;
using AllOps = ::testing::Types<Plain<float>, Plain<double>, Plain<std::complex<float>>, Plain<std::complex<double>>,
                                Conj<std::complex<float>>, Conj<std::complex<double>>>;

template <typename T>
constexpr u64 gather_from = elems<T>(u64{128} << 10);
template <typename T>
constexpr u64 gather_step = elems<T>(u64{16} << 10);
template <typename T>
constexpr u64 scatter_from = elems<T>(u64{64} << 10);
template <typename T>
constexpr u64 scatter_step = elems<T>(u64{4} << 10);

// Gather of count values at srcStride into a contiguous destination, against the plain loop.
template <typename P>
using GatherFn = void (*)(typename P::type*, const typename P::type*, i64, u64);
template <typename P>
using ScatterFn = void (*)(typename P::type*, i64, const typename P::type*, u64);

template <typename P>
void check_gather(GatherFn<P> fn, i64 stride, u64 count) {
    using T = typename P::type;
    SCOPED_TRACE(::testing::Message() << "gather, stride " << stride << " count " << count);
    const Span s = span_of(count, stride, 1);
    const auto values = test_values<T>(s.size + 1);
    const T* src = values.data() + s.lead;
    Destination<T> dst(count);
    for (u64 i = 0; i < count; ++i) dst.expected()[i] = P::ref(src[static_cast<i64>(i) * stride]);
    fn(dst.actual(), src, stride, count);
    dst.expect_match();
}

// Scatter of count contiguous values to dstStride apart, against the plain loop.
template <typename P>
void check_scatter(ScatterFn<P> fn, i64 stride, u64 count) {
    using T = typename P::type;
    SCOPED_TRACE(::testing::Message() << "scatter, stride " << stride << " count " << count);
    const Span s = span_of(count, stride, 1);
    const auto src = test_values<T>(count);
    Destination<T> dst(s.size);
    for (u64 i = 0; i < count; ++i) dst.expected()[s.lead + static_cast<i64>(i) * stride] = P::ref(src[i]);
    fn(dst.actual() + s.lead, stride, src.data(), count);
    dst.expect_match();
}

template <typename P>
class StridedGather : public ::testing::Test {};
TYPED_TEST_SUITE(StridedGather, PlainOps);

TYPED_TEST(StridedGather, DispatcherAndParallelEntryMatchTheLoop) {
    using P = TypeParam;
    using T = typename P::type;
    const u64 from = gather_from<T>;
    const u64 step = gather_step<T>;
    for (i64 stride : {i64{1}, i64{3}, i64{-2}}) {
        for (u64 count : {u64{0}, u64{1}, u64{29}, from - 1, from, from + step + 1})
            check_gather<P>(&st::copy<T, P::op>, stride, count);
        for (u64 count : {u64{0}, u64{1}, step, step + 1, 3 * step + 5})
            check_gather<P>(&st::tbb_copy<T, P::op>, stride, count);
        check_gather<P>(&st::serial_copy<T>, stride, 13);
    }
}

template <typename P>
class StridedConjugateGather : public ::testing::Test {};
using ConjOps = ::testing::Types<Conj<std::complex<float>>, Conj<std::complex<double>>>;
TYPED_TEST_SUITE(StridedConjugateGather, ConjOps);

TYPED_TEST(StridedConjugateGather, SerialKernel) {
    using T = typename TypeParam::type;
    for (i64 stride : {i64{1}, i64{4}, i64{-3}})
        for (u64 count : {u64{0}, u64{1}, u64{40}})
            check_gather<TypeParam>(&st::serial_conjugate_copy<T>, stride, count);
}

template <typename P>
class StridedScatter : public ::testing::Test {};
TYPED_TEST_SUITE(StridedScatter, AllOps);

TYPED_TEST(StridedScatter, DispatcherAndParallelEntryMatchTheLoop) {
    using P = TypeParam;
    using T = typename P::type;
    const u64 from = scatter_from<T>;
    const u64 step = scatter_step<T>;
    // Negative strides write backwards from dst, as the mirrored half of a spectrum does.
    for (i64 stride : {i64{1}, i64{2}, i64{-1}, i64{-3}}) {
        for (u64 count : {u64{0}, u64{1}, u64{31}, from - 1, from, from + step + 1})
            check_scatter<P>(&st::copy<T, P::op>, stride, count);
        for (u64 count : {u64{0}, u64{1}, step, step + 1, 5 * step + 3})
            check_scatter<P>(&st::tbb_copy<T, P::op>, stride, count);
    }
}

TYPED_TEST(StridedScatter, SerialKernels) {
    using P = TypeParam;
    using T = typename P::type;
    ScatterFn<P> fn;
    if constexpr (std::is_same_v<P, Plain<T>>)
        fn = &st::serial_copy<T>;
    else
        fn = &st::serial_conjugate_copy<T>;
    for (i64 stride : {i64{1}, i64{5}, i64{-2}})
        for (u64 count : {u64{0}, u64{1}, u64{23}}) check_scatter<P>(fn, stride, count);
}

template <typename T>
class StridedToStrided : public ::testing::Test {};
TYPED_TEST_SUITE(StridedToStrided, RealTypes);

TYPED_TEST(StridedToStrided, SerialLoop) {
    using T = TypeParam;
    const struct { i64 dstStride, srcStride; } cases[] = {{2, 3}, {-1, 2}, {3, -2}, {-4, -1}, {1, 1}};
    for (const auto& c : cases) {
        for (u64 count : {u64{0}, u64{1}, u64{17}}) {
            SCOPED_TRACE(::testing::Message()
                         << "strides " << c.dstStride << ", " << c.srcStride << " count " << count);
            const Span ss = span_of(count, c.srcStride, 1);
            const Span ds = span_of(count, c.dstStride, 1);
            const auto values = test_values<T>(ss.size + 1);
            const T* src = values.data() + ss.lead;
            Destination<T> dst(ds.size);
            for (u64 i = 0; i < count; ++i)
                dst.expected()[ds.lead + static_cast<i64>(i) * c.dstStride] = src[static_cast<i64>(i) * c.srcStride];
            st::serial_strided_copy(dst.actual() + ds.lead, c.dstStride, src, c.srcStride, count);
            dst.expect_match();
        }
    }
}

// The dispatching strided-to-strided copy: either unit stride takes the gather or the scatter, on
// both sides of their parallel thresholds; other strides the plain loop.
TYPED_TEST(StridedToStrided, DispatcherMatchesTheLoop) {
    using T = TypeParam;
    const u64 G = gather_from<T>, S = scatter_from<T>;
    const struct {
        i64 dstStride, srcStride;
        u64 count;
    } cases[] = {{1, 3, 7},     {1, 2, G - 1},  {1, -2, G + 1}, {1, 1, G},   {4, 1, 9},
                 {3, 1, S - 1}, {-2, 1, S + 3}, {2, 3, 17},     {-3, 5, 11}, {2, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "strides " << c.dstStride << ", " << c.srcStride << " count " << c.count);
        const Span ss = span_of(c.count, c.srcStride, 1);
        const Span ds = span_of(c.count, c.dstStride, 1);
        const auto values = test_values<T>(ss.size + 1);
        const T* src = values.data() + ss.lead;
        Destination<T> dst(ds.size);
        for (u64 i = 0; i < c.count; ++i)
            dst.expected()[ds.lead + static_cast<i64>(i) * c.dstStride] = src[static_cast<i64>(i) * c.srcStride];
        st::strided_copy(dst.actual() + ds.lead, c.dstStride, src, c.srcStride, c.count);
        dst.expect_match();
    }
}

struct TransposeCase {
    u64 rows, cols;
    i64 ldDst, ldSrc;
};

// Layouts of the transposing copy: the loop bodies' input (many rows, a few columns) and
// output (a few rows, many columns) steps, the switch between the two orientations, the
// thresholds of each orientation and negative leading dimensions.
template <typename T>
std::vector<TransposeCase> transpose_cases() {
    const u64 G = gather_from<T>, g = gather_step<T>;
    const u64 S = scatter_from<T>, s = scatter_step<T>;
    const i64 iG = static_cast<i64>(G);
    return {
        {0, 5, 4, 5},
        {5, 0, 5, 1},
        {7, 3, 9, 4},  // source-row form, rows not a multiple of the unrolling
        {6, 5, 6, 5},  // cols = rows - 1: source-row form
        {5, 5, 6, 5},  // cols = rows: destination-row form
        {3, 7, 3, 8},
        {9, 1, 9, 4},        // one column: a strided column into one contiguous row
        {1024, 8, 1024, 8},  // input step of a chunk
        {1024, 13, 1030, 16},
        {8, 1024, 16, 1024},  // output step of a chunk
        {4, 20, 4096, 20},    // short destination rows far apart (a slab's scatter of one chunk)
        {8, 9, -4099, 9},     // the same, written backwards
        {11, 1023, 12, 1023},
        {4, 10, -6, 12},                                          // mirrored output, written backwards
        {9, 4, -9, -5},                                           // both leading dimensions negative
        {G - 1, 3, iG, 3},                                        // source-row split: serial just below
        {G, 3, iG, 3},                                            // parallel from exactly 128 KiB of rows
        {G + 2 * g + 1, 2, -static_cast<i64>(G + 2 * g + 1), 2},  // partial last chunk, backwards
        {3, S - 1, 3, static_cast<i64>(S)},                       // destination-row split: serial just below
        {3, S, 4, static_cast<i64>(S)},                           // parallel from exactly 64 KiB of columns
        {5, S + s + 1, -5, static_cast<i64>(S + s + 1)},
    };
}

template <typename P>
class StridedTranspose : public ::testing::Test {};
TYPED_TEST_SUITE(StridedTranspose, AllOps);

TYPED_TEST(StridedTranspose, DispatcherAndParallelEntryMatchTheLoop) {
    using P = TypeParam;
    using T = typename P::type;
    using Fn = void (*)(T*, i64, const T*, i64, u64, u64);
    const Fn fns[] = {&st::transpose<T, P::op>, &st::tbb_transpose<T, P::op>};
    for (const TransposeCase& t : transpose_cases<T>()) {
        for (Fn fn : fns) {
            SCOPED_TRACE(::testing::Message() << "rows " << t.rows << " cols " << t.cols << " ldDst " << t.ldDst
                                              << " ldSrc " << t.ldSrc << (fn == fns[0] ? " dispatcher" : " parallel"));
            const Span ss = span_of(t.rows, t.ldSrc, t.cols);
            const Span ds = span_of(t.cols, t.ldDst, t.rows);
            const auto values = test_values<T>(ss.size + 1);
            const T* src = values.data() + ss.lead;
            Destination<T> dst(ds.size);
            T* expected = dst.expected() + ds.lead;
            for (u64 r = 0; r < t.rows; ++r)
                for (u64 c = 0; c < t.cols; ++c)
                    expected[static_cast<i64>(c) * t.ldDst + static_cast<i64>(r)] =
                        P::ref(src[static_cast<i64>(r) * t.ldSrc + static_cast<i64>(c)]);
            fn(dst.actual() + ds.lead, t.ldDst, src, t.ldSrc, t.rows, t.cols);
            dst.expect_match();
        }
    }
}

}  // namespace
