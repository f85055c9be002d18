#pragma once
// A command over its files: the folders listed, one block per file (headed
// "==> NAME <==" when there are several), a tally line at the end, and the
// batch's exit status. With -j N the files are worked on by child processes,
// N at a time, since a process runs one repair at a time; their output is
// kept and printed as one whole block per file, in name order.

#include <functional>
#include <string>

#include "cli/CliArguments.h"
#include "cli/FileResult.h"

namespace quorvel::cli {

// One file; inFolder: found in a folder rather than named (an undo then says
// nothing of a file that has no undo file, beyond the tally).
using FileCommand = std::function<FileResult(const std::string& file, bool inFolder)>;

[[nodiscard]] int runBatch(const CliArguments& args, const FileCommand& command);

// "20 files: 13 healthy, 7 repaired, 0 failed, 0 not AVI", for the command;
// `listed` files, of which those without a tally were not reached.
[[nodiscard]] std::string tallyLine(Command command, const std::vector<Tally>& tallies, std::size_t listed);

}  // namespace quorvel::cli
