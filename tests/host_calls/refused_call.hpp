#pragma once

// A call that the library must refuse, or that has nothing to do, as a row of a table, and the checks
// of what it did.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ryn_test {

// What one call did.
struct Outcome {
    std::string error;       // as errorText tells it
    bool untouched = false;  // the arrays the call must not write are as they were
    bool cacheAsked = false;
};

struct RefusedCall {
    std::string function;  // the message must start with "<function>: "
    std::string description;
    std::function<Outcome()> call;
    std::string reason = {};  // when given, the whole message is "<function>: <reason>"
};

template <typename Cache>
bool asked(const Cache& cache) {
    return !cache.log.finds.empty() || !cache.log.offers.empty();
}

// Every call throws a runtime_error that names its function, writes nothing and never asks the cache.
inline void expectRefusedByName(const std::vector<RefusedCall>& calls) {
    for (const RefusedCall& c : calls) {
        SCOPED_TRACE(c.function + " " + c.description);
        const Outcome o = c.call();
        EXPECT_EQ(o.error.rfind(c.function + ": ", 0), 0u) << o.error;
        if (!c.reason.empty()) {
            EXPECT_EQ(o.error, c.function + ": " + c.reason);
        }
        EXPECT_TRUE(o.untouched);
        EXPECT_FALSE(o.cacheAsked);
    }
}

// Every call returns normally, writes nothing and never asks the cache: it had nothing to do.
inline void expectNothingDone(const std::vector<RefusedCall>& calls) {
    for (const RefusedCall& c : calls) {
        SCOPED_TRACE(c.function + " " + c.description);
        const Outcome o = c.call();
        EXPECT_EQ(o.error, "<no exception>");
        EXPECT_TRUE(o.untouched);
        EXPECT_FALSE(o.cacheAsked);
    }
}

}  // namespace ryn_test
