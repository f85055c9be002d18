/*
 * Repairs one file and turns the end of it into an exit status, a tally entry and output for
 * people or as JSON. fixFile inspects the file, then chooses between a rebuild in place, a repair
 * into a copy, a new header and a refusal. A rebuild that ran, well or not, is gathered in a Run
 * and goes to reportRun; a file that got no run goes to notRun. The old length and video facts
 * have to be read before the rebuild, because a repair in place changes the header they come from.
 */
#include "cli/FixCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitStatus.h"
#include "cli/FileType.h"
#include "cli/JsonWriter.h"
#include "cli/KeepSyncReport.h"
#include "cli/LostHeaderFix.h"
#include "cli/ReportOutput.h"
#include "rebuild/state/LogLines.h"

namespace quorvel::cli {

namespace {

using rebuild::RebuildOutcome;

// Why the file could not be opened for writing: a read-only file or medium
// gets --output as its way out.
std::string cannotOpenText(const std::string& target) {
    // Write permission is there although the open failed, so the text names no cause and offers no
    // way out.
    if (::access(target.c_str(), W_OK) == 0) {
        return std::string(rebuild::kLineWriteProtect) + ": it cannot be opened for writing; it is left untouched";
    }
    // Taken at once, because the calls that build the text may change errno.
    const int err = errno;
    const std::string why = err == EROFS ? "it is on a read-only medium" : std::string("it is read-only (") +
                                                                              std::strerror(err) + ")";
    return std::string(rebuild::kLineWriteProtect) + ": " + why +
           "; it is left untouched; repair into a new file with --output NEW.avi, or make it writable";
}

// Where the temporary index was tried and why it could be made nowhere.
std::string cannotCreateTempText(const rebuild::RebuildReport& report) {
    // A message from the run itself is preferred. The fallback names the current folder, and the
    // error code form of current_path keeps a vanished folder from throwing.
    std::string why = report.tempStatus.message();
    if (why.empty()) {
        std::error_code ec;
        why = "cannot make the temporary index in the current folder " + std::filesystem::current_path(ec).string() +
              "; make it writable, or set TMPDIR to a writable folder";
    }
    return std::string(rebuild::kLineCannotCreateTemp) + ": " + why + "; the file is left untouched";
}

// Everything reportRun needs after the window is gone. The file and the target differ when the
// repair goes to a new file: messages name the one, while the facts after the repair are read from
// the other.
struct Run {
    std::string file;    // as given
    std::string target;  // the file repaired: FILE or NEW.avi
    RebuildOutcome outcome = RebuildOutcome::Fixed;
    rebuild::RebuildReport report;
    std::vector<std::string> log;
    bool headRebuilt = false;
    rebuild::VideoFacts before;
    std::string lengthBefore;  // the inspection's length text
};

// The JSON object of a file that did not get as far as a run.
JsonObject notRunJson(const std::string& file, const std::string& error, const char* cause, const char* outcome,
                      const char* fileType, const std::string& reason, const std::string& length) {
    // Keeps the members and the order of runJson, with null, zero or empty values where only a run
    // could fill them, so that a reader finds the same keys either way. Both lengths are the same
    // text because nothing was repaired. "unchanged" is false here, since it stands for a run that
    // ended well and had nothing to change.
    JsonObject o = fileObject("fix", file, error);
    o.add("cause", cause)
        .add("outcome", outcome)
        .add("unchanged", false)
        .add("result", file + ": not repaired: " + error)
        .add("fileType", fileType ? JsonValue(fileType) : JsonValue(nullptr))
        .add("reason", JsonValue::textOrNull(reason))
        .add("output", nullptr)
        .add("log", JsonValue::strings({}))
        .add("streams", JsonValue::array({}))
        .add("entries", 0)
        .add("invalid", invalidJson({}))
        .add("written", JsonObject("written").add("bytes", 0).add("regions", JsonValue::array({})))
        .add("tempFolder", nullptr)
        .add("undoFile", nullptr)
        .add("undoCommand", nullptr)
        .add("lengthBefore", length)
        .add("lengthAfter", length)
        .add("before", nullptr)
        .add("after", nullptr);
    return o;
}

JsonValue videoJson(const rebuild::VideoFacts& v) {
    // Null keeps an unknown length apart from a video of zero frames.
    if (!v.known) return nullptr;
    return JsonObject("video").add("frames", v.frames).add("length", rebuild::lengthText(v.seconds)).add("seconds", v.seconds);
}

const char* outcomeName(RebuildOutcome outcome) {
    switch (outcome) {
        case RebuildOutcome::Fixed: return "fixed";
        case RebuildOutcome::Stopped: return "stopped";
        case RebuildOutcome::UndoFailed: return "undo-failed";
        case RebuildOutcome::FileInUse: return "in-use";
        case RebuildOutcome::StillWritten: return "still-written";
        // The other failures share one name here; the "cause" member, filled from runFailure,
        // tells them apart.
        default: return "failed";
    }
}

JsonObject runJson(const Run& run, const rebuild::RepairFacts& facts, const RunFailure* failure) {
    const bool fixed = run.outcome == RebuildOutcome::Fixed;
    std::uint64_t written = 0;
    for (const auto& r : run.report.written) written += r.length;
    // Entries, bytes and regions are reported only for a successful run that changed something.
    // After a failed or stopped run they are zero and empty, even if the report lists extents.
    const bool wrote = fixed && !run.report.unchanged;
    JsonObject o = fileObject("fix", run.file, failure ? failure->error : std::string());
    o.add("cause", failure ? JsonValue(failure->cause) : JsonValue(nullptr))
        .add("outcome", outcomeName(run.outcome))
        .add("unchanged", fixed && run.report.unchanged)
        .add("result", rebuild::repairSummaryLine(facts))
        .add("fileType", nullptr)
        .add("reason", nullptr);
    if (run.target != run.file) {
        o.addName("output", run.target);
    } else {
        o.add("output", nullptr);
    }
    // The temporary folder "." is passed on as an empty name, so the current folder is not listed
    // as a place of its own. The length after the repair comes from a new inspection of the
    // target, so this object may be built only once the rebuild has ended.
    o.add("log", JsonValue::strings(run.log))
        .add("streams", streamsJson(run.report.streamTypes, run.report.streams))
        .add("entries", wrote ? rebuild::entriesWritten(run.report) : 0)
        .add("invalid", invalidJson(run.report.invalid))
        .add("written", JsonObject("written")
                            .add("bytes", wrote ? written : 0)
                            .add("regions", regionsJson(wrote ? run.report.written : std::vector<storage::WrittenExtent>{})))
        .addNameOrNull("tempFolder", run.report.tempFolder == "." ? std::string() : run.report.tempFolder)
        .addNameOrNull("undoFile", facts.undoKept ? run.report.undoFile : std::string())
        .add("undoCommand", JsonValue::textOrNull(facts.undoKept ? facts.undoCommand : std::string()))
        .add("lengthBefore", run.lengthBefore)
        .add("lengthAfter", inspect::inspectFile(run.target).lengthText)
        .add("before", videoJson(facts.before))
        .add("after", videoJson(facts.after));
    addKeepSync(o, run.report.syncStretches);
    return o;
}

// What a run came to: the result line or the error line, or the JSON object.
FileResult reportRun(Run run, const CliArguments& args) {
    rebuild::RepairFacts facts;
    facts.file = run.target;
    facts.outcome = run.outcome;
    facts.report = run.report;
    facts.headRebuilt = run.headRebuilt;
    facts.before = run.before;
    // Read again from the target, which by now holds the repaired header.
    facts.after = videoFactsOf(run.target);
    struct stat st {};
    // A name in the report does not prove that the undo file is still there, so the disk is asked.
    // lstat does not follow a link, so a link by that name counts even if it leads nowhere.
    facts.undoKept = !run.report.undoFile.empty() && ::lstat(run.report.undoFile.c_str(), &st) == 0;
    if (facts.undoKept) facts.undoCommand = undoCommandFor(run.target);
    std::optional<RunFailure> failure;
    if (run.outcome != RebuildOutcome::Fixed) {
        failure = runFailure(run.outcome, run.report, run.target);
        facts.failure = failure->error;
    }
    // In JSON mode a failure is told twice, in the object on stdout and as an error line on
    // stderr; a success appears only in the object.
    if (args.json) {
        std::fputs(runJson(run, facts, failure ? &*failure : nullptr).line().c_str(), stdout);
    }
    // Flushed before anything goes to stderr, so that the log comes ahead of the closing line when
    // both streams end up in the same place.
    std::fflush(stdout);
    // The result line goes with the other words for people on stderr: stdout
    // keeps the log as it always was, ending with its last log line.
    if (!args.json && !failure) {
        std::fprintf(stderr, "%s\n", rebuild::repairSummaryLine(facts).c_str());
        std::fflush(stderr);
    }
    if (failure) printError(run.file, failure->error + (facts.undoKept ? "; to undo: " + facts.undoCommand : ""));
    // A file that needed no change counts as healthy, not as repaired, though the status is 0 for
    // both.
    if (!failure) return {kExitOk, run.report.unchanged ? Tally::Healthy : Tally::Repaired};
    return {failure->status, failure->status == kExitInterrupted ? Tally::Interrupted : Tally::Failed};
}

// Reports a file for which no rebuild was run. The inspection result supplies the format and
// length texts, so nothing is read from the file again.
FileResult notRun(const std::string& file, const CliArguments& args, const std::string& error, const char* cause,
                  const char* outcome, const char* fileType, int status, const inspect::InspectionResult& r,
                  const std::string& reason = {}) {
    if (args.json) {
        std::fputs(notRunJson(file, error, cause, outcome, fileType, reason, r.lengthText).line().c_str(), stdout);
        std::fflush(stdout);
    } else if (status == kExitNotAvi || status == kExitMissing) {
        // The two inspection lines are printed only for a missing file or one that is not AVI
        // video; a lost header goes straight to the error line.
        std::fputs(("File Format: " + r.formatText + "\nVideo Length: " + r.lengthText + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    printError(file, error);
    if (status == kExitNotAvi) return {status, Tally::NotAvi};
    return {status, status == kExitNeedsRepair ? Tally::NeedsRepair : Tally::Failed};
}

// Moves the report and the log out of the result, so the caller must not use those two afterwards.
// The kind and the status are not touched.
Run runOf(const std::string& file, LostHeaderFixResult& lost, const rebuild::VideoFacts& before,
          const std::string& lengthBefore) {
    Run run;
    run.lengthBefore = lengthBefore;
    run.file = file;
    run.target = lost.target;
    run.outcome = lost.outcome;
    run.report = std::move(lost.report);
    run.log = std::move(lost.log);
    run.headRebuilt = lost.headRebuilt;
    run.before = before;
    return run;
}

}  // namespace

// Gives each unsuccessful outcome a cause for JSON, a text for people and an exit status. Several
// outcomes share a status, such as 5 for a file in use and for one still being written, and then
// only the cause separates them. Fixed has no case of its own and would come out as a failed
// write, so callers test for it first.
RunFailure runFailure(RebuildOutcome outcome, const rebuild::RebuildReport& report, const std::string& target) {
    switch (outcome) {
        case RebuildOutcome::FileInUse: return {"in-use", rebuild::kLineFileInUse, kExitInUse};
        case RebuildOutcome::StillWritten:
            return {"still-written", rebuild::failureAdvice(outcome, report), kExitInUse};
        // The reason is looked up now, not when the open failed, so it describes the target's
        // permissions at the time of the report.
        case RebuildOutcome::CannotOpenFile: return {"read-only", cannotOpenText(target), kExitCannotWrite};
        case RebuildOutcome::CannotCreateTemp: return {"no-temp", cannotCreateTempText(report), kExitCannotWrite};
        case RebuildOutcome::InvalidFormat:
        case RebuildOutcome::NoMoviList:
        case RebuildOutcome::LeftAsItIs:
            return {"cannot-repair", rebuild::failureAdvice(outcome, report), kExitCannotRepair};
        case RebuildOutcome::Stopped: return {"interrupted", rebuild::failureAdvice(outcome, report), kExitInterrupted};
        case RebuildOutcome::UndoFailed:
            return {"undo-failed", "the repair did not start: " + rebuild::failureAdvice(outcome, report),
                    kExitCannotWrite};
        default: break;
    }
    const std::string advice = rebuild::failureAdvice(outcome, report);
    // The advice may be empty; the fallback then points to the log, so the error line is never
    // blank.
    return {"write-failed", advice.empty() ? "the repair ended without \"Fixed OK\"; the log above says why" : advice,
            kExitCannotWrite};
}

FileResult fixFile(const std::string& file, const CliArguments& args, const ConsoleOutput& console) {
    const inspect::InspectionResult r = inspect::inspectFile(file);
    if (r.outcome == inspect::InspectionOutcome::CannotOpen) {
        const OpenFailure f = openFailure(r);
        return notRun(file, args, f.error, f.cause, "not-avi-video", nullptr, f.status, r);
    }
    // Has to come before any repair, or the frames and length "before" would already be the
    // corrected ones.
    const rebuild::VideoFacts before = videoFactsOf(file);
    // A rebuild in place is left for a file whose video header was found and that has no --output.
    // With --output a sound header leads to fixIntoCopy, and a lost one to fixLostHeader in either
    // case.
    if (!r.videoHeaderFound() || !args.output.empty()) {
        LostHeaderFixResult lost =
            r.videoHeaderFound() ? fixIntoCopy(file, args, console) : fixLostHeader(file, args, console);
        // Ran does not mean repaired: the outcome travels in the Run, and reportRun sorts success
        // from failure.
        if (lost.kind == LostHeaderFix::Ran) return reportRun(runOf(file, lost, before, r.lengthText), args);
        if (lost.kind == LostHeaderFix::Refused) {
            if (r.videoHeaderFound()) {
                return notRun(file, args, lost.status.message() + "; nothing is left at " + args.output, "write-failed",
                              "failed", nullptr, kExitCannotWrite, r);
            }
            // The bare reason is also passed on its own, so that JSON has it in "reason" without
            // the words in front.
            const std::string why = "the header is lost and is not rebuilt: " + lost.status.message();
            return notRun(file, args, why, "header-not-rebuilt", "not-rebuilt", nullptr, kExitNeedsRepair, r,
                          lost.status.message());
        }
        // Neither run nor refused: the file is not taken for a damaged recording, and its first
        // bytes are used to say what it is instead.
        return notRun(file, args, notAviText(file, r), "not-avi", "not-avi-video", fileTypeOf(file).name, kExitNotAvi,
                      r);
    }
    Run run;
    run.file = run.target = file;
    run.before = before;
    run.lengthBefore = r.lengthText;
    rebuild::RebuildOptions options;
    options.keepUndo = !args.noUndo;
    options.keepSync = args.keepSync;
    {
        // The window lives only in this block. Its destructor tells a pending run of repeats and
        // erases the bar, which has to happen before reportRun prints. The lines are copied out
        // while it still exists, and they hold each log line, even those collapsed on the
        // terminal.
        ConsoleWindow window(file, console);
        run.outcome = rebuild::runRebuild(window, options, &run.report);
        run.log = window.lines();
    }
    return reportRun(std::move(run), args);
}

}  // namespace quorvel::cli
