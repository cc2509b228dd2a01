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

// The two plans of one host-layout call, a plan for one vector and a plan for a chunk of vectors,
// with whether the call owns them. Owned plans are destroyed through the gateway with the holder;
// plans the host's cache keeps are left to it.
template <typename Plan>
class OwnedPlanPair {
public:
    Plan singlePlan = nullptr;
    Plan chunkPlan = nullptr;
    bool ownsSinglePlan = false;
    bool ownsChunkPlan = false;

    OwnedPlanPair() = default;
    OwnedPlanPair(const OwnedPlanPair&) = delete;
    OwnedPlanPair& operator=(const OwnedPlanPair&) = delete;
    ~OwnedPlanPair() { destroyPlans(); }

    void destroyPlans() noexcept {
        const fftwApi& api = fftwApi::getInstance();
        if (ownsSinglePlan) api.destroyPlan(singlePlan);
        singlePlan = nullptr;
        ownsSinglePlan = false;
        if (ownsChunkPlan) api.destroyPlan(chunkPlan);
        chunkPlan = nullptr;
        ownsChunkPlan = false;
    }

    // count is the number of vectors that are divided into chunks (all of them for stride 1, one
    // slab's otherwise). The single plan is made when some vector is left over after whole chunks, or
    // always (a worker's sub-range can end anywhere); the chunk plan when a whole chunk exists.
    // make(vectorsOfPlan, plan) fills plan and answers whether the caller owns it.
    template <typename Make>
    void makePlans(uint64_t count, uint64_t chunk, bool alwaysSingle, Make&& make) {
        destroyPlans();
        if (alwaysSingle || count % chunk != 0) ownsSinglePlan = make(uint64_t{1}, singlePlan);
        if (count >= chunk) ownsChunkPlan = make(chunk, chunkPlan);
    }
};

}  // namespace ryn_fft
