#include "cli/LostHeaderFix.h"

#include <cstdio>

#include "storage/FileOpen.h"
#include "cli/ConsoleWindow.h"
#include "header/LostHeaderReport.h"
#include "inspect/Inspection.h"

namespace quorvel::cli {

namespace {

LostHeaderFixResult runRepair(const std::string& target, const CliArguments& args, rebuild::RebuildOptions options, std::FILE* bar) {
    LostHeaderFixResult out;
    out.kind = LostHeaderFix::Ran;
    out.target = target;
    ConsoleWindow window(target, args.json ? nullptr : stdout, bar);
    out.outcome = rebuild::runRebuild(window, options, &out.summary.report);
    out.summary.log = window.lines();
    if (out.outcome == rebuild::RebuildOutcome::UndoFailed) {
        std::fprintf(stderr, "quorvel-cli: %s: the repair did not start: %s\n", target.c_str(),
                     out.summary.report.undoStatus.message().c_str());
    }
    return out;
}

LostHeaderFixResult refuse(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "quorvel-cli: %s: the header is lost and is not rebuilt: %s\n", file.c_str(), why.c_str());
    return {LostHeaderFix::Refused, rebuild::RebuildOutcome::Fixed, {}, file, Status::failure(why)};
}

void say(const CliArguments& args, const std::string& line) {
    if (args.json) return;
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

LostHeaderFixResult fixLostHeader(const std::string& file, const CliArguments& args, std::FILE* bar) {
    storage::OpenResult opened = storage::openRegularFile(file, storage::OpenMode::ReadOnly);
    if (!opened.stream) return {};
    const header::HeadPlan plan = header::planHead(*opened.stream, args.headerSource, header::SurveyDepth::ForRepair);
    if (plan.outcome == header::HeadPlanOutcome::NotLost) return {};
    const std::string source = args.headerSource.referencePath.empty()
                                   ? std::string("from the data")
                                   : "from the reference " + args.headerSource.referencePath;
    if (plan.outcome == header::HeadPlanOutcome::CannotBuild) return refuse(file, header::lostHeaderRepairText(plan));
    if (!args.output.empty()) {
        const Status copied = header::writeWithNewHead(*opened.stream, plan, args.output);
        if (!copied.ok()) return refuse(file, copied.message());
        opened.stream.reset();
        say(args, "Header lost: rebuilding it " + source + " into " + args.output + "\n");
        rebuild::RebuildOptions options;
        options.keepUndo = false;  // a new file: FILE itself is untouched
        return runRepair(args.output, args, options, bar);
    }
    if (plan.outcome == header::HeadPlanOutcome::NoRoom) return refuse(file, header::lostHeaderRepairText(plan));
    opened.stream.reset();
    say(args, "Header lost: rebuilding it " + source + "\n");
    rebuild::RebuildOptions options;
    options.keepUndo = !args.noUndo;
    options.newHead = plan.head;
    return runRepair(file, args, options, bar);
}

LostHeaderFixResult fixIntoCopy(const std::string& file, const CliArguments& args, std::FILE* bar) {
    storage::OpenResult opened = storage::openRegularFile(file, storage::OpenMode::ReadOnly);
    if (!opened.stream) return refuse(file, "cannot open it");
    Status copied = header::writeHeadAndTail(*opened.stream, {}, 0, args.output);
    if (!copied.ok()) {
        std::fprintf(stderr, "quorvel-cli: %s: %s\n", file.c_str(), copied.message().c_str());
        return {LostHeaderFix::Refused, rebuild::RebuildOutcome::Fixed, {}, file, std::move(copied)};
    }
    opened.stream.reset();
    rebuild::RebuildOptions options;
    options.keepUndo = false;
    return runRepair(args.output, args, options, bar);
}

}  // namespace quorvel::cli
