// quorvel-cli: the inspection and the repair for scripts and batch work.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/CliArguments.h"
#include "cli/ConsoleWindow.h"
#include "cli/InspectOutput.h"
#include "inspect/Inspection.h"
#include "rebuild/RebuildOperation.h"

using namespace quorvel;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotVideo = 3;
constexpr int kExitInterrupted = 130;

void reportOpenError(const std::string& file, const inspect::InspectionResult& r) {
    if (r.outcome == inspect::InspectionOutcome::CannotOpen) {
        std::fprintf(stderr, "quorvel-cli: %s: cannot open: %s\n", file.c_str(), std::strerror(r.openError));
    }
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
        reportOpenError(file, r);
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

int runFix(const cli::CliArguments& args) {
    cli::installStopSignals();
    int status = kExitOk;
    const bool many = args.files.size() > 1;
    std::FILE* bar = ::isatty(STDERR_FILENO) ? stderr : nullptr;
    for (const std::string& file : args.files) {
        if (cli::stopSignalled()) {
            status = std::max(status, kExitInterrupted);
            break;
        }
        if (many) std::printf("==> %s <==\n", file.c_str());
        std::fflush(stdout);
        const inspect::InspectionResult r = inspect::inspectFile(file);
        if (!r.videoFound()) {
            std::fputs(cli::inspectionLines(r).c_str(), stdout);
            std::fflush(stdout);
            reportOpenError(file, r);
            status = std::max(status, kExitNotVideo);
            continue;
        }
        int fileStatus;
        {
            cli::ConsoleWindow window(file, r.videoScale, r.videoRate, stdout, bar);
            fileStatus = exitStatusOf(rebuild::runRebuild(window));
        }
        status = std::max(status, fileStatus);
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
            std::printf("quorvel-cli %s\n", cli::kVersion);
            return kExitOk;
        case cli::Command::Inspect:
            return runInspect(args);
        case cli::Command::Fix:
            return runFix(args);
        case cli::Command::UsageError:
            break;
    }
    std::fprintf(stderr, "quorvel-cli: %s\n%s", args.error.c_str(), cli::usageText().c_str());
    return kExitUsage;
}
