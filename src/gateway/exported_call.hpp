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

// A plan that the host's cache took and then nulled in the offering call's handle: the call has
// nothing to run. Carried to the exported function, which names itself in the refusal.
struct PlanClearedByCache {};

// Calls into the host's cache; whatever they throw goes on as a HostCacheException.
template <typename Call>
auto callHostCache(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        throw HostCacheException{std::current_exception()};
    }
}

// Runs body(caller), the body of the exported function `caller`, which names itself in its refusals
// through the argument. A std::bad_alloc of the library's own work (its containers, oneTBB's tasks)
// becomes "FFTW:nomem" here, once every destructor of the body has run.
template <typename Body>
void exportedCall(const char* caller, Body&& body) {
    try {
        body(caller);
    } catch (const HostCacheException& e) {
        std::rethrow_exception(e.thrown);
    } catch (const PlanClearedByCache&) {
        throwRefused(caller, "the host's plan cache took a new plan and left the call's handle to it null");
    } catch (const std::bad_alloc&) {
        throwNoMemory();
    }
}

}  // namespace ryn_fft
