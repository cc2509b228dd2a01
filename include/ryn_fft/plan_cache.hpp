#pragma once

#include <fftw3.h>

#include <cstdint>

#include "ryn_fft/context.hpp"

namespace ryn_fft {

// FFTW's plan handle of a precision: fftw_plan for double, fftwf_plan for float.
template <typename T>
struct fftwPlanType;
template <>
struct fftwPlanType<double> {
    using type = fftw_plan;
};
template <>
struct fftwPlanType<float> {
    using type = fftwf_plan;
};

// Key of an FFT plan. flags: input residue mod 16 in bits 0-3, output residue in bits 8-11,
// 0x10000 backward sign, 0x100000 full-length embedding, 0x1000000 in place, 0x10000000 threaded,
// 0x100000000 a complex-to-real plan that must preserve its input (a strategy holding
// FFTW_PRESERVE_INPUT; without it FFTW's complex-to-real plans may overwrite their input, so the two
// never serve each other; the keys of every other call leave the bit clear).
//
// Neither this key nor dcstPlanKey holds the planning strategy (beyond that bit) or the exact thread
// count, only whether it is above 1: a cached plan serves a call of any strategy, and a call of any
// thread count above 1, and runs with the thread count it was made with. A host that wants each
// call held to its own count keeps one cache per count.
struct fftwPlanKey {
    uint64_t n;
    uint64_t rank;
    uint64_t m;
    uint64_t flags;

    fftwPlanKey(uint64_t length, uint64_t planRank, uint64_t count, int sign, uint32_t inResidue, uint32_t outResidue,
                bool inPlace, fftwContext::EmbedStyleType embedStyle, bool threaded, bool preservesInput = false)
        : n(length),
          rank(planRank),
          m(count),
          flags(uint64_t{inResidue & 0xFu} | (uint64_t{outResidue & 0xFu} << 8) | (sign == 1 ? 0x10000u : 0u) |
                (embedStyle == 1 ? 0x100000u : 0u) | (inPlace ? 0x1000000u : 0u) | (threaded ? 0x10000000u : 0u) |
                (preservesInput ? uint64_t{0x100000000} : 0u)) {}

    bool operator==(const fftwPlanKey& o) const { return n == o.n && rank == o.rank && m == o.m && flags == o.flags; }
    bool operator!=(const fftwPlanKey& o) const { return !(*this == o); }
};

// The host's cache of FFT plans for one element type T and kind (0 r2c, 1 c2r, 2 c2c).
// A plan that findPlan returned or insertPlan accepted must stay valid until the library call that
// obtained it has returned. The library calls the cache only on the thread that called it.
template <typename T, int kind, typename Key>
class fftwPlanCacheInterface {
public:
    using plan = typename fftwPlanType<T>::type;

    virtual ~fftwPlanCacheInterface() = default;
    // true: the cache keeps and owns p; false: the offering call keeps it and destroys it.
    virtual bool insertPlan(const Key& key, plan& p) = 0;
    // The plan kept under key, or null.
    virtual plan findPlan(const Key& key) = 0;
};

// Key of a DCT/DST plan. flags: input residue mod 16 in bits 0-3, output residue in bits 4-7,
// 0x100 direction 1, 0x1000 full-length embedding, 0x10000 in place, 0x10000000 threaded.
struct dcstPlanKey {
    uint64_t n = 0;
    uint64_t rank = 0;
    uint64_t howmany = 0;
    uint64_t flags = 0;

    dcstPlanKey() = default;
    dcstPlanKey(uint64_t length, uint64_t planRank, uint64_t count, int32_t direction, const void* in, const void* out,
                bool inPlace, uint32_t embedStyle, bool threaded)
        : n(length),
          rank(planRank),
          howmany(count),
          flags(residue(in) | (residue(out) << 4) | (direction == 1 ? 0x100u : 0u) | (embedStyle == 1 ? 0x1000u : 0u) |
                (inPlace ? 0x10000u : 0u) | (threaded ? 0x10000000u : 0u)) {}

    bool operator==(const dcstPlanKey& o) const {
        return n == o.n && rank == o.rank && howmany == o.howmany && flags == o.flags;
    }
    bool operator!=(const dcstPlanKey& o) const { return !(*this == o); }

private:
    static uint64_t residue(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFu; }
};

// The cache of DCT/DST plans for one element type T and kind (0..7: DCT-I..IV, DST-I..IV).
// Same contract as fftwPlanCacheInterface.
template <typename T, int kind>
class dcstPlanCacheInterface {
public:
    using plan = typename fftwPlanType<T>::type;

    virtual ~dcstPlanCacheInterface() = default;
    virtual bool insertPlan(const dcstPlanKey& key, const plan& p) = 0;
    virtual plan findPlan(const dcstPlanKey& key) = 0;
};

}  // namespace ryn_fft
