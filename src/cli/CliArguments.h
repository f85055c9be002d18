#pragma once
// The command line of quorvel-cli.

#include <string>
#include <vector>

#include "base/Status.h"
#include "header/HeadPlan.h"

namespace quorvel::cli {

enum class Command { Help, Version, Inspect, Fix, Check, Undo, UsageError };

struct CliArguments {
    Command command = Command::UsageError;
    std::string helpTopic;  // Help: "", a command's name or "json"
    bool json = false;      // --json: one JSON object per file, a line each
    bool noUndo = false;    // fix --no-undo
    bool keepSync = false;  // fix, check --keep-sync: audio and video kept in sync across invalid data
    bool recursive = false; // -r: the AVI files of sub-folders too
    bool everyLogLine = false;  // --log full: no repeated line collapsed
    unsigned jobs = 1;      // -j N: files worked on side by side
    // Internal: one file of a batch run by a parent with -j; the file's
    // result goes to descriptor 3 for the parent's tally.
    bool batchChild = false;
    // fix, check: the source of a header for a recording whose own is lost
    // (--reference GOOD.avi, --fps RATE, --audio pcm:RATE:CHANNELS:BITS).
    header::HeaderSource headerSource;
    std::string output;  // fix --output NEW.avi: FILE is left as it is
    std::vector<std::string> files;
    // The command and the options that hold for each file, as given: what a
    // batch passes on to the run of one file.
    std::vector<std::string> perFileArgs;
    Status status;  // UsageError: a failure, what is wrong with the command line
};

[[nodiscard]] CliArguments parseArguments(const std::vector<std::string>& args);

// The help of one command ("" for all of them); empty for an unknown name.
[[nodiscard]] std::string helpText(const std::string& topic);
[[nodiscard]] std::string usageText();

}  // namespace quorvel::cli
