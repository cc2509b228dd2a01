#include "ryn_fft/dct_nd.hpp"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <string>

#include "gateway/checked_size.hpp"
#include "gateway/exported_call.hpp"
#include "gateway/host_call.hpp"
#include "gateway/thread_split.hpp"
#include "movement/element_ops.hpp"
#include "multidim_dct/dcst_single_plan.hpp"
#include "multidim_dct/dct_along_dim.hpp"
#include "multidim_dct/orthonormal_scaling.hpp"
#include "ryn_fft/dcst.hpp"

namespace ryn_fft {

namespace {

// One thread (so korvanDCST1D stays serial), chunks of 4, planning by estimate straight on the work
// buffers.
fftwContext alongDimContext() {
    fftwContext ctx(1, kFftwEstimate, fftwContext::EmbedCompact, true);
    ctx.setChunkSize(4);
    return ctx;
}

template <int kind, typename T>
void transformAlongDim(const T* src, T* out, uint64_t total, uint64_t stride, uint64_t n, int32_t dir) {
    using R = real_type_t<T>;
    dcstSinglePlan<R, kind> cache;
    korvanDCST1D<R, kind>(alongDimContext(), &cache, reinterpret_cast<const R*>(src), reinterpret_cast<R*>(out), stride,
                          n, n, total / n, dir, real_type<T>::is_complex);
    // Here rather than with the cache, so that a failed destruction reaches the caller.
    cache.releasePlan();
}

// Elements of the array, after its bytes were found to fit 64 bits. A length of 0 leaves nothing to
// transform however large the others are.
template <typename T>
uint64_t elementCount(const char* caller, const uint64_t* dims, uint64_t ndims) {
    if (std::find(dims, dims + ndims, uint64_t{0}) != dims + ndims) return 0;
    CheckedSize bytes(sizeof(T));
    for (uint64_t d = 0; d < ndims; ++d) bytes = bytes * dims[d];
    if (bytes.overflows()) {
        std::string text = "dims";
        for (uint64_t d = 0; d < ndims; ++d) text += (d == 0 ? " " : " x ") + std::to_string(dims[d]);
        throwSizeOverflow(caller, text);
    }
    return bytes.value() / sizeof(T);
}

template <typename T>
void dctIIAllDims(const char* caller, const T* in, T* out, const uint64_t* dims, uint64_t ndims, int dir,
                  bool orthonormal) {
    if (ndims == 0) return;
    requireArray(caller, dims, "dims");
    const uint64_t total = elementCount<T>(caller, dims, ndims);
    if (total == 0) return;
    // Here, not in korvanDCST1D, so that the refusals name this call; the orthonormal inverse scales
    // into out before its first transform, which then sees an in-place call.
    requireArrays(caller, in, out);
    requireApartOrInPlace(caller, in, total * sizeof(T), out, total * sizeof(T));
    uint64_t stride = 1;
    const T* src = in;
    for (uint64_t d = 0; d < ndims; ++d) {
        dctIIAlongDim(src, out, total, stride, dims[d], dir, orthonormal);
        stride *= dims[d];
        src = out;
    }
}

}  // namespace

template <typename T>
void dctIIAlongDim(const T* src, T* out, uint64_t total, uint64_t stride, uint64_t n, int dir, bool orthonormal) {
    if (dir != 1) {
        transformAlongDim<1>(src, out, total, stride, n, dir);
        if (orthonormal) apply_scaling(out, out, stride, total, n, dir);
        return;
    }
    if (!orthonormal) {
        transformAlongDim<2>(src, out, total, stride, n, 1);
        return;
    }
    // Pre-scaled input makes REDFT01 the orthonormal DCT-III; it must then not divide.
    apply_scaling(out, src, stride, total, n, 1);
    transformAlongDim<2>(out, out, total, stride, n, -1);
}

template <typename T>
void dctIIND(const T* in, T* out, const uint64_t* dims, uint64_t ndims, bool orthonormal) {
    exportedCall("dctIIND", [&](const char* caller) { dctIIAllDims(caller, in, out, dims, ndims, -1, orthonormal); });
}

template <typename T>
void idctIIND(const T* in, T* out, const uint64_t* dims, uint64_t ndims, bool orthonormal) {
    exportedCall("idctIIND", [&](const char* caller) { dctIIAllDims(caller, in, out, dims, ndims, 1, orthonormal); });
}

#define RYN_FFT_DEFINE_DCT_ND(T)                                                           \
    template void dctIIAlongDim<T>(const T*, T*, uint64_t, uint64_t, uint64_t, int, bool); \
    template RYN_FFT_API void dctIIND<T>(const T*, T*, const uint64_t*, uint64_t, bool);   \
    template RYN_FFT_API void idctIIND<T>(const T*, T*, const uint64_t*, uint64_t, bool);
RYN_FFT_DEFINE_DCT_ND(float)
RYN_FFT_DEFINE_DCT_ND(double)
RYN_FFT_DEFINE_DCT_ND(std::complex<float>)
RYN_FFT_DEFINE_DCT_ND(std::complex<double>)
#undef RYN_FFT_DEFINE_DCT_ND

}  // namespace ryn_fft
