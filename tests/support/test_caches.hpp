#pragma once

// Plan caches of a test host, for both cache interfaces of the library.

#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

namespace ryn_test {

// What a cache was asked, in order.
template <typename Key>
struct CacheLog {
    std::vector<Key> finds;
    std::vector<Key> offers;
};

// The plan parameter of an interface's insertPlan: a reference for FFT caches, a const one for
// DCT/DST caches.
template <typename Method>
struct offered_plan;
template <typename Base, typename Key, typename Plan>
struct offered_plan<bool (Base::*)(const Key&, Plan)> {
    using type = Plan;
};

// Policy of a test cache towards offers. AcceptAndClear keeps the plan like Accept and then nulls the
// offering call's handle, which only an FFT cache can (a DCT/DST cache is handed a const one).
enum class Offers { Accept, Refuse, Throw, AcceptAndClear };

// A cache over the library's interface Base (fftwPlanCacheInterface<T, kind, fftwPlanKey> or
// dcstPlanCacheInterface<T, kind>). Accepted plans are kept in a list, found by key and destroyed
// with the cache; every call is logged. With Offers::Throw, insertPlan throws std::runtime_error.
template <typename Base, typename Key>
class RecordingCache : public Base {
public:
    using plan = typename Base::plan;
    using keyType = Key;
    using offeredPlan = typename offered_plan<decltype(&Base::insertPlan)>::type;

    explicit RecordingCache(Offers policy = Offers::Accept) : policy(policy) {}
    // A plan whose destruction fails FFTW's check is given up: a destructor must not throw.
    ~RecordingCache() override {
        for (auto& entry : entries) {
            try {
                ryn_fft::fftwApi::getInstance().destroyPlan(entry.second);
            } catch (const std::runtime_error&) {
            }
        }
    }
    RecordingCache(const RecordingCache&) = delete;
    RecordingCache& operator=(const RecordingCache&) = delete;

    bool insertPlan(const Key& key, offeredPlan p) override {
        const bool taken = offer(key, p);
        if constexpr (!std::is_const_v<std::remove_reference_t<decltype(p)>>)
            if (policy == Offers::AcceptAndClear) p = nullptr;
        return taken;
    }

    plan findPlan(const Key& key) override {
        log.finds.push_back(key);
        for (auto& entry : entries)
            if (entry.first == key) return entry.second;
        return nullptr;
    }

    std::size_t size() const { return entries.size(); }
    bool holds(const Key& key) const {
        for (auto& entry : entries)
            if (entry.first == key) return true;
        return false;
    }

    CacheLog<Key> log;

private:
    bool offer(const Key& key, plan p) {
        log.offers.push_back(key);
        if (policy == Offers::Throw) throw std::runtime_error("test cache refuses by throwing");
        if (policy == Offers::Refuse) return false;
        entries.emplace_back(key, p);
        return true;
    }

    Offers policy;
    std::vector<std::pair<Key, plan>> entries;
};

template <typename T, int kind>
using FftTestCache =
    RecordingCache<ryn_fft::fftwPlanCacheInterface<T, kind, ryn_fft::fftwPlanKey>, ryn_fft::fftwPlanKey>;
template <typename T, int kind>
using DcstTestCache = RecordingCache<ryn_fft::dcstPlanCacheInterface<T, kind>, ryn_fft::dcstPlanKey>;

}  // namespace ryn_test
