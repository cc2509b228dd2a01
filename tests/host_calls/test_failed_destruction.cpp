// A plan whose destruction fails FFTW's check, in every exported family: on the normal path the call
// reports it, on the way out of another error the call's own exception stays the one the caller gets,
// and no destructor ends the process. FFTW's plan destruction is failed through the probes.

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "destroyed_plans.hpp"
#include "driver_test_util.hpp"
#include "error_text.hpp"
#include "host_plan_cache.hpp"
#include "probes.hpp"
#include "reference_dct.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/ryn_fft.hpp"
#include "test_caches.hpp"

namespace {

using namespace ryn_test;
using C = std::complex<double>;
using FftCache = ryn_fft::fftPlanCache<double, 2>;
using DcstCache = ryn_fft::dcstPlanCacheInterface<double, 1>;

// Five vectors in chunks of 4: a call plans one vector and a chunk.
constexpr u64 kN = 8;
constexpr u64 kHowmany = 5;

::testing::AssertionResult fftCall(bool noCopy, FftCache* cache) {
    const HostLayout layout{1, kN, kN, kHowmany};
    const auto in = randomValues<C>(layout.inSize(), 1);
    std::vector<C> out(layout.outSize());
    if (noCopy)
        ryn_fft::korvanFFT1DNoCopy<double, 2>(makeContext(1, 4), cache, in.data(), out.data(), 1, kN, kN, kHowmany, -1);
    else
        ryn_fft::korvanFFT1D<double, 2>(makeContext(1, 4), cache, in.data(), out.data(), 1, kN, kN, kHowmany, -1);
    return closeTo(out.data(), referenceHostOutput<2>(in.data(), layout, -1), kN);
}

::testing::AssertionResult dcstCall(DcstCache* cache) {
    const HostLayout layout{1, kN, kN, kHowmany};
    const auto in = randomValues<double>(layout.inSize(), 2);
    std::vector<double> out(layout.outSize());
    ryn_fft::korvanDCST1D<double, 1>(makeContext(1, 4), cache, in.data(), out.data(), 1, kN, kN, kHowmany, -1, false);
    return closeTo(out.data(), referenceHostDCST(1, in.data(), layout, -1), kN);
}

::testing::AssertionResult interleavedCall(FftCache* cache) {
    auto in = randomValues<C>(kN * kHowmany, 3);
    std::vector<C> out(in.size());
    ryn_fft::interleavedFFT1D<double, 2>(makeContext(1, 4), cache, reinterpret_cast<fftw_complex*>(in.data()),
                                         reinterpret_cast<fftw_complex*>(out.data()), kN, kHowmany, -1, false);
    return closeTo(out.data(), referenceHostOutput<2>(in.data(), HostLayout{1, kN, kN, kHowmany}, -1), kN);
}

// Along the first dimension, 4 points by 5 vectors: the one-plan cache keeps the single-vector plan
// and the call destroys the refused chunk plan itself.
::testing::AssertionResult dctNDCall() {
    const std::vector<u64> dims{4, kHowmany};
    const auto in = randomValues<double>(dims[0] * dims[1], 4);
    std::vector<double> out(in.size());
    ryn_fft::dctIIND(in.data(), out.data(), dims.data(), dims.size(), false);
    return closeTo(out.data(), referenceDctND(std::vector<long double>(in.begin(), in.end()), dims, false, false), 4);
}

class FailedDestruction : public ::testing::Test {
protected:
    void SetUp() override { probe::reset(); }
    void TearDown() override { probe::reset(); }
};

// The call reports the failure after its transform, gives none of its other plans up, and the gateway
// serves the next call.
TEST_F(FailedDestruction, OnTheNormalPathReachesTheCaller) {
    const struct {
        const char* name;
        std::size_t plans;
        std::function<::testing::AssertionResult()> call;
    } cases[] = {
        {"korvanFFT1D", 2, [] { return fftCall(false, nullptr); }},
        {"korvanFFT1DNoCopy", 2, [] { return fftCall(true, nullptr); }},
        {"korvanDCST1D", 2, [] { return dcstCall(nullptr); }},
        {"interleavedFFT1D", 1, [] { return interleavedCall(nullptr); }},
        {"dctIIND", 2, dctNDCall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe::reset();
        probe::failCheckIn(probe::Probed::DestroyPlan);
        EXPECT_EQ(errorText(c.call), "FFTWAssertionFailure");
        const auto destroyed = destroyedPlans();
        EXPECT_EQ(destroyed.size(), c.plans);
        EXPECT_EQ(std::set<const void*>(destroyed.begin(), destroyed.end()).size(), destroyed.size());
        if (!destroyed.empty()) destroyGivenUpPlan<fftw_plan>(destroyed.front());
        EXPECT_TRUE(c.call());
    }
}

// Refuses every offer and throws from its second lookup, when the call owns the plan of the first.
template <typename Base, typename Key>
class SecondLookupThrows : public RecordingCache<Base, Key> {
public:
    SecondLookupThrows() : RecordingCache<Base, Key>(Offers::Refuse) {}
    typename Base::plan findPlan(const Key& key) override {
        if (this->log.finds.size() == 1) throw std::runtime_error("host cache: lookup failed");
        return RecordingCache<Base, Key>::findPlan(key);
    }
};

// A host cache throws while the call holds a plan that it owns (a lookup) or has just made (an offer),
// and that plan's destruction fails: the cache's exception reaches the caller.
TEST_F(FailedDestruction, OnTheWayOutOfAHostCacheErrorIsDropped) {
    SecondLookupThrows<FftCache, ryn_fft::fftwPlanKey> fftLookup;
    SecondLookupThrows<DcstCache, ryn_fft::dcstPlanKey> dcstLookup;
    FftTestCache<double, 2> fftOffer(Offers::Throw);
    DcstTestCache<double, 1> dcstOffer(Offers::Throw);
    const struct {
        const char* name;
        const char* text;
        std::function<void()> call;
    } cases[] = {
        {"korvanFFT1D, lookup", "host cache: lookup failed", [&] { fftCall(false, &fftLookup); }},
        {"korvanDCST1D, lookup", "host cache: lookup failed", [&] { dcstCall(&dcstLookup); }},
        {"korvanFFT1D, offer", "test cache refuses by throwing", [&] { fftCall(false, &fftOffer); }},
        {"korvanDCST1D, offer", "test cache refuses by throwing", [&] { dcstCall(&dcstOffer); }},
        {"interleavedFFT1D, offer", "test cache refuses by throwing", [&] { interleavedCall(&fftOffer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe::reset();
        probe::failCheckIn(probe::Probed::DestroyPlan);
        EXPECT_EQ(errorText(c.call), c.text);
        const auto destroyed = destroyedPlans();
        EXPECT_EQ(destroyed.size(), 1u) << "the plan held when the cache threw was not destroyed";
        if (!destroyed.empty()) destroyGivenUpPlan<fftw_plan>(destroyed.front());
    }
}

// The example host's cache gives up a plan whose destruction fails and still destroys the others.
TEST_F(FailedDestruction, ExampleCacheDestructorDropsIt) {
    EXPECT_EQ(errorText([&] {
                  ryn_host::FftCache<double, 2> cache;
                  ASSERT_TRUE(fftCall(false, &cache));
                  ASSERT_EQ(cache.stats().kept, 2u);
                  probe::reset();
                  probe::failCheckIn(probe::Probed::DestroyPlan);
              }),
              "<no exception>");
    const auto destroyed = destroyedPlans();
    EXPECT_EQ(destroyed.size(), 2u);
    if (!destroyed.empty()) destroyGivenUpPlan<fftw_plan>(destroyed.front());
}

}  // namespace
