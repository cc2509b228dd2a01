#pragma once

#include <exception>
#include <new>

#include "gateway/errors.hpp"

// The exceptions an exported function lets out: every failure of the library's own work is a
// std::runtime_error, and what the host's plan cache throws reaches the host as it was.
namespace ryn_fft {

// What the host's cache threw, carried past the library's own handlers to the exported function. No
// std::exception, so that nothing on the way takes it for one of the library's.
struct HostCacheException {
    std::exception_ptr thrown;
};

// Calls into the host's cache; whatever they throw goes on as a HostCacheException.
template <typename Call>
auto callHostCache(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        throw HostCacheException{std::current_exception()};
    }
}

// Runs the body of an exported function. A std::bad_alloc of the library's own work (its containers,
// oneTBB's tasks) becomes "FFTW:nomem" here, once every destructor of the body has run.
template <typename Body>
void exportedCall(Body&& body) {
    try {
        body();
    } catch (const HostCacheException& e) {
        std::rethrow_exception(e.thrown);
    } catch (const std::bad_alloc&) {
        throwNoMemory();
    }
}

}  // namespace ryn_fft
