#pragma once
// `quorvel-cli` run as a user runs it: a process, its exit status and the
// lines it printed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

struct CliRun {
    int status = -1;
    std::vector<std::string> lines;  // stdout, one entry a line
};

// Runs `quorvel-cli COMMAND FILE`.
[[nodiscard]] CliRun runCli(const std::string& command, const std::string& file);

// The number the check's line "Bytes a repair would write differently: N" gives.
[[nodiscard]] std::optional<std::uint64_t> checkedByteCount(const CliRun& check);

}  // namespace quorvel::test
