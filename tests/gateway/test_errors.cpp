// The library's error texts, which hosts match on: each error is spelled in one place.

#include "gateway/errors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "error_text.hpp"

namespace {

using ryn_test::errorText;

// The unplannable error has two forms: without a row count the text ends at the length, as in "of
// length 1031", and with one it goes on with "with 7 rows".
TEST(Errors, TextsAreExact) {
    const struct {
        // Held as a callable, so that building the table throws nothing and each error is raised
        // only when its case is checked.
        std::function<void()> raise;
        const char* text;
    } cases[] = {
        {[] { ryn_fft::throwNoMemory(); }, "FFTW:nomem"},
        {[] { ryn_fft::throwAssertionFailure(); }, "FFTWAssertionFailure"},
        {[] { ryn_fft::throwRefused("korvanFFT1D", "stride must be at least 1"); },
         "korvanFFT1D: stride must be at least 1"},
        {[] { ryn_fft::throwUnplannable("korvanDCST1D", "DST-IV", 1031); },
         "korvanDCST1D: FFTW cannot plan DST-IV of length 1031"},
        {[] { ryn_fft::throwUnplannable("interleavedFFT2D", "a two-dimensional real-to-complex transform", 12, 7); },
         "interleavedFFT2D: FFTW cannot plan a two-dimensional real-to-complex transform of length 12 with 7 rows"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(c.raise), c.text);
}

}  // namespace
