/*
 * Turns the facts of a finished run into one line of text, reading them without changing anything.
 * repairSummaryLine picks the form by outcome: a fixed file goes to repairedLine, which joins the
 * cause, the work done and the video length before and after, while any other outcome takes the
 * caller's failure text or failureAdvice. The count and length helpers are shared, so numbers are
 * worded alike throughout.
 */
#include "rebuild/run/RepairSummary.h"

#include <cmath>

#include "rebuild/state/LogLines.h"

namespace quorvel::rebuild {

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

// Just 1 takes the singular, so zero reads "0 frames".
std::string plural(std::uint64_t n, const char* one, const char* many) { return num(n) + " " + (n == 1 ? one : many); }

// For example, 1500 frames over 60 seconds give "1500 frames (0:1:0)".
std::string videoText(const VideoFacts& v) {
    return plural(v.frames, "frame", "frames") + " (" + lengthText(v.seconds) + ")";
}

// What the run found wrong, as far as the facts tell.
std::string whatWasWrong(const RepairFacts& f) {
    std::string out;
    // Puts ", " in front of each part but the first, so the parts below can be present or absent
    // in any combination.
    const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (f.headRebuilt) add("the header was lost");
    // Both sides must be known: an unread header leaves frames at 0, which would otherwise be
    // reported as a wrong count.
    if (f.before.known && f.after.known && f.before.frames != f.after.frames) {
        add("the header counted " + plural(f.before.frames, "video frame", "video frames") + ", the file holds " +
            num(f.after.frames));
    }
    if (f.report.invalid.count > 0) {
        add("invalid data in " + plural(f.report.invalid.count, "place", "places") + " (" +
            plural(f.report.invalid.bytes, "byte", "bytes") + ", skipped)");
    }
    // A repair can change the file without any of the three causes above, so the line still needs
    // a reason to name.
    return out.empty() ? "the index or the header counts did not match the data" : out;
}

std::string repairedLine(const RepairFacts& f) {
    // The sum covers every extent in the report, so it can be larger than the index alone.
    std::uint64_t written = 0;
    for (const auto& r : f.report.written) written += r.length;
    std::string line = f.file + ": repaired: " + whatWasWrong(f) + "; ";
    line += f.headRebuilt ? "rebuilt the header, " : "";
    line += "wrote an index of " + plural(entriesWritten(f.report), "entry", "entries") + " and the header counts (" +
            plural(written, "byte", "bytes") + ")";
    if (f.before.known && f.after.known) line += "; video " + videoText(f.before) + " -> " + videoText(f.after);
    // The folder is named only when it is not the current one, so that the user learns where the
    // temporary index went.
    if (!f.report.tempFolder.empty() && f.report.tempFolder != ".") {
        line += "; the temporary index went to " + f.report.tempFolder + " (the current folder took none)";
    }
    // An undo file that was kept but has no command to offer adds nothing here; saying that none
    // was kept would be untrue.
    if (f.undoKept && !f.undoCommand.empty()) {
        line += "; to undo: " + f.undoCommand;
    } else if (!f.undoKept) {
        line += "; no undo file kept";
    }
    return line;
}

}  // namespace

std::string lengthText(double seconds) {
    // The test comes before the cast because a negative double has no valid unsigned value;
    // negative lengths and NaN both give 0. The fields are not padded: 3725.9 becomes 3725, then 1
    // hour, 2 minutes and 5 seconds, "1:2:5".
    const auto total = seconds > 0 ? static_cast<std::uint64_t>(std::floor(seconds)) : 0;
    return num(total / 3600) + ":" + num(total / 60 % 60) + ":" + num(total % 60);
}

std::uint64_t videoChunks(const RebuildReport& report) {
    for (const auto& s : report.streams) {
        // A stream that has chunks but no header can carry a number past the end of streamTypes,
        // so the bound is tested before the type is read. The first "vids" stream decides, even
        // when its count is 0.
        if (s.stream < report.streamTypes.size() && report.streamTypes[s.stream] == "vids") return s.chunks;
    }
    return 0;
}

std::uint64_t entriesWritten(const RebuildReport& report) {
    // Summed in 64 bits, as the 32-bit counts of several streams could overflow together.
    std::uint64_t n = 0;
    for (const auto& s : report.streams) n += s.chunks;
    return n;
}

std::string failureAdvice(RebuildOutcome outcome, const RebuildReport& report) {
    switch (outcome) {
        case RebuildOutcome::AlreadyRunning:
            return "another repair is under way in this program; try again when it has ended";
        case RebuildOutcome::FileInUse:
            return "another repair, undo or check holds the file; try again when it has ended";
        case RebuildOutcome::CannotOpenFile:
            return "the file cannot be opened for writing (a read-only file or medium?); it is left untouched; "
                   "repair into a new file with --output NEW.avi";
        case RebuildOutcome::CannotCreateTemp:
            // The folders tried, where the run got as far as trying them.
            if (!report.tempStatus.ok()) return report.tempStatus.message() + "; the file is left untouched";
            return "the temporary index cannot be made (no room or no write rights in the current folder, or "
                   "another repair is using it); the file is left untouched; run from a folder you can write to";
        case RebuildOutcome::InvalidFormat:
            return "the file does not begin as an AVI file does; it is left untouched";
        case RebuildOutcome::NoMoviList:
            return "no movi list (the recording's data) was found; the file is left untouched; there is nothing "
                   "to rebuild the index from";
        case RebuildOutcome::Stopped: return "interrupted; the file is as it was";
        case RebuildOutcome::TempWriteFailed:
            return "the temporary index could not be written (a full disk?); the file is as it was; free space "
                   "where the temporary index is made and try again";
        // Unlike the other write failures, this text does not say the file is as it was, since the
        // commit may have written part of it.
        case RebuildOutcome::FileWriteFailed:
            return "writing the file failed (a full disk or a removed medium?); free space and run the repair "
                   "again, or undo it to get the original back";
        case RebuildOutcome::UndoFailed:
            return "the undo file cannot be kept: " + report.undoStatus.message() +
                   "; the file is left untouched; make room beside it, or repair without an undo file (--no-undo)";
        // Passed on word for word, so the run must have filled it in for this outcome.
        case RebuildOutcome::LeftAsItIs: return report.leftAsItIs;
        case RebuildOutcome::StillWritten:
            return std::string(kLineStillWritten) +
                   ": another program wrote to it during the repair; let it finish, then repair it again";
        // Success needs no advice and leaves the switch for the empty text below.
        case RebuildOutcome::Fixed: break;
    }
    return {};
}

std::string repairSummaryLine(const RepairFacts& f) {
    if (f.outcome == RebuildOutcome::Fixed) {
        return f.report.unchanged ? f.file + ": already healthy; nothing changed" : repairedLine(f);
    }
    // The caller's own text wins over the advice drawn from the outcome.
    const std::string why = f.failure.empty() ? failureAdvice(f.outcome, f.report) : f.failure;
    std::string line = f.file + ": not repaired: " + why;
    // Offered after a failure too, because a commit that broke off can leave a changed file
    // behind.
    if (f.undoKept && !f.undoCommand.empty()) line += "; to undo: " + f.undoCommand;
    return line;
}

}  // namespace quorvel::rebuild
