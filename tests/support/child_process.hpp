#pragma once

// Forked children for tests that lower process limits or may hang: the parent stays clean and
// reads how the child ended.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define RYN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RYN_TEST_ASAN 1
#endif
#endif

namespace ryn_test {

// AddressSanitizer reserves terabytes of shadow memory and ends the process when one of its own
// mappings fails, so tests that lower the address-space limit skip under it.
#ifdef RYN_TEST_ASAN
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
constexpr const char* kNoLimitUnderAddressSanitizer =
    "AddressSanitizer reserves terabytes of shadow memory and ends the process when one of its own mappings "
    "fails, so an address-space limit cannot be used under it";

struct ChildOutcome {
    int status = 0;
    std::string stderrText;
    bool timedOut = false;
};

// Runs body in a forked child whose stderr is captured; the child ends with body's result as its
// exit code. A child still running after the watchdog's time is killed (a hang guard, not a timing
// check).
inline ChildOutcome runInChild(const std::function<int()>& body,
                               std::chrono::seconds watchdog = std::chrono::minutes(2)) {
    int fds[2];
    pid_t pid;
    {
        // Children may be started from several threads at once: none may inherit another's write
        // end, which would keep that one's pipe open after it ended.
        static std::mutex forking;
        const std::lock_guard<std::mutex> lock(forking);
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::fflush(nullptr);
        pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], STDERR_FILENO);
            int code = 99;
            try {
                code = body();
            } catch (...) {
                std::fprintf(stderr, "unexpected exception in the child\n");
            }
            std::fflush(stderr);
            _exit(code);
        }
        close(fds[1]);
    }
    ChildOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    bool open = true;
    while (open) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 200) > 0) {
            char chunk[512];
            const ssize_t got = read(fds[0], chunk, sizeof chunk);
            if (got > 0)
                outcome.stderrText.append(chunk, std::size_t(got));
            else
                open = false;
        }
        if (open && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            outcome.timedOut = true;
            open = false;
        }
    }
    close(fds[0]);
    waitpid(pid, &outcome.status, 0);
    return outcome;
}

// Lowers the address-space limit to the current size plus headroom, so that it also works where the
// process has reserved much already (AddressSanitizer's shadow memory).
inline bool limitAddressSpace(uint64_t headroom) {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    if (!(statm >> pages)) return false;
    const uint64_t limit = pages * uint64_t(sysconf(_SC_PAGESIZE)) + headroom;
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) != 0) return false;
    rl.rlim_cur = limit;
    return setrlimit(RLIMIT_AS, &rl) == 0;
}

}  // namespace ryn_test
