/*
 * Runs undo and inspect for one file, prints the result as text or JSON and returns an exit status
 * with a tally entry. For undo, undoEnd() first maps the restore outcome to cause, status and
 * tally, and undoFile() then reports from that.
 */
#include "cli/UndoCommand.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "cli/ExitStatus.h"
#include "cli/FileType.h"
#include "cli/InspectOutput.h"
#include "cli/JsonWriter.h"
#include "cli/ReportOutput.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoRestore.h"

namespace quorvel::cli {

namespace {

struct UndoEnd {
    const char* cause;
    int status;
    Tally tally;
};

UndoEnd undoEnd(const std::string& file, const rebuild::RestoreResult& r) {
    struct stat st {};
    switch (r.outcome) {
        case rebuild::RestoreOutcome::Restored: return {nullptr, kExitOk, Tally::Restored};
        case rebuild::RestoreOutcome::NoUndoFile:
            // lstat() looks at the link itself, so a symbolic link whose target is gone is not
            // reported as missing. Errors other than ENOENT fall through to "no-undo-file".
            if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return {"missing", kExitMissing, Tally::Failed};
            return {"no-undo-file", kExitNeedsRepair, Tally::NoUndo};
        case rebuild::RestoreOutcome::Refused:
            // Refused covers two cases that only the message tells apart, so the restore has to
            // keep using this same constant for a file in use.
            if (r.status.message() == rebuild::kLineFileInUse) return {"in-use", kExitInUse, Tally::Failed};
            return {"refused", kExitCannotWrite, Tally::Failed};
        case rebuild::RestoreOutcome::Failed: return {"write-failed", kExitCannotWrite, Tally::Failed};
    }
    return {"write-failed", kExitCannotWrite, Tally::Failed};
}

}  // namespace

FileResult undoFile(const std::string& file, const CliArguments& args, bool inFolder) {
    const rebuild::RestoreResult r = rebuild::restoreFromUndo(file);
    const UndoEnd end = undoEnd(file, r);
    const bool restored = r.outcome == rebuild::RestoreOutcome::Restored;
    const std::string error = restored ? std::string() : r.status.message();
    if (args.json) {
        JsonObject o = fileObject("undo", file, error);
        o.add("cause", end.cause ? JsonValue(end.cause) : JsonValue(nullptr))
            .add("outcome", restoreOutcomeName(r.outcome))
            .add("result", restored ? r.status.message() : file + ": not restored: " + error);
        std::fputs(o.line().c_str(), stdout);
    } else if (restored) {
        std::printf("%s\n", r.status.message().c_str());
    }
    // Flushed before the error is printed, so the two come out in order when they share a
    // terminal.
    std::fflush(stdout);
    // In a folder run a file without an undo file is expected, so no error is printed for it; the
    // JSON object and the tally still record it.
    if (!restored && !(inFolder && end.tally == Tally::NoUndo)) printError(file, error);
    return {end.status, end.tally};
}

FileResult inspectOneFile(const std::string& file, const CliArguments& args) {
    const inspect::InspectionResult r = inspect::inspectFile(file);
    std::fputs((args.json ? inspectionJson(file, r) : inspectionLines(r)).c_str(), stdout);
    std::fflush(stdout);
    const std::string error = openErrorText(r);
    if (!error.empty()) printError(file, error);
    // Both the exit status and the tally depend only on whether video was found.
    return {r.videoFound() ? kExitOk : kExitNeedsRepair, r.videoFound() ? Tally::Healthy : Tally::NotAvi};
}

}  // namespace quorvel::cli
