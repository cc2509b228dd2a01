#pragma once

#include <cstdint>

#include "ryn_fft/export.hpp"

namespace ryn_fft {

// The settings every transform call carries. Passed by value to the host-layout drivers, so the
// order and widths of the fields are part of the interface.
//
// A default context allows one thread, groups vectors in chunks of 4, plans with FFTW_ESTIMATE, uses
// EmbedCompact and has its may-overwrite flag false; the four-argument constructor sets the chunk
// size to 4 as well.
//
// The host-layout drivers (korvanFFT1D, korvanFFT1DNoCopy, korvanDCST1D) change only their own copy:
// they set its embedding style to EmbedCompact and its may-overwrite flag to true (FFTW plans and runs
// on the drivers' own work buffers), and lower its thread count to 1 when the split policy says so (a
// batch of several vectors, whether or not it is split over oneTBB workers, or one vector shorter than
// 65536). The strategy and chunk size apply as given. The caller's context never changes; the
// interleaved FFTs use it as it is.
class RYN_FFT_API fftwContext {
public:
    // Layout of the complex side of real transforms of length n.
    enum EmbedStyleType : int32_t {
        EmbedCompact = 0,  // n/2+1 values per transform
        EmbedFull = 1,     // n values per transform, FFTW uses the first n/2+1
    };

    // Stored as the planning strategy: measure lengths up to 8192, estimate longer ones.
    static const uint32_t KV_FFTW_HYBRID;

    fftwContext();
    fftwContext(uint64_t numThreads, uint32_t planStrategy, EmbedStyleType embedStyle, bool mayOverwrite);
    fftwContext(const fftwContext&) = default;
    fftwContext& operator=(const fftwContext& other);
    fftwContext& operator=(fftwContext&& other);

    uint64_t getNumThreads() const;
    void setNumThreads(uint64_t value);
    uint64_t getChunkSize() const;
    void setChunkSize(uint64_t value);
    uint32_t getPlanStrategy() const;
    // The strategy to plan a transform of length n with (resolves KV_FFTW_HYBRID).
    uint32_t getPlanStrategy(uint64_t n) const;
    void setPlanStrategy(uint32_t value);
    EmbedStyleType getEmbedStyle() const;
    void setEmbedStyle(EmbedStyleType value);
    bool mayOverwrite() const;
    void setMayOverwrite(bool value);

private:
    uint64_t numThreads;
    uint64_t chunkSize;
    uint32_t planStrategy;
    EmbedStyleType embedStyle;
    bool overwrite;
};

}  // namespace ryn_fft
