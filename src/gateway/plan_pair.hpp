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

namespace plan_detail {

// Destroys plan when owned and leaves both cleared.
template <typename Plan>
void release(Plan& plan, bool& owns) noexcept {
    if (owns) fftwApi::getInstance().destroyPlan(plan);
    plan = nullptr;
    owns = false;
}

}  // namespace plan_detail

// One plan with whether its holder owns it; an owned plan is destroyed through the gateway with the
// holder, one the host's cache keeps is left to it.
template <typename Plan>
class OwnedPlan {
public:
    OwnedPlan() = default;
    OwnedPlan(const OwnedPlan&) = delete;
    OwnedPlan& operator=(const OwnedPlan&) = delete;
    ~OwnedPlan() { reset(); }

    // make(plan) fills plan and answers whether the caller owns it. What was held before goes first.
    template <typename Make>
    Plan make(Make&& make) {
        reset();
        owns = make(plan);
        return plan;
    }

    void reset() noexcept { plan_detail::release(plan, owns); }

private:
    Plan plan = nullptr;
    bool owns = false;
};

// The two plans of one host-layout call, a plan for one vector and a plan for a chunk of vectors,
// with whether the call owns them. Owned plans are destroyed through the gateway with the holder;
// plans the host's cache keeps are left to it.
template <typename Plan>
class OwnedPlanPair {
public:
    Plan singlePlan = nullptr;
    Plan chunkPlan = nullptr;

    OwnedPlanPair() = default;
    OwnedPlanPair(const OwnedPlanPair&) = delete;
    OwnedPlanPair& operator=(const OwnedPlanPair&) = delete;
    ~OwnedPlanPair() { destroyPlans(); }

    bool ownsSinglePlan() const { return ownsSingle; }
    bool ownsChunkPlan() const { return ownsChunk; }

    void destroyPlans() noexcept {
        plan_detail::release(singlePlan, ownsSingle);
        plan_detail::release(chunkPlan, ownsChunk);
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
