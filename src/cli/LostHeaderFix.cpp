#include "cli/LostHeaderFix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "avi/FileOpen.h"
#include "cli/ConsoleWindow.h"
#include "header/LostHeaderReport.h"
#include "header/RoomInsert.h"
#include "rebuild/undo/UndoFile.h"
#include "inspect/Inspection.h"

namespace quorvel::cli {

namespace {

LostHeaderFixResult runRepair(const std::string& target, const CliArguments& args, header::Rational rate,
                              rebuild::RebuildOptions options, std::FILE* bar) {
    LostHeaderFixResult out;
    out.kind = LostHeaderFix::Ran;
    out.target = target;
    ConsoleWindow window(target, std::int32_t(rate.den), std::int32_t(rate.num), args.json ? nullptr : stdout, bar);
    out.outcome = rebuild::runRebuild(window, options, &out.summary.report);
    out.summary.log = window.lines();
    if (out.outcome == rebuild::RebuildOutcome::UndoFailed) {
        std::fprintf(stderr, "quorvel-cli: %s: the repair did not start: %s\n", target.c_str(),
                     out.summary.report.undoError.c_str());
    }
    return out;
}

LostHeaderFixResult refuse(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "quorvel-cli: %s: the header is lost and is not rebuilt: %s\n", file.c_str(), why.c_str());
    return {LostHeaderFix::Refused, rebuild::RebuildOutcome::Fixed, {}, file, why};
}

void say(const CliArguments& args, const std::string& line) {
    if (args.json) return;
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// A head with no room in front of the data: room inserted at the start, the
// repair in place; the undo file takes the room out again. A repair that
// leaves no undo file behind (stopped, failed before its commit, --no-undo
// failing) takes it out at once.
LostHeaderFixResult fixWithInsertedRoom(const std::string& file, const CliArguments& args, const header::HeadPlan& plan,
                                        std::FILE* bar) {
    struct stat st {};
    if (::lstat(rebuild::undoFileName(file).c_str(), &st) == 0) {
        return refuse(file, header::lostHeaderRepairText(plan) + " (an earlier repair's undo file is there)");
    }
    const header::InsertedRoom room = header::insertRoomAtStart(file, plan.survey.firstChunkPos, plan.needed);
    if (!room.ok) return refuse(file, header::lostHeaderRepairText(plan) + " (" + room.error + ")");
    header::HeadPlan inserted;
    if (avi::OpenResult again = avi::openRegularFile(file, avi::OpenMode::ReadOnly); again.stream) {
        inserted = header::planHead(*again.stream, args.headerSource, header::SurveyDepth::ForRepair);
    }
    LostHeaderFixResult out;
    if (inserted.outcome == header::HeadPlanOutcome::Ready) {
        say(args, "Header lost: " + std::to_string(room.bytes) + " bytes of room inserted at the start\n");
        rebuild::RebuildOptions options;
        options.keepUndo = !args.noUndo;
        options.newHead = inserted.head;
        options.insertedAtStart = room.bytes;
        out = runRepair(file, args, inserted.built.frameRate, options, bar);
        if (out.outcome == rebuild::RebuildOutcome::Fixed || ::lstat(rebuild::undoFileName(file).c_str(), &st) == 0) {
            return out;
        }
    } else {
        out = refuse(file, "the header does not fit the inserted room");
    }
    if (!header::removeRoomAtStart(file, room.bytes)) {
        std::fprintf(stderr, "quorvel-cli: %s: cannot take the inserted room out again: %s\n", file.c_str(),
                     std::strerror(errno));
    }
    return out;
}

}  // namespace

LostHeaderFixResult fixLostHeader(const std::string& file, const CliArguments& args, std::FILE* bar) {
    avi::OpenResult opened = avi::openRegularFile(file, avi::OpenMode::ReadOnly);
    if (!opened.stream) return {};
    const header::HeadPlan plan = header::planHead(*opened.stream, args.headerSource, header::SurveyDepth::ForRepair);
    if (plan.outcome == header::HeadPlanOutcome::NotLost) return {};
    const std::string source = args.headerSource.referencePath.empty()
                                   ? std::string("from the data")
                                   : "from the reference " + args.headerSource.referencePath;
    if (plan.outcome == header::HeadPlanOutcome::CannotBuild) return refuse(file, header::lostHeaderRepairText(plan));
    if (!args.output.empty()) {
        const header::CopyResult copied = header::writeWithNewHead(*opened.stream, plan, args.output);
        if (!copied.ok) return refuse(file, copied.error);
        opened.stream.reset();
        say(args, "Header lost: rebuilding it " + source + " into " + args.output + "\n");
        rebuild::RebuildOptions options;
        options.keepUndo = false;  // a new file: FILE itself is untouched
        return runRepair(args.output, args, plan.built.frameRate, options, bar);
    }
    if (plan.outcome == header::HeadPlanOutcome::NoRoom) {
        opened.stream.reset();
        // Inserted whole blocks keep an odd offset odd: only a new file helps then.
        if (plan.survey.firstChunkPos % 2 != 0) return refuse(file, header::lostHeaderRepairText(plan));
        return fixWithInsertedRoom(file, args, plan, bar);
    }
    opened.stream.reset();
    say(args, "Header lost: rebuilding it " + source + "\n");
    rebuild::RebuildOptions options;
    options.keepUndo = !args.noUndo;
    options.newHead = plan.head;
    return runRepair(file, args, plan.built.frameRate, options, bar);
}

LostHeaderFixResult fixIntoCopy(const std::string& file, const CliArguments& args, std::FILE* bar) {
    avi::OpenResult opened = avi::openRegularFile(file, avi::OpenMode::ReadOnly);
    if (!opened.stream) return refuse(file, "cannot open it");
    const header::CopyResult copied = header::writeHeadAndTail(*opened.stream, {}, 0, args.output);
    if (!copied.ok) {
        std::fprintf(stderr, "quorvel-cli: %s: %s\n", file.c_str(), copied.error.c_str());
        return {LostHeaderFix::Refused, rebuild::RebuildOutcome::Fixed, {}, file, copied.error};
    }
    opened.stream.reset();
    rebuild::RebuildOptions options;
    options.keepUndo = false;
    const inspect::InspectionResult r = inspect::inspectFile(args.output);
    return runRepair(args.output, args, {std::uint32_t(r.videoRate), std::uint32_t(r.videoScale)}, options, bar);
}

}  // namespace quorvel::cli
