// A planner call that throws out of FFTW (a failed allocation or check) can leave FFTW's planner
// broken: a hash table it was rebuilding keeps a size of 0, and the next planner call divides by it.
// The gateway then forgets the precision's wisdom, which rebuilds both tables; when that fails too,
// it tries again before the next planner call. Probes count FFTW's one-dimensional c2c planners and
// wisdom forgetters, and make them fail FFTW's check.

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "error_text.hpp"
#include "probes.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/gateway.hpp"

namespace {

using probe::Probed;
using ryn_fft::fftwApi;
using ryn_test::u64;

template <typename T>
struct Precision;
template <>
struct Precision<double> {
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static constexpr Probed planner = Probed::PlanGuruDft;
    static constexpr Probed forget = Probed::ForgetWisdom;
    static constexpr Probed otherForget = Probed::ForgetWisdomF;
};
template <>
struct Precision<float> {
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static constexpr Probed planner = Probed::PlanGuruDftF;
    static constexpr Probed forget = Probed::ForgetWisdomF;
    static constexpr Probed otherForget = Probed::ForgetWisdom;
};

template <typename T>
class PlannerRepair : public ::testing::Test {
protected:
    using P = Precision<T>;
    static constexpr u64 n = 16;

    typename P::Plan plan(unsigned flags) {
        const fftw_iodim64 dim{static_cast<ptrdiff_t>(n), 1, 1};
        return fftwApi::getInstance().plan(1, &dim, 0, nullptr, fftwArray(in), fftwArray(out), FFTW_FORWARD, flags);
    }

    // Runs p on fresh data and compares with a directly summed DFT; then destroys it.
    ::testing::AssertionResult transformsAndDestroy(typename P::Plan p) {
        if (p == nullptr) return ::testing::AssertionFailure() << "no plan";
        in = ryn_test::randomValues<std::complex<T>>(n, 11);
        std::vector<ryn_test::cld> x(in.begin(), in.end());
        fftwApi::getInstance().execute(p, fftwArray(in), fftwArray(out));
        fftwApi::getInstance().destroyPlan(p);
        return ryn_test::closeTo(out.data(), ryn_test::dftC2C(x, -1), n);
    }

    std::string planError(unsigned flags) {
        return ryn_test::errorText([&] { fftwApi::getInstance().destroyPlan(plan(flags)); });
    }

    std::vector<std::complex<T>> in = std::vector<std::complex<T>>(n);
    std::vector<std::complex<T>> out = std::vector<std::complex<T>>(n);

private:
    static typename P::Complex* fftwArray(std::vector<std::complex<T>>& v) {
        return reinterpret_cast<typename P::Complex*>(v.data());
    }
};

using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(PlannerRepair, Precisions);

// Wisdom stays while nothing fails; after a planner call threw it is gone, in that precision only,
// and a plan made before still transforms right.
TYPED_TEST(PlannerRepair, APlannerCallThatThrowsHasThePrecisionsWisdomForgotten) {
    using P = typename TestFixture::P;
    probe::reset();
    const auto measured = this->plan(FFTW_MEASURE);
    ASSERT_NE(measured, nullptr);
    EXPECT_TRUE(this->transformsAndDestroy(this->plan(FFTW_MEASURE | FFTW_WISDOM_ONLY))) << "wisdom kept";
    EXPECT_EQ(probe::callsOf(P::forget), 0) << "nothing failed, so nothing is forgotten";

    probe::failCheckIn(P::planner);
    EXPECT_EQ(this->planError(FFTW_ESTIMATE), "FFTWAssertionFailure");
    EXPECT_EQ(probe::callsOf(P::forget), 1);
    EXPECT_EQ(probe::callsOf(P::otherForget), 0);

    EXPECT_EQ(this->plan(FFTW_MEASURE | FFTW_WISDOM_ONLY), nullptr) << "the measurement was forgotten";
    EXPECT_EQ(probe::callsOf(P::forget), 1) << "the planner was repaired at once";
    EXPECT_TRUE(this->transformsAndDestroy(measured));
    EXPECT_TRUE(this->transformsAndDestroy(this->plan(FFTW_ESTIMATE)));
}

// A repair that fails keeps its need: the next planner call repairs first, and throws the repair's
// error without reaching FFTW's planner while the repair keeps failing.
TYPED_TEST(PlannerRepair, ARepairThatFailsIsMadeBeforeTheNextPlannerCall) {
    using P = typename TestFixture::P;
    probe::reset();
    probe::failCheckIn(P::planner);
    probe::failCheckIn(P::forget);
    EXPECT_EQ(this->planError(FFTW_ESTIMATE), "FFTWAssertionFailure");
    EXPECT_EQ(probe::callsOf(P::planner), 1);
    EXPECT_EQ(probe::callsOf(P::forget), 1);

    probe::failCheckIn(P::forget);
    EXPECT_EQ(this->planError(FFTW_ESTIMATE), "FFTWAssertionFailure");
    EXPECT_EQ(probe::callsOf(P::planner), 1) << "FFTW's planner was called before its repair";
    EXPECT_EQ(probe::callsOf(P::forget), 2);

    EXPECT_TRUE(this->transformsAndDestroy(this->plan(FFTW_ESTIMATE)));
    EXPECT_EQ(probe::callsOf(P::planner), 2);
    EXPECT_EQ(probe::callsOf(P::forget), 3);
    EXPECT_TRUE(this->transformsAndDestroy(this->plan(FFTW_ESTIMATE)));
    EXPECT_EQ(probe::callsOf(P::forget), 3) << "a repaired planner is not repaired again";
    EXPECT_EQ(probe::callsOf(P::otherForget), 0);
}

}  // namespace
