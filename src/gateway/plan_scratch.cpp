/*
 * Over-allocates by 16 bytes, then shifts the address handed out until it has the requested
 * residue.
 */
#include "gateway/plan_scratch.hpp"

#include <oneapi/tbb/scalable_allocator.h>

#include "gateway/errors.hpp"

namespace ryn_fft {

PlanScratch::PlanScratch(uint64_t size, uint64_t residue) : residue(residue & 0xFu), block(nullptr) {
    if (size >= UINT64_MAX - 15) throwNoMemory();
    block = scalable_malloc(static_cast<size_t>(size + 16));
    if (block == nullptr) throwNoMemory();
}

PlanScratch::~PlanScratch() { scalable_free(block); }

void* PlanScratch::data() const {
    const uint64_t r = addressResidue(block);
    // Raw residue 8 and wanted residue 0 give 16 + 0 - 8 = 8; equal residues give 16, the whole
    // padding.
    const uint64_t offset = r < residue ? residue - r : 16 + residue - r;
    return static_cast<char*>(block) + offset;
}

}  // namespace ryn_fft
