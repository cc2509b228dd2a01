#pragma once

// A host's plan cache for the library: one map of plans under a mutex, so that several host threads
// may share it. Serves both cache interfaces (FFT and DCT/DST) through one template.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_host {

// The key type and the way a plan is offered, per cache interface.
template <typename Interface>
struct PlanCacheTraits;
template <typename T, int kind>
struct PlanCacheTraits<ryn_fft::fftwPlanCacheInterface<T, kind, ryn_fft::fftwPlanKey>> {
    using Key = ryn_fft::fftwPlanKey;
    using Offered = typename ryn_fft::fftwPlanType<T>::type&;
};
template <typename T, int kind>
struct PlanCacheTraits<ryn_fft::dcstPlanCacheInterface<T, kind>> {
    using Key = ryn_fft::dcstPlanKey;
    using Offered = const typename ryn_fft::fftwPlanType<T>::type&;
};

// What a cache was asked so far.
struct CacheStats {
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t kept = 0;  // plans accepted and owned

    CacheStats operator-(const CacheStats& before) const {
        return {hits - before.hits, misses - before.misses, kept - before.kept};
    }
    CacheStats operator+(const CacheStats& other) const {
        return {hits + other.hits, misses + other.misses, kept + other.kept};
    }
};

// Keeps every plan offered under a new key and destroys them all when it goes. A second offer under a
// key already held (two host threads planning the same shape at once) is refused, so the offering
// call destroys its own copy.
template <typename Interface>
class HostPlanCache final : public Interface {
public:
    using plan = typename Interface::plan;
    using Key = typename PlanCacheTraits<Interface>::Key;

    HostPlanCache() = default;
    HostPlanCache(const HostPlanCache&) = delete;
    HostPlanCache& operator=(const HostPlanCache&) = delete;

    // A destructor must not throw: a plan whose destruction fails FFTW's check is given up, and the
    // others still go.
    ~HostPlanCache() override {
        for (auto& entry : plans) {
            try {
                ryn_fft::fftwApi::getInstance().destroyPlan(entry.second);
            } catch (const std::runtime_error&) {
            }
        }
    }

    bool insertPlan(const Key& key, typename PlanCacheTraits<Interface>::Offered p) override {
        std::lock_guard<std::mutex> hold(mutex);
        const bool taken = plans.emplace(words(key), p).second;
        if (taken) ++counts.kept;
        return taken;
    }

    plan findPlan(const Key& key) override {
        std::lock_guard<std::mutex> hold(mutex);
        const auto found = plans.find(words(key));
        if (found == plans.end()) {
            ++counts.misses;
            return nullptr;
        }
        ++counts.hits;
        return found->second;
    }

    CacheStats stats() const {
        std::lock_guard<std::mutex> hold(mutex);
        return counts;
    }

private:
    using Words = std::array<uint64_t, 4>;

    // Both key types are four words in the same order: length, rank, count, flags.
    static Words words(const Key& key) { return {key.n, key.rank, nthWord(key), key.flags}; }
    static uint64_t nthWord(const ryn_fft::fftwPlanKey& key) { return key.m; }
    static uint64_t nthWord(const ryn_fft::dcstPlanKey& key) { return key.howmany; }

    struct WordsHash {
        std::size_t operator()(const Words& w) const {
            std::size_t h = 0;
            for (uint64_t word : w) h = h * 0x9E3779B97F4A7C15ull + std::hash<uint64_t>{}(word);
            return h;
        }
    };

    mutable std::mutex mutex;
    std::unordered_map<Words, plan, WordsHash> plans;
    CacheStats counts;
};

template <typename T, int kind>
using FftCache = HostPlanCache<ryn_fft::fftwPlanCacheInterface<T, kind, ryn_fft::fftwPlanKey>>;
template <typename T, int kind>
using DcstCache = HostPlanCache<ryn_fft::dcstPlanCacheInterface<T, kind>>;

}  // namespace ryn_host
