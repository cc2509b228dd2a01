#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "error_text.hpp"
#include "gateway/plan_scratch.hpp"
#include "probes.hpp"

namespace {

using ryn_fft::PlanScratch;

class PlanScratchTest : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }
    void TearDown() override { probe::reset(); }
};

std::string nomemText(uint64_t size) {
    return ryn_test::errorText([size] { PlanScratch scratch(size, 0); });
}

TEST(AddressResidue, IsTheAddressModulo16) {
    alignas(16) unsigned char area[32];
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(ryn_fft::addressResidue(area + 16 + k), k);
    EXPECT_EQ(ryn_fft::addressResidue(reinterpret_cast<const void*>(uintptr_t{0x1234567C})), 12u);
    EXPECT_EQ(ryn_fft::addressResidue(nullptr), 0u);
}

// Every wanted residue from every block residue: data() has the wanted residue, lies 1 to 16 bytes
// into the block (so the size bytes from it fit in the block of size + 16), and the block is
// returned when the scratch goes.
TEST_F(PlanScratchTest, DataHasTheWantedResidueInsideTheBlock) {
    constexpr uint64_t size = 96;
    for (int blockResidue = 0; blockResidue < 16; ++blockResidue) {
        probe::forceBlockResidue(blockResidue);
        for (uint64_t wanted = 0; wanted < 16; ++wanted) {
            SCOPED_TRACE("block residue " + std::to_string(blockResidue) + ", wanted " + std::to_string(wanted));
            const std::size_t before = probe::allocations().size();
            const unsigned char* block;
            {
                PlanScratch scratch(size, wanted);
                const auto log = probe::allocations();
                ASSERT_EQ(log.size(), before + 1);
                ASSERT_EQ(log.back().size, size + 16);
                block = static_cast<const unsigned char*>(log.back().block);
                auto* data = static_cast<unsigned char*>(scratch.data());
                EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, wanted);
                EXPECT_GE(data - block, 1);
                EXPECT_LE(data - block, 16);
                std::memset(data, 0x5A, size);  // the planner may write all of it
            }
            EXPECT_FALSE(probe::isLive(block));
        }
    }
}

TEST_F(PlanScratchTest, SizeZeroStillPointsIntoItsBlock) {
    probe::forceBlockResidue(0);
    PlanScratch scratch(0, 0);
    const auto log = probe::allocations();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].size, 16u);
    EXPECT_EQ(static_cast<const unsigned char*>(scratch.data()) - static_cast<unsigned char*>(log[0].block), 16);
}

TEST_F(PlanScratchTest, SizesWithoutRoomForThe16BytesThrowWithoutAllocating) {
    EXPECT_EQ(nomemText(0xFFFFFFFFFFFFFFF0ull), "FFTW:nomem");
    EXPECT_EQ(nomemText(UINT64_MAX), "FFTW:nomem");
    EXPECT_TRUE(probe::allocations().empty());
}

TEST_F(PlanScratchTest, FailedAllocationThrowsNomem) {
    probe::failAllocations(true);
    EXPECT_EQ(nomemText(64), "FFTW:nomem");
    EXPECT_EQ(probe::allocations().size(), 1u);
    probe::failAllocations(false);
    // The largest size that fits asks for all 2^64 - 1 bytes, which no allocator has.
    EXPECT_EQ(nomemText(0xFFFFFFFFFFFFFFEFull), "FFTW:nomem");
    const auto log = probe::allocations();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].size, UINT64_MAX);
}

}  // namespace
