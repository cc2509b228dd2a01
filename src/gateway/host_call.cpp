#include "gateway/host_call.hpp"

#include <stdexcept>
#include <string>

#include "gateway/thread_split.hpp"

namespace ryn_fft {

void checkHostBatch(const char* caller, const fftwContext& ctx, uint64_t stride, uint64_t howmany) {
    const std::string name(caller);
    if (stride == 0) throw std::runtime_error(name + ": stride must be at least 1");
    if (ctx.getChunkSize() == 0) throw std::runtime_error(name + ": the context's chunk size must be at least 1");
    if (stride > 1 && howmany % stride != 0)
        throw std::runtime_error(name + ": howmany (" + std::to_string(howmany) + ") is not a multiple of stride (" +
                                 std::to_string(stride) + "): the last slab would be partial");
}

bool prepareHostContext(fftwContext& ctx, uint64_t n, uint64_t howmany) {
    ctx.setMayOverwrite(true);
    ctx.setEmbedStyle(fftwContext::EmbedCompact);
    return splitThreads(ctx, n, howmany);
}

}  // namespace ryn_fft
