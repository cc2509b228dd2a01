#include "ryn_fft/context.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "gateway/errors.hpp"
#include "gateway/thread_split.hpp"

namespace ryn_fft {

const uint32_t fftwContext::KV_FFTW_HYBRID = 0xFFFFFFFFu;

fftwContext::fftwContext() : fftwContext(1, kFftwEstimate, EmbedCompact, false) {}

fftwContext::fftwContext(uint64_t numThreads, uint32_t planStrategy, EmbedStyleType embedStyle, bool mayOverwrite)
    : numThreads(numThreads),
      chunkSize(4),
      planStrategy(planStrategy),
      embedStyle(embedStyle),
      overwrite(mayOverwrite) {}

fftwContext& fftwContext::operator=(const fftwContext& other) = default;
fftwContext& fftwContext::operator=(fftwContext&& other) = default;

// Out of line, so that a host resolving them from the shared library finds them.
uint64_t fftwContext::getNumThreads() const { return numThreads; }
void fftwContext::setNumThreads(uint64_t value) { numThreads = value; }
uint64_t fftwContext::getChunkSize() const { return chunkSize; }
void fftwContext::setChunkSize(uint64_t value) { chunkSize = value; }
uint32_t fftwContext::getPlanStrategy() const { return planStrategy; }
void fftwContext::setPlanStrategy(uint32_t value) { planStrategy = value; }
fftwContext::EmbedStyleType fftwContext::getEmbedStyle() const { return embedStyle; }
void fftwContext::setEmbedStyle(EmbedStyleType value) { embedStyle = value; }
bool fftwContext::mayOverwrite() const { return overwrite; }
void fftwContext::setMayOverwrite(bool value) { overwrite = value; }

uint32_t fftwContext::getPlanStrategy(uint64_t n) const { return planStrategyFor(planStrategy, n); }

bool worthSplitting(uint64_t n, uint64_t howmany) {
    if (howmany == 0) return false;
    uint64_t bits = 0;
    for (uint64_t v = n; v != 0; v >>= 1) ++bits;
    const uint64_t limit = bits == 0 ? 0 : (98304 / howmany) / bits;
    return n > limit;
}

bool splitThreads(fftwContext& ctx, uint64_t n, uint64_t howmany) {
    const uint64_t t = ctx.getNumThreads();
    if (t <= 1) return false;
    if (howmany <= 1) {
        // Only one long transform is worth FFTW's own threads.
        if (n < 65536) ctx.setNumThreads(1);
        return false;
    }
    ctx.setNumThreads(1);
    return worthSplitting(n, howmany);
}

namespace {

// The CPUs of the process's affinity mask in a set of `cpus` entries, or 0 when the call fails
// (errno EINVAL: the kernel's mask is larger than the set).
int affinityCount(int cpus) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) throwNoMemory();
    const int count = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    errno = error;
    return count;
}

}  // namespace

int availableCpus() {
    // The default set holds 1024 CPUs and needs no allocation; larger machines get larger sets.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    for (int cpus = 2 * CPU_SETSIZE; errno == EINVAL && cpus <= (1 << 22); cpus *= 2)
        if (const int count = affinityCount(cpus); count > 0) return count;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min<long>(online, 1 << 22)) : 1;
}

}  // namespace ryn_fft
