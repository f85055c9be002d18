#pragma once
// quorvel's own options: --help and --version print and end the program
// before any window opens; any other option is a one-line error.

#include <optional>
#include <string>

namespace quorvel::ui {

struct CommandLineAnswer {
    int status = 0;
    std::string out;  // for stdout
    std::string err;  // for stderr
};

// --help / -h or --version anywhere before "--": what to print, and the exit status.
[[nodiscard]] std::optional<CommandLineAnswer> infoOption(int argc, char** argv);

// Before the toolkit starts (it needs a display): an option that is neither
// ours nor one of the toolkit's own is an error.
[[nodiscard]] std::optional<CommandLineAnswer> foreignOption(int argc, char** argv);

// Once the toolkit has taken its own options out of argv: an option that is
// left is an error; nothing when there is none.
[[nodiscard]] std::optional<CommandLineAnswer> unknownOption(int argc, char** argv);

[[nodiscard]] std::string usageText();

}  // namespace quorvel::ui
