// quorvel-cli: the inspection and the repair for scripts and batch work.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Version.h"
#include "cli/CliArguments.h"
#include "cli/ConsoleWindow.h"
#include "cli/InspectOutput.h"
#include "cli/Json.h"
#include "cli/LostHeaderFix.h"
#include "cli/LostHeaderJson.h"
#include "header/LostHeaderReport.h"
#include "header/HeadPlan.h"
#include "storage/FileOpen.h"
#include "cli/ReportOutput.h"
#include "inspect/Inspection.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/check/RepairCheck.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoFile.h"

using namespace quorvel;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotVideo = 3;
constexpr int kExitInterrupted = 130;

// The line on stderr for what went wrong with one file; the JSON object's "error" says the same.
void reportError(const std::string& file, const std::string& error) {
    if (!error.empty()) std::fprintf(stderr, "quorvel-cli: %s: %s\n", file.c_str(), error.c_str());
}

int runInspect(const cli::CliArguments& args) {
    int status = kExitOk;
    const bool many = args.files.size() > 1;
    for (const std::string& file : args.files) {
        const inspect::InspectionResult r = inspect::inspectFile(file);
        if (args.json) {
            std::fputs(cli::inspectionJson(file, r).c_str(), stdout);
        } else {
            if (many) std::printf("==> %s <==\n", file.c_str());
            std::fputs(cli::inspectionLines(r).c_str(), stdout);
        }
        std::fflush(stdout);
        reportError(file, cli::openErrorText(r));
        if (!r.videoFound()) status = kExitFailed;
    }
    return status;
}

int exitStatusOf(rebuild::RebuildOutcome outcome) {
    switch (outcome) {
        case rebuild::RebuildOutcome::Fixed: return kExitOk;
        case rebuild::RebuildOutcome::Stopped: return kExitInterrupted;
        default: return kExitFailed;
    }
}

const char* outcomeName(rebuild::RebuildOutcome outcome) {
    switch (outcome) {
        case rebuild::RebuildOutcome::Fixed: return "fixed";
        case rebuild::RebuildOutcome::Stopped: return "stopped";
        case rebuild::RebuildOutcome::UndoFailed: return "undo-failed";
        case rebuild::RebuildOutcome::FileInUse: return "in-use";
        default: return "failed";
    }
}

void printFixJson(const std::string& file, rebuild::RebuildOutcome outcome, cli::FixSummary& summary,
                  const std::string& lengthBefore) {
    struct stat st {};
    if (!summary.report.undoFile.empty() && ::lstat(summary.report.undoFile.c_str(), &st) != 0) {
        summary.report.undoFile.clear();  // a failed commit that changed nothing keeps none
    }
    summary.outcome = outcomeName(outcome);
    summary.lengthBefore = lengthBefore;
    summary.lengthAfter = inspect::inspectFile(file).lengthText;
    std::fputs(cli::fixJson(file, summary).c_str(), stdout);
    std::fflush(stdout);
}

