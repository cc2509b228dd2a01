#pragma once

#include <cstdint>

#include "ryn_fft/gateway.hpp"

namespace ryn_fft {

// The vectors of a host-layout call that are divided into chunks: the whole batch when contiguous,
// one slab's otherwise.
inline uint64_t chunkedCount(uint64_t stride, uint64_t howmany) { return stride == 1 ? howmany : stride; }

// The vectors a work buffer must hold: a whole chunk whenever OwnedPlanPair::makePlans makes a chunk
// plan on it (count >= chunk), else one.
inline uint64_t bufferVectors(uint64_t count, uint64_t chunk) { return count >= chunk ? chunk : 1; }

// Bytes of a work buffer of vectors rows of rowLength elements of elementSize bytes.
inline uint64_t bufferBytes(uint64_t vectors, uint64_t rowLength, uint64_t elementSize) {
    return vectors * rowLength * elementSize;
}

// Destroys one of the library's own plans; a failed check of FFTW's reaches the caller. A null plan
// never was FFTW's: it touches nothing, not even the gateway, whose first use would set FFTW up.
template <typename Plan>
void destroyOwnedPlan(Plan plan) {
    if (plan != nullptr) fftwApi::getInstance().destroyPlan(plan);
}

// The same where a failure cannot be reported: in a destructor, or on the way out with another
// exception, which must stay the one the caller gets. The plan's memory is given up.
template <typename Plan>
void destroyOwnedPlanQuietly(Plan plan) noexcept {
    try {
        destroyOwnedPlan(plan);
    } catch (...) {
    }
}

namespace plan_detail {

// The plan to destroy when owned, its holder cleared first so that a destruction that fails is never
// tried again.
template <typename Plan>
Plan take(Plan& plan, bool& owns) {
    const Plan owned = owns ? plan : nullptr;
    plan = nullptr;
    owns = false;
    return owned;
}

}  // namespace plan_detail

// One plan with whether its holder owns it; an owned plan is destroyed through the gateway with the
// holder, one the host's cache keeps is left to it. The holder's owner destroys it with reset() on
// the normal path, where a failed destruction reaches the caller; the destructor drops one.
template <typename Plan>
class OwnedPlan {
public:
    OwnedPlan() = default;
    OwnedPlan(const OwnedPlan&) = delete;
    OwnedPlan& operator=(const OwnedPlan&) = delete;
    ~OwnedPlan() { destroyOwnedPlanQuietly(plan_detail::take(plan, owns)); }

    // make(plan) fills plan and answers whether the caller owns it. What was held before goes first.
    template <typename Make>
    Plan make(Make&& make) {
        reset();
        owns = make(plan);
        return plan;
    }

    void reset() { destroyOwnedPlan(plan_detail::take(plan, owns)); }

private:
    Plan plan = nullptr;
    bool owns = false;
};

// The two plans of one host-layout call, a plan for one vector and a plan for a chunk of vectors,
// with whether the call owns them. Owned plans are destroyed through the gateway, by destroyPlans() on
// the normal path or else with the holder, as for OwnedPlan; plans the host's cache keeps are left to
// it.
template <typename Plan>
class OwnedPlanPair {
public:
    Plan singlePlan = nullptr;
    Plan chunkPlan = nullptr;

    OwnedPlanPair() = default;
    OwnedPlanPair(const OwnedPlanPair&) = delete;
    OwnedPlanPair& operator=(const OwnedPlanPair&) = delete;
    ~OwnedPlanPair() {
        destroyOwnedPlanQuietly(plan_detail::take(singlePlan, ownsSingle));
        destroyOwnedPlanQuietly(plan_detail::take(chunkPlan, ownsChunk));
    }

    bool ownsSinglePlan() const { return ownsSingle; }
    bool ownsChunkPlan() const { return ownsChunk; }

    // When the first destruction fails, the other plan goes with the holder.
    void destroyPlans() {
        destroyOwnedPlan(plan_detail::take(singlePlan, ownsSingle));
        destroyOwnedPlan(plan_detail::take(chunkPlan, ownsChunk));
    }

    // count is the number of vectors that are divided into chunks (all of them for stride 1, one
    // slab's otherwise). The single plan is made when some vector is left over after whole chunks, or
    // always (a worker's sub-range can end anywhere); the chunk plan when a whole chunk exists.
    // make(vectorsOfPlan, plan) fills plan and answers whether the caller owns it.
    template <typename Make>
    void makePlans(uint64_t count, uint64_t chunk, bool alwaysSingle, Make&& make) {
        destroyPlans();
        if (alwaysSingle || count % chunk != 0) ownsSingle = make(uint64_t{1}, singlePlan);
        if (count >= chunk) ownsChunk = make(chunk, chunkPlan);
    }

private:
    bool ownsSingle = false;
    bool ownsChunk = false;
};

}  // namespace ryn_fft
