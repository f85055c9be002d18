/*
 * Repairs AVI files whose header must be rebuilt, in place or in a new file, and runs the ordinary
 * repair on a copy for --output. Both entry points open the source read-only, write the new file
 * if one is wanted, release the source and then hand over to runRepair(). A result of kind NotLost
 * tells the caller to go on with its usual path.
 */
#include "cli/LostHeaderFix.h"

#include <cstdio>
#include <unistd.h>

#include "storage/FileOpen.h"
#include "header/LostHeaderReport.h"

namespace quorvel::cli {

namespace {

// The repair of `target`; a new file made for --output goes again when the repair fails.
LostHeaderFixResult runRepair(const std::string& target, const ConsoleOutput& console, rebuild::RebuildOptions options,
                              bool madeTarget) {
    LostHeaderFixResult out;
    out.kind = LostHeaderFix::Ran;
    out.target = target;
    // Either a new head is laid in place or the target was just written with one; fixIntoCopy()
    // sets this back to false because its copy keeps the head it had.
    out.headRebuilt = !options.newHead.empty() || madeTarget;
    {
        ConsoleWindow window(target, console);
        out.outcome = rebuild::runRebuild(window, options, &out.report);
        out.log = window.lines();
    }
    if (madeTarget && out.outcome != rebuild::RebuildOutcome::Fixed) ::unlink(target.c_str());
    return out;
}

LostHeaderFixResult refuse(const std::string& file, const std::string& why) {
    LostHeaderFixResult out;
    out.kind = LostHeaderFix::Refused;
    out.target = file;
    out.status = Status::failure(why);
    return out;
}

void say(const ConsoleOutput& console, const std::string& line) {
    if (!console.log) return;
    std::fputs(line.c_str(), console.log);
    std::fflush(console.log);
}

}  // namespace

LostHeaderFixResult fixLostHeader(const std::string& file, const CliArguments& args, const ConsoleOutput& console) {
    storage::OpenResult opened = storage::openRegularFile(file, storage::OpenMode::ReadOnly);
    // A file that cannot be opened also counts as NotLost here, whereas fixIntoCopy() refuses it.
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
        say(console, "Header lost: rebuilding it " + source + " into " + args.output + "\n");
        rebuild::RebuildOptions options;
        options.keepUndo = false;  // a new file: FILE itself is untouched
        return runRepair(args.output, console, options, true);
    }
    // Checked after the --output branch, so a lack of room refuses only the repair in place; a new
    // file goes ahead with the same plan.
    if (plan.outcome == header::HeadPlanOutcome::NoRoom) return refuse(file, header::lostHeaderRepairText(plan));
    // The read stream is let go before the repair starts on the same file.
    opened.stream.reset();
    say(console, "Header lost: rebuilding it " + source + "\n");
    rebuild::RebuildOptions options;
    options.keepUndo = !args.noUndo;
    options.newHead = plan.head;
    return runRepair(file, console, options, false);
}

LostHeaderFixResult fixIntoCopy(const std::string& file, const CliArguments& args, const ConsoleOutput& console) {
    storage::OpenResult opened = storage::openRegularFile(file, storage::OpenMode::ReadOnly);
    if (!opened.stream) return refuse(file, "cannot open it");
    const Status copied = header::writeHeadAndTail(*opened.stream, {}, 0, args.output);
    if (!copied.ok()) return refuse(file, copied.message());
    opened.stream.reset();
    rebuild::RebuildOptions options;
    options.keepUndo = false;
    LostHeaderFixResult out = runRepair(args.output, console, options, true);
    out.headRebuilt = false;
    return out;
}

}  // namespace quorvel::cli
