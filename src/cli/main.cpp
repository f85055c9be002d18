// quorvel-cli: the inspection and the repair for scripts and batch work.

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/Version.h"
#include "cli/Batch.h"
#include "cli/CheckCommand.h"
#include "cli/CliArguments.h"
#include "cli/ExitStatus.h"
#include "cli/FixCommand.h"
#include "cli/UndoCommand.h"

using namespace quorvel;

namespace {

// Each file's inspection; files are taken as named, folders included.
int runInspect(const cli::CliArguments& args) {
    int status = cli::kExitOk;
    const bool many = args.files.size() > 1;
    for (const std::string& file : args.files) {
        if (many && !args.json) std::printf("==> %s <==\n", file.c_str());
        const cli::FileResult r = cli::inspectOneFile(file, args);
        if (r.status != cli::kExitOk) status = cli::kExitNeedsRepair;
    }
    return status;
}

// The terminal a progress bar goes to: stdout when it is one, never with --json.
std::FILE* barTerminal(const cli::CliArguments& args) {
    return !args.json && !args.batchChild && ::isatty(STDOUT_FILENO) ? stdout : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    const cli::CliArguments args = cli::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    std::FILE* bar = barTerminal(args);
    const cli::ConsoleOutput console{args.json ? nullptr : stdout, bar, args.everyLogLine};
    switch (args.command) {
        case cli::Command::Help:
            std::fputs(cli::helpText(args.helpTopic).c_str(), stdout);
            return cli::kExitOk;
        case cli::Command::Version:
            std::printf("quorvel-cli %s\n", kProgramVersion);
            return cli::kExitOk;
        case cli::Command::Inspect:
            return runInspect(args);
        case cli::Command::Fix:
            return cli::runBatch(args, [&](const std::string& file, bool) { return cli::fixFile(file, args, console); });
        case cli::Command::Check:
            return cli::runBatch(args, [&](const std::string& file, bool) { return cli::checkFile(file, args, bar); });
        case cli::Command::Undo:
            return cli::runBatch(args, [&](const std::string& file, bool inFolder) { return cli::undoFile(file, args, inFolder); });
        case cli::Command::UsageError:
            break;
    }
    std::fprintf(stderr, "quorvel-cli: %s\nTry 'quorvel-cli --help' for more information.\n",
                 args.status.message().c_str());
    return cli::kExitUsage;
}