// A repair of a recording whose header is lost, or one into --output.
int lostHeaderStatus(const cli::CliArguments& args, cli::LostHeaderFixResult& r, const std::string& lengthBefore) {
    if (r.kind == cli::LostHeaderFix::Refused) {
        if (args.json) {
            const std::string line = "{" + cli::jsonName("file", r.target) + ",\"outcome\":\"not-rebuilt\",\"reason\":" +
                                     cli::jsonString(r.status.message()) + "," +
                                     cli::jsonError(r.status.message()) + "}\n";
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
        return kExitFailed;
    }
    if (args.json) printFixJson(r.target, r.outcome, r.summary, lengthBefore);
    return exitStatusOf(r.outcome);
}

int runFix(const cli::CliArguments& args) {
    cli::installStopSignals();
    int status = kExitOk;
    const bool many = args.files.size() > 1 && !args.json;
    std::FILE* bar = ::isatty(STDERR_FILENO) ? stderr : nullptr;
    for (const std::string& file : args.files) {
        if (cli::stopSignalled()) {
            status = std::max(status, kExitInterrupted);
            break;
        }
        if (many) std::printf("==> %s <==\n", file.c_str());
        std::fflush(stdout);
        const inspect::InspectionResult r = inspect::inspectFile(file);
        if (!r.videoFound() && r.outcome != inspect::InspectionOutcome::CannotOpen) {
            cli::LostHeaderFixResult lost = cli::fixLostHeader(file, args, bar);
            if (lost.kind != cli::LostHeaderFix::NotLost) {
                status = std::max(status, lostHeaderStatus(args, lost, r.lengthText));
                continue;
            }
        } else if (r.videoFound() && !args.output.empty()) {
            cli::LostHeaderFixResult copy = cli::fixIntoCopy(file, args, bar);
            status = std::max(status, lostHeaderStatus(args, copy, r.lengthText));
            continue;
        }
        if (!r.videoFound()) {
            if (args.json) {
                cli::FixSummary summary;
                summary.outcome = "not-avi-video";
                summary.lengthBefore = summary.lengthAfter = r.lengthText;
                summary.status = Status::failure(cli::openErrorText(r));
                std::fputs(cli::fixJson(file, summary).c_str(), stdout);
            } else {
                std::fputs(cli::inspectionLines(r).c_str(), stdout);
            }
            std::fflush(stdout);
            reportError(file, cli::openErrorText(r));
            status = std::max(status, kExitNotVideo);
            continue;
        }
        rebuild::RebuildOptions options;
        options.keepUndo = !args.noUndo;
        options.keepSync = args.keepSync;
        cli::FixSummary summary;
        rebuild::RebuildOutcome outcome;
        {
            cli::ConsoleWindow window(file, args.json ? nullptr : stdout, bar);
            outcome = rebuild::runRebuild(window, options, &summary.report);
            summary.log = window.lines();
        }
        if (outcome == rebuild::RebuildOutcome::UndoFailed) {
            summary.status = Status::failure("the repair did not start: " + summary.report.undoStatus.message());
        } else if (outcome == rebuild::RebuildOutcome::FileInUse) {
            summary.status = Status::failure(rebuild::kLineFileInUse);
        }
        reportError(file, summary.status.message());
        if (args.json) printFixJson(file, outcome, summary, r.lengthText);
        status = std::max(status, exitStatusOf(outcome));
    }
    return status;
}

int checkStatusOf(rebuild::CheckVerdict verdict) {
    switch (verdict) {
        case rebuild::CheckVerdict::Healthy: return kExitOk;
        case rebuild::CheckVerdict::NeedsRepair: return kExitFailed;
        case rebuild::CheckVerdict::CannotRepair: return kExitNotVideo;
        case rebuild::CheckVerdict::Stopped: return kExitInterrupted;
    }
    return kExitFailed;
}

// check of a recording whose header is lost; false when the file is none.
bool checkLostHeader(const std::string& file, const cli::CliArguments& args) {
    storage::OpenResult opened = storage::openRegularFile(file, storage::OpenMode::ReadOnly);
    if (!opened.stream) return false;
    const header::HeadPlan plan = header::planHead(*opened.stream, args.headerSource);
    if (plan.outcome == header::HeadPlanOutcome::NotLost) return false;
    std::fputs((args.json ? cli::lostHeaderJson(file, plan) : header::lostHeaderLines(plan)).c_str(), stdout);
    std::fflush(stdout);
    return true;
}

int runCheck(const cli::CliArguments& args) {
    cli::installStopSignals();
    int status = kExitOk;
    const bool many = args.files.size() > 1 && !args.json;
    for (const std::string& file : args.files) {
        if (cli::stopSignalled()) {
            status = std::max(status, kExitInterrupted);
            break;
        }
        if (many) std::printf("==> %s <==\n", file.c_str());
        const inspect::InspectionResult r = inspect::inspectFile(file);
        if (!r.videoFound() && checkLostHeader(file, args)) {
            status = std::max(status, kExitFailed);
            continue;
        }
        if (!r.videoFound()) {
            if (args.json) {
                std::fputs(cli::notVideoCheckJson(file, cli::openErrorText(r)).c_str(), stdout);
            } else {
                std::fputs(cli::inspectionLines(r).c_str(), stdout);
                std::fputs("Verdict: not an AVI file with video\n", stdout);
            }
            std::fflush(stdout);
            reportError(file, cli::openErrorText(r));
            status = std::max(status, kExitNotVideo);
            continue;
        }
        const rebuild::CheckReport report = rebuild::checkFile(file, [] { return cli::stopSignalled(); }, args.keepSync);
        // Another run holds the file: no finding about it, but something to try again.
        const std::string& reason = report.status.message();
        const std::string error = reason == rebuild::kLineFileInUse ? reason : std::string();
        std::fputs((args.json ? cli::checkJson(file, report, error) : cli::checkLines(report)).c_str(), stdout);
        std::fflush(stdout);
        reportError(file, error);
        status = std::max(status, checkStatusOf(report.verdict));
    }
    return status;
}

int runUndo(const cli::CliArguments& args) {
    int status = kExitOk;
    for (const std::string& file : args.files) {
        const rebuild::RestoreResult r = rebuild::restoreFromUndo(file);
        const bool restored = r.outcome == rebuild::RestoreOutcome::Restored;
        if (args.json) {
            std::fputs(cli::undoJson(file, r).c_str(), stdout);
        } else if (restored) {
            std::printf("%s\n", r.status.message().c_str());
        }
        std::fflush(stdout);
        if (!restored) {
            reportError(file, r.status.message());
            status = std::max(status, kExitFailed);
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    const cli::CliArguments args = cli::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (args.command) {
        case cli::Command::Help:
            std::fputs(cli::usageText().c_str(), stdout);
            return kExitOk;
        case cli::Command::Version:
            std::printf("quorvel-cli %s\n", kProgramVersion);
            return kExitOk;
        case cli::Command::Inspect:
            return runInspect(args);
        case cli::Command::Fix:
            return runFix(args);
        case cli::Command::Check:
            return runCheck(args);
        case cli::Command::Undo:
            return runUndo(args);
        case cli::Command::UsageError:
            break;
    }
    std::fprintf(stderr, "quorvel-cli: %s\n%s", args.status.message().c_str(), cli::usageText().c_str());
    return kExitUsage;
}
