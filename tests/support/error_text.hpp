#pragma once

#include <stdexcept>
#include <string>

namespace ryn_test {

// What f throws as a std::runtime_error, or a marker for anything else.
template <typename F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

}  // namespace ryn_test
