#pragma once
// quorvel-cli's exit statuses, one per cause, and how a batch's files add up
// to one.

namespace quorvel::cli {

inline constexpr int kExitOk = 0;             // healthy, repaired, already healthy, restored
inline constexpr int kExitFailed = 1;         // check: a repair is needed; fix, undo: not done (see stderr)
inline constexpr int kExitUsage = 2;          // the command line is wrong
inline constexpr int kExitNotAvi = 3;         // not an AVI file with video, or its data cannot be repaired
inline constexpr int kExitMissing = 4;        // no such file
inline constexpr int kExitInUse = 5;          // another run holds the file, or a program writes it
inline constexpr int kExitInterrupted = 130;  // Ctrl-C or SIGTERM: the file is as it was

inline constexpr int kExitNeedsRepair = kExitFailed;
inline constexpr int kExitCannotRepair = kExitNotAvi;
inline constexpr int kExitCannotWrite = kExitFailed;

// The status of a batch: an interruption, else a failure (1, 4, 5: the
// first in name order), else "not an AVI", else success; so that a file that
// failed or needs a repair stays visible beside any number of others.
[[nodiscard]] constexpr int batchStatus(int current, int next) noexcept {
    const auto rank = [](int s) {
        if (s == kExitInterrupted) return 3;
        if (s == kExitOk) return 0;
        if (s == kExitNotAvi) return 1;
        return 2;
    };
    return rank(next) > rank(current) ? next : current;
}

}  // namespace quorvel::cli
