/*
 * Checks one file and prints a verdict, as text or as JSON. The file is first inspected for a
 * video header; without one it is tried as a recording with a lost header and otherwise reported
 * as no AVI file with video. With one, the rebuild check runs under an optional progress bar, and
 * its verdict decides the output, the exit status and the tally. A check that fails or is stopped
 * prints an error line as well.
 */
#include "cli/CheckCommand.h"

#include <cstdio>

#include "storage/FileOpen.h"
#include "cli/ConsoleWindow.h"
#include "cli/ExitStatus.h"
#include "cli/FileType.h"
#include "cli/FixCommand.h"
#include "cli/InspectOutput.h"
#include "cli/LostHeaderJson.h"
#include "cli/ProgressBar.h"
#include "cli/ReportOutput.h"
#include "header/LostHeaderReport.h"
#include "rebuild/state/LogLines.h"

namespace quorvel::cli {

namespace {

using rebuild::CheckVerdict;

void put(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// A recording whose header is lost; false when the file is none.
bool checkLostHeader(const std::string& file, const CliArguments& args) {
    storage::OpenResult opened = storage::openRegularFile(file, storage::OpenMode::ReadOnly);
    // A file that cannot be opened is left to notVideo, which reports why.
    if (!opened.stream) return false;
    const header::HeadPlan plan = header::planHead(*opened.stream, args.headerSource);
    if (plan.outcome == header::HeadPlanOutcome::NotLost) return false;
    put(args.json ? lostHeaderJson(file, plan) : header::lostHeaderLines(plan));
    return true;
}

FileResult notVideo(const std::string& file, const CliArguments& args, const inspect::InspectionResult& r) {
    std::string error = notAviText(file, r);
    const char* cause = "not-avi";
    int status = kExitNotAvi;
    const char* type = fileTypeOf(file).name;
    // A file that could not be opened takes the open failure's cause, text and status in place of
    // the not-AVI ones, and its type becomes null in the JSON. The changed status is also what
    // makes its tally Failed below.
    if (r.outcome == inspect::InspectionOutcome::CannotOpen) {
        const OpenFailure f = openFailure(r);
        error = f.error;
        cause = f.cause;
        status = f.status;
        type = nullptr;
    }
    if (args.json) {
        JsonObject o = fileObject("check", file, error);
        o.add("cause", cause)
            .add("verdict", "not-avi-video")
            .add("result", "Verdict: not an AVI file with video")
            .add("fileType", type ? JsonValue(type) : JsonValue(nullptr));
        put(o.line());
    } else {
        put(inspectionLines(r) + "Verdict: not an AVI file with video\n");
    }
    printError(file, error);
    return {status, status == kExitNotAvi ? Tally::NotAvi : Tally::Failed};
}

// The cause, the error and the exit status of a check that found no verdict on the data.
RunFailure checkFailure(const rebuild::CheckReport& report, const std::string& file) {
    // The cause is told from the status text by comparing it with the log line constants. A line
    // that equals none of them falls through to the general cannot-repair at the end, with the
    // line itself as the error.
    const std::string& line = report.status.message();
    if (line == rebuild::kLineFileInUse) return runFailure(rebuild::RebuildOutcome::FileInUse, {}, file);
    if (line == rebuild::kLineWriteProtect) {
        return {"read-only", "cannot open it for reading; it is left untouched", kExitCannotWrite};
    }
    if (line == rebuild::kLineCannotCreateTemp || line == rebuild::kLineCannotWriteTemp) {
        return {"no-temp", line + ": no room for the check's unnamed temporary index in $TMPDIR; free space there",
                kExitCannotWrite};
    }
    if (line == rebuild::kLineInvalidFormat) return runFailure(rebuild::RebuildOutcome::InvalidFormat, {}, file);
    if (line == rebuild::kLineNoMoviList) return runFailure(rebuild::RebuildOutcome::NoMoviList, {}, file);
    return {"cannot-repair", line, kExitCannotRepair};
}

}  // namespace

FileResult checkFile(const std::string& file, const CliArguments& args, std::FILE* bar) {
    const inspect::InspectionResult r = inspect::inspectFile(file);
    // A recording with a lost header also shows no video header, so this test must come before
    // notVideo, which would report it as no AVI file.
    if (!r.videoHeaderFound() && checkLostHeader(file, args)) return {kExitNeedsRepair, Tally::NeedsRepair};
    if (!r.videoHeaderFound()) return notVideo(file, args, r);
    rebuild::CheckReport report;
    {
        // The scope ends the bar's life before the verdict is printed. Without a bar the file size
        // is not looked up.
        ProgressBar progress(bar, bar ? fileSizeOf(file) : 0);
        report = rebuild::checkFile(
            file, [] { return stopSignalled(); }, [&](std::int32_t p) { progress.show(p); }, true, args.keepSync);
    }
    std::optional<RunFailure> failure;
    if (report.verdict == CheckVerdict::CannotRepair) failure = checkFailure(report, file);
    if (report.verdict == CheckVerdict::Stopped) failure = runFailure(rebuild::RebuildOutcome::Stopped, {}, file);
    const std::string error = failure ? failure->error : std::string();
    put(args.json ? checkJson(file, report, error, failure ? failure->cause : nullptr).line() : checkLines(report));
    if (failure) printError(file, failure->error);
    switch (report.verdict) {
        case CheckVerdict::Healthy: return {kExitOk, Tally::Healthy};
        case CheckVerdict::NeedsRepair: return {kExitNeedsRepair, Tally::NeedsRepair};
        case CheckVerdict::Stopped: return {kExitInterrupted, Tally::Interrupted};
        case CheckVerdict::CannotRepair: break;
    }
    // Reached from CannotRepair, for which failure was set above; the other verdicts have
    // returned.
    return {failure->status, Tally::Failed};
}

}  // namespace quorvel::cli
