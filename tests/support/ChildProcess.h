#pragma once
// Runs a program in a child process under conditions a test sets up: a
// file-size limit, an unprivileged user, a signal after a delay. What the
// child prints is captured.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

struct ChildOptions {
    std::optional<std::uint64_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    bool unprivileged = false;  // when running as root: setuid to "nobody" before the exec
    std::optional<std::chrono::microseconds> signalAfter;
    int signal = SIGKILL;
};

struct ChildResult {
    int exitStatus = -1;  // -1 when the child ended by a signal
    int termSignal = 0;   // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
    bool signalled = false;  // the signal was sent while the child still ran
    double seconds = 0;      // wall time from the fork to the end
};

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The uid and gid runChild drops to.
inline constexpr unsigned kNobodyId = 65534;

}  // namespace quorvel::test
