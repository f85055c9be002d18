#include "support/CliRun.h"

#include <sstream>

#include "support/TempDir.h"

namespace quorvel::test {

CliRun runCli(const std::string& command, const std::string& file) {
    CliRun run;
    const std::string out =
        commandOutput(shellQuote(QUORVEL_CLI_PATH) + " " + command + " " + shellQuote(file), &run.status);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

std::optional<std::uint64_t> checkedByteCount(const CliRun& check) {
    const std::string prefix = "Bytes a repair would write differently: ";
    for (const std::string& l : check.lines) {
        if (l.rfind(prefix, 0) == 0) return std::stoull(l.substr(prefix.size()));
    }
    return std::nullopt;
}

}  // namespace quorvel::test
