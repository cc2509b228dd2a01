#pragma once

#include <cstdint>

namespace ryn_fft {

// The address modulo 16: FFTW plans are valid only for arrays of the alignment they were made for.
inline uint32_t addressResidue(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 0xFu); }

// Scratch for a measuring planner that must not touch the caller's input (its input, or in place both
// its arrays): a block from the scalable allocator, 16 bytes longer than asked, inside which data()
// has the caller's residue.
class PlanScratch {
public:
    // Throws "FFTW:nomem" when the block cannot be had.
    PlanScratch(uint64_t size, uint64_t residue);
    ~PlanScratch();
    PlanScratch(const PlanScratch&) = delete;
    PlanScratch& operator=(const PlanScratch&) = delete;

    // 1 to 16 bytes past the start of the block, with the wanted residue.
    void* data() const;
    template <typename T>
    T* data() const {
        return static_cast<T*>(data());
    }

private:
    uint64_t residue;
    void* block;
};

}  // namespace ryn_fft
