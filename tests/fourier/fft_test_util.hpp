#pragma once

// Shared pieces of the Fourier tests: the six (precision, kind) instances as gtest types, host
// arrays with a chosen address residue and guard regions, and calls of the two host drivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "reference_dft.hpp"
#include "ryn_fft/fft.hpp"
#include "test_caches.hpp"

namespace ryn_test {

template <typename T, int K>
struct FftKind {
    using Real = T;
    static constexpr int kind = K;
    using Types = ryn_fft::fftKindTypes<T, K>;
    using In = typename Types::hostIn;
    using Out = typename Types::hostOut;
    using FftwIn = typename Types::fftwIn;
    using FftwOut = typename Types::fftwOut;
    using Cache = FftTestCache<T, K>;
    using CacheBase = ryn_fft::fftPlanCache<T, K>;
};

using AllFftKinds = ::testing::Types<FftKind<float, 0>, FftKind<float, 1>, FftKind<float, 2>,
                                     FftKind<double, 0>, FftKind<double, 1>, FftKind<double, 2>>;

struct FftKindNames {
    template <typename K>
    static std::string GetName(int) {
        return std::string(std::is_same_v<typename K::Real, float> ? "float" : "double") + "_kind" +
               std::to_string(K::kind);
    }
};

// Every byte 0xA5: a value no transform writes, to show what stayed untouched.
constexpr unsigned char kSentinelByte = 0xA5;

// A host array of `size` values whose first value lies `residue` bytes past a 64-byte boundary,
// with `guard` values on either side. Starts as all sentinel bytes.
template <typename V>
class HostArray {
public:
    explicit HostArray(u64 size, u64 residue = 0, u64 guard = 8)
        : size_(size), guard_(guard), raw_((size + 2 * guard) * sizeof(V) + 128 + residue) {
        const auto base = reinterpret_cast<std::uintptr_t>(raw_.data());
        const std::uintptr_t aligned = (base + 63) & ~std::uintptr_t{63};
        // The guard before the data keeps the data at the asked residue.
        const std::uintptr_t guardBytes = (guard * sizeof(V) + 63) & ~std::uintptr_t{63};
        start_ = reinterpret_cast<unsigned char*>(aligned + guardBytes + residue - guard * sizeof(V));
        fillSentinel();
    }
    HostArray(const HostArray&) = delete;
    HostArray& operator=(const HostArray&) = delete;

    V* data() { return reinterpret_cast<V*>(start_) + guard_; }
    const V* data() const { return reinterpret_cast<const V*>(start_) + guard_; }
    u64 size() const { return size_; }

    void fillSentinel() { std::memset(start_, kSentinelByte, (size_ + 2 * guard_) * sizeof(V)); }
    void assign(const std::vector<V>& values) {
        std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(size_), data());
    }
    std::vector<V> values() const { return std::vector<V>(data(), data() + size_); }

    // The bytes before and after the data still hold the sentinel.
    bool guardsIntact() const {
        const unsigned char* after = start_ + (guard_ + size_) * sizeof(V);
        return sentinelBytes(start_, guard_ * sizeof(V)) && sentinelBytes(after, guard_ * sizeof(V));
    }
    // Nothing at all was written.
    bool untouched() const { return sentinelBytes(start_, (size_ + 2 * guard_) * sizeof(V)); }

private:
    static bool sentinelBytes(const unsigned char* p, u64 count) {
        return std::all_of(p, p + count, [](unsigned char b) { return b == kSentinelByte; });
    }

    u64 size_;
    u64 guard_;
    std::vector<unsigned char> raw_;
    unsigned char* start_;
};

template <typename V>
bool sameBits(const std::vector<V>& a, const V* b) {
    return a.empty() || std::memcmp(a.data(), b, a.size() * sizeof(V)) == 0;
}

enum class Driver { Copy, NoCopy };
inline const char* driverName(Driver d) { return d == Driver::Copy ? "korvanFFT1D" : "korvanFFT1DNoCopy"; }
constexpr Driver kBothDrivers[] = {Driver::Copy, Driver::NoCopy};

template <typename K>
void callDriver(Driver d, const ryn_fft::fftwContext& ctx, typename K::CacheBase* cache,
                const typename K::In* in, typename K::Out* out, u64 stride, u64 n, u64 m, u64 howmany,
                int direction) {
    using T = typename K::Real;
    if (d == Driver::Copy)
        ryn_fft::korvanFFT1D<T, K::kind>(ctx, cache, in, out, stride, n, m, howmany, direction);
    else
        ryn_fft::korvanFFT1DNoCopy<T, K::kind>(ctx, cache, in, out, stride, n, m, howmany, direction);
}

enum class CacheUse { None, Accepting, Refusing };
constexpr CacheUse kAllCacheUses[] = {CacheUse::None, CacheUse::Accepting, CacheUse::Refusing};
inline const char* cacheName(CacheUse c) {
    return c == CacheUse::None ? "no cache" : c == CacheUse::Accepting ? "accepting cache" : "refusing cache";
}

template <typename K>
std::unique_ptr<typename K::Cache> makeCache(CacheUse use) {
    if (use == CacheUse::None) return nullptr;
    return std::make_unique<typename K::Cache>(use == CacheUse::Accepting ? Offers::Accept : Offers::Refuse);
}

inline ryn_fft::fftwContext makeContext(u64 threads, u64 chunk, uint32_t strategy = FFTW_ESTIMATE) {
    ryn_fft::fftwContext ctx;
    ctx.setNumThreads(threads);
    ctx.setChunkSize(chunk);
    ctx.setPlanStrategy(strategy);
    return ctx;
}

inline void expectSameContext(const ryn_fft::fftwContext& a, const ryn_fft::fftwContext& b) {
    EXPECT_EQ(a.getNumThreads(), b.getNumThreads());
    EXPECT_EQ(a.getChunkSize(), b.getChunkSize());
    EXPECT_EQ(a.getPlanStrategy(), b.getPlanStrategy());
    EXPECT_EQ(a.getEmbedStyle(), b.getEmbedStyle());
    EXPECT_EQ(a.mayOverwrite(), b.mayOverwrite());
}

inline std::string keyText(const ryn_fft::fftwPlanKey& k) {
    return "{" + std::to_string(k.n) + ", " + std::to_string(k.rank) + ", " + std::to_string(k.m) + ", 0x" +
           [&] {
               char buf[32];
               std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(k.flags));
               return std::string(buf);
           }() +
           "}";
}

// Thrown by a cache, derived from nothing of the standard library.
struct ForeignError {};

// Logs like the test caches and throws ForeignError at every offer.
template <typename T, int kind>
class ForeignThrowingCache : public FftTestCache<T, kind> {
public:
    using plan = typename FftTestCache<T, kind>::plan;
    bool insertPlan(const ryn_fft::fftwPlanKey& key, plan&) override {
        this->log.offers.push_back(key);
        throw ForeignError{};
    }
};

// Every offered key was looked up (and missed) before.
inline ::testing::AssertionResult offersFollowFinds(const CacheLog<ryn_fft::fftwPlanKey>& log) {
    for (const auto& offer : log.offers)
        if (std::find(log.finds.begin(), log.finds.end(), offer) == log.finds.end())
            return ::testing::AssertionFailure() << "offered " << keyText(offer) << " without a find";
    return ::testing::AssertionSuccess();
}

}  // namespace ryn_test
