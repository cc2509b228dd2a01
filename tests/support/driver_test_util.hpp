#pragma once

// Shared pieces of the host-layout driver tests: host arrays with a chosen address residue and guard
// regions, the three ways of passing a cache, contexts, and the checks of a cache's log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reference_dft.hpp"
#include "ryn_fft/context.hpp"
#include "ryn_fft/plan_cache.hpp"
#include "test_caches.hpp"

namespace ryn_test {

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

// The four words of a key, the flags in hexadecimal.
template <typename Key>
std::string keyText(const Key& k, uint64_t third) {
    char flags[32];
    std::snprintf(flags, sizeof flags, "0x%llx", static_cast<unsigned long long>(k.flags));
    return "{" + std::to_string(k.n) + ", " + std::to_string(k.rank) + ", " + std::to_string(third) + ", " + flags +
           "}";
}
inline std::string keyText(const ryn_fft::fftwPlanKey& k) { return keyText(k, k.m); }
inline std::string keyText(const ryn_fft::dcstPlanKey& k) { return keyText(k, k.howmany); }

// Every offered key was looked up (and missed) before it was offered.
template <typename Key>
::testing::AssertionResult offersFollowFinds(const CacheLog<Key>& log) {
    for (const auto& offer : log.offers)
        if (std::find(log.finds.begin(), log.finds.end(), offer) == log.finds.end())
            return ::testing::AssertionFailure() << "offered " << keyText(offer) << " without a find";
    return ::testing::AssertionSuccess();
}

}  // namespace ryn_test
