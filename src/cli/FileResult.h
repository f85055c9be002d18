#pragma once
// What one file of a command came to: its exit status and its place in the
// batch's tally; and the texts every command shares for a file it cannot take.

#include <string>

#include "inspect/Inspection.h"
#include "rebuild/run/RepairSummary.h"

namespace quorvel::cli {

enum class Tally : char {
    Healthy = 'h',
    Repaired = 'r',
    NeedsRepair = 'n',
    Failed = 'f',
    NotAvi = 'a',
    Restored = 'u',
    NoUndo = 'o',
    Interrupted = 'i',
};

struct FileResult {
    int status = 0;
    Tally tally = Tally::Failed;
};

// Prints "quorvel-cli: FILE: error" on stderr.
void printError(const std::string& file, const std::string& error);

// Why a file the inspection could not open was not taken, the next step
// included; its cause and exit status.
struct OpenFailure {
    std::string error;
    const char* cause;  // "missing" or "not-avi"
    int status;
};
[[nodiscard]] OpenFailure openFailure(const inspect::InspectionResult& r);

// "NAME is not an AVI file with video (it is a PNG picture); it is left untouched".
[[nodiscard]] std::string notAviText(const std::string& file, const inspect::InspectionResult& r);

// The first video stream's header of the file at path.
[[nodiscard]] rebuild::VideoFacts videoFactsOf(const std::string& path);

// "quorvel-cli undo 'NAME'": the file's name quoted for a POSIX shell.
[[nodiscard]] std::string undoCommandFor(const std::string& file);

}  // namespace quorvel::cli
