#pragma once
// `quorvel-cli` run as a user runs it: a process, its exit status and the
// lines it printed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct CliRun {
    int status = -1;
    std::vector<std::string> lines;  // stdout, one entry a line
};

// Runs `quorvel-cli COMMAND FILE`.
[[nodiscard]] CliRun runCli(const std::string& command, const std::string& file);

// The number the check's line "Bytes a repair would write differently: N" gives.
[[nodiscard]] std::optional<std::uint64_t> checkedByteCount(const CliRun& check);

// The same promises through `quorvel-cli` run as processes, as a user runs it,
// after a `fix` that made the file at `path` out of `input`: `check` exits 0
// with "Verdict: healthy" and no byte to change, a second `fix` ends with
// "Fixed OK" and changes no byte, and `undo` gives the input back and takes
// its undo file away. The first that failed, or empty.
[[nodiscard]] std::string brokenCliPromise(const std::string& path, const Bytes& input);

}  // namespace quorvel::test
