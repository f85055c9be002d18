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
    bool json = false;    // --json: one JSON object per file, a line each
    bool noUndo = false;  // fix --no-undo
    bool keepSync = false;  // fix, check --keep-sync: keep audio and video in sync across invalid data
    // fix, check: the source of a header for a recording whose own is lost
    // (--reference GOOD.avi, --fps RATE, --audio pcm:RATE:CHANNELS:BITS).
    header::HeaderSource headerSource;
    std::string output;  // fix --output NEW.avi: FILE is left as it is
    std::vector<std::string> files;
    Status status;  // UsageError: a failure, what is wrong with the command line
};

[[nodiscard]] CliArguments parseArguments(const std::vector<std::string>& args);

[[nodiscard]] std::string usageText();

}  // namespace quorvel::cli
