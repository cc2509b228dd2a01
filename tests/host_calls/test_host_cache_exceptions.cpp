// What the host's plan cache throws reaches the host unchanged from every exported function with a
// cache, std::bad_alloc included: only the library's own failures become its std::runtime_errors.

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "driver_test_util.hpp"
#include "reference_dft.hpp"
#include "ryn_fft/ryn_fft.hpp"
#include "test_caches.hpp"

namespace {

using namespace ryn_test;
using C = std::complex<double>;

// The host's own out-of-memory error, told apart from any std::bad_alloc the library could make.
struct HostOutOfMemory : std::bad_alloc {
    // The tests recognise this exception by its type, so the text is never compared.
    const char* what() const noexcept override { return "the host cache ran out of memory"; }
};

// The two points at which a call enters the host's cache: asking for a plan, and offering one it
// has just made.
enum class Throws { OnLookup, OnOffer };

// Base is the library's cache interface and Key its key type, so one template serves both the FFT
// and the DCST caches.
template <typename Base, typename Key>
class OutOfMemoryCache : public Base {
public:
    explicit OutOfMemoryCache(Throws when) : when(when) {}

    typename Base::plan findPlan(const Key&) override {
        if (when == Throws::OnLookup) throw HostOutOfMemory();
        // Null reports a miss, which makes the call create a plan and offer it, leading it to
        // insertPlan.
        return nullptr;
    }
    // The plan parameter's type is taken from Base's own insertPlan, so the override fits either
    // interface. It throws whatever the mode, since with OnLookup a call should already have ended
    // in findPlan.
    bool insertPlan(const Key&, typename offered_plan<decltype(&Base::insertPlan)>::type) override {
        throw HostOutOfMemory();
    }

private:
    Throws when;
};

using FftCache = OutOfMemoryCache<ryn_fft::fftPlanCache<double, 2>, ryn_fft::fftwPlanKey>;
using DcstCache = OutOfMemoryCache<ryn_fft::dcstPlanCacheInterface<double, 1>, ryn_fft::dcstPlanKey>;

// Whether call lets the host's exception out as it was thrown.
::testing::AssertionResult passesTheHostsException(const std::function<void()>& call) {
    // The most derived type has to be caught first: HostOutOfMemory is also a std::exception, so
    // the next handler would otherwise report the right exception as a failure. A plain
    // std::bad_alloc or a std::runtime_error made from the host's error lands in that second
    // handler.
    try {
        call();
    } catch (const HostOutOfMemory&) {
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "threw " << e.what();
    } catch (...) {
        return ::testing::AssertionFailure() << "threw something else";
    }
    // Reached only when the call returned normally, which means the host's error was swallowed.
    return ::testing::AssertionFailure() << "threw nothing";
}

TEST(HostCacheExceptions, BadAllocFromTheHostsCachePassesUnchanged) {
    // Six vectors in chunks of 4 are one full chunk and two left over.
    const u64 n = 16, howmany = 6;
    const auto in = randomValues<C>(n * howmany, 1);
    std::vector<C> out(in.size());
    // The interleaved functions take FFTW's complex type and a mutable input, unlike the
    // host-layout drivers, which accept the const array as it is.
    auto* fin = reinterpret_cast<fftw_complex*>(const_cast<C*>(in.data()));
    auto* fout = reinterpret_cast<fftw_complex*>(out.data());
    const std::vector<double> rin(n * howmany, 1.0);
    std::vector<double> rout(rin.size());
    // A batch split over oneTBB workers plans on the calling thread too.
    const u64 splitN = 1024, splitHowmany = 512;
    const auto splitIn = randomValues<C>(splitN * splitHowmany, 2);
    std::vector<C> splitOut(splitIn.size());
    // Arguments are threads, then chunk size: both contexts use chunks of 4, and only the second
    // allows four threads.
    const ryn_fft::fftwContext serial = makeContext(1, 4), split = makeContext(4, 4);

    for (Throws when : {Throws::OnLookup, Throws::OnOffer}) {
        SCOPED_TRACE(when == Throws::OnLookup ? "findPlan throws" : "insertPlan throws");
        // One cache can serve all the cases of a mode because it stores no plan, so no case finds
        // one left by another.
        FftCache fft(when);
        DcstCache dcst(when);
        const struct {
            const char* name;
            std::function<void()> call;
        } cases[] = {
            {"korvanFFT1D",
             [&] { ryn_fft::korvanFFT1D<double, 2>(serial, &fft, in.data(), out.data(), 1, n, n, howmany, -1); }},
            {"korvanFFT1D split",
             [&] {
                 ryn_fft::korvanFFT1D<double, 2>(split, &fft, splitIn.data(), splitOut.data(), 1, splitN, splitN,
                                                 splitHowmany, -1);
             }},
            {"korvanFFT1DNoCopy",
             [&] { ryn_fft::korvanFFT1DNoCopy<double, 2>(serial, &fft, in.data(), out.data(), 1, n, n, howmany, 1); }},
            {"interleavedFFT1D",
             [&] { ryn_fft::interleavedFFT1D<double, 2>(serial, &fft, fin, fout, n, howmany, -1, false); }},
            {"interleavedFFT2D",
             [&] { ryn_fft::interleavedFFT2D<double, 2>(serial, &fft, fin, fout, n, howmany, -1, false); }},
            {"korvanDCST1D",
             [&] {
                 ryn_fft::korvanDCST1D<double, 1>(serial, &dcst, rin.data(), rout.data(), 1, n, n, howmany, -1, false);
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(passesTheHostsException(c.call));
        }
    }
}

}  // namespace
