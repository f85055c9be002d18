/*
 * Pins the wording of the one-line repair summary and of the advice given for failures. One helper
 * builds a small report, another wraps it in the facts of a successful repair, and each table case
 * alters a fresh copy of those facts before comparing the whole line. The second test calls the
 * functions for advice, lengths and counts directly. No file is read or written: every number in
 * the expected text follows from the values set here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "rebuild/run/RepairSummary.h"

namespace quorvel::rebuild {
namespace {

RebuildReport reportOf(std::uint32_t videoChunks, std::uint32_t audioChunks) {
    RebuildReport r;
    r.streamTypes = {"vids", "auds"};
    r.streams = {{0, videoChunks, 1000}, {1, audioChunks, 500}};
    // Each pair ends in a byte count: 4 for the header field, then 16 per index entry plus 8 for
    // the chunk header. With 250 and 100 chunks that is 4 + 16 * 350 + 8 = 5612, the total the
    // summary lines quote.
    r.written = {{4, 4}, {1000, 16 * (videoChunks + audioChunks) + 8}};
    r.undoFile = "rec.avi.undo";
    return r;
}

RepairFacts repaired() {
    RepairFacts f;
    f.file = "rec.avi";
    f.report = reportOf(250, 100);
    // 7500 frames in 300 seconds and 250 in 10 are both 25 frames a second; the seconds become
    // 0:5:0 and 0:0:10 in the line.
    f.before = {true, 7500, 300};
    f.after = {true, 250, 10};
    f.undoKept = true;
    f.undoCommand = "quorvel-cli undo 'rec.avi'";
    return f;
}

TEST(RepairSummary, OneLineSaysWhatWasWrongWhatWasDoneAndTheWayBack) {
    struct Case {
        const char* name;
        std::function<void(RepairFacts&)> change;
        std::string line;
    };
    const Case cases[] = {
        {"repaired", [](RepairFacts&) {},
         "rec.avi: repaired: the header counted 7500 video frames, the file holds 250; wrote an index of 350 "
         "entries and the header counts (5612 bytes); video 7500 frames (0:5:0) -> 250 frames (0:0:10); to undo: "
         "quorvel-cli undo 'rec.avi'"},
        {"invalid data skipped, no undo file",
         [](RepairFacts& f) {
             f.report.invalid.note(100, 4196);
             // The end offset is exclusive: 4196 - 100 gives 4096 bytes and 9001 - 9000 gives 1,
             // hence 4097 bytes in 2 places.
             f.report.invalid.note(9000, 9001);
             // The undo command stays set, so this flag alone decides that the line ends with "no
             // undo file kept".
             f.undoKept = false;
         },
         "rec.avi: repaired: the header counted 7500 video frames, the file holds 250, invalid data in 2 places "
         "(4097 bytes, skipped); wrote an index of 350 entries and the header counts (5612 bytes); video 7500 "
         "frames (0:5:0) -> 250 frames (0:0:10); no undo file kept"},
        {"header rebuilt, counts right",
         [](RepairFacts& f) {
             f.headRebuilt = true;
             // Without earlier figures there is nothing to compare, so both the wrong frame count
             // and the "before -> after" part drop out, although the later figures are still set.
             f.before = {};
         },
         "rec.avi: repaired: the header was lost; rebuilt the header, wrote an index of 350 entries and the header "
         "counts (5612 bytes); to undo: quorvel-cli undo 'rec.avi'"},
        {"the temporary index beside the file",
         [](RepairFacts& f) {
             f.report.tempFolder = "/media/card";
             f.undoKept = false;
         },
         "rec.avi: repaired: the header counted 7500 video frames, the file holds 250; wrote an index of 350 "
         "entries and the header counts (5612 bytes); video 7500 frames (0:5:0) -> 250 frames (0:0:10); the "
         "temporary index went to /media/card (the current folder took none); no undo file kept"},
        {"nothing to do", [](RepairFacts& f) { f.report.unchanged = true; }, "rec.avi: already healthy; nothing changed"},
        {"no movi list",
         [](RepairFacts& f) {
             f.outcome = RebuildOutcome::NoMoviList;
             // After a failure without an undo file the line ends with the advice; "no undo file
             // kept" belongs to successful repairs.
             f.undoKept = false;
         },
         "rec.avi: not repaired: no movi list (the recording's data) was found; the file is left untouched; there "
         "is nothing to rebuild the index from"},
        {"a failed write, with the way back",
         [](RepairFacts& f) { f.outcome = RebuildOutcome::FileWriteFailed; },
         "rec.avi: not repaired: writing the file failed (a full disk or a removed medium?); free space and run "
         "the repair again, or undo it to get the original back; to undo: quorvel-cli undo 'rec.avi'"},
        {"the caller's reason",
         [](RepairFacts& f) {
             f.outcome = RebuildOutcome::CannotOpenFile;
             // A reason from the caller replaces the built-in reason and advice entirely.
             f.failure = "read-only";
             f.undoKept = false;
         },
         "rec.avi: not repaired: read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's changes cannot leak into the next.
        RepairFacts f = repaired();
        c.change(f);
        EXPECT_EQ(repairSummaryLine(f), c.line);
    }
}

TEST(RepairSummary, EveryFailureHasAReasonAndLengthsReadAsHoursMinutesSeconds) {
    // The outcomes are listed by hand; a new failure is covered only once it is added here.
    for (const RebuildOutcome o :
         {RebuildOutcome::AlreadyRunning, RebuildOutcome::FileInUse, RebuildOutcome::CannotOpenFile,
          RebuildOutcome::CannotCreateTemp, RebuildOutcome::InvalidFormat, RebuildOutcome::NoMoviList,
          RebuildOutcome::Stopped, RebuildOutcome::TempWriteFailed, RebuildOutcome::FileWriteFailed,
          RebuildOutcome::UndoFailed, RebuildOutcome::StillWritten}) {
        EXPECT_FALSE(failureAdvice(o, {}).empty()) << int(o);
    }
    EXPECT_EQ(failureAdvice(RebuildOutcome::Fixed, {}), "");
    RebuildReport noTemp;
    // The status message is passed through whole, with only the note about the untouched file
    // appended.
    noTemp.tempStatus = Status::failure("cannot make the temporary index in the current folder: Read-only file system");
    EXPECT_EQ(failureAdvice(RebuildOutcome::CannotCreateTemp, noTemp),
              "cannot make the temporary index in the current folder: Read-only file system; the file is left untouched");
    EXPECT_EQ(lengthText(0), "0:0:0");
    // Fractions are cut off, not rounded, so 59.999 never shows as a full minute.
    EXPECT_EQ(lengthText(59.999), "0:0:59");
    // 3725 = 3600 + 2 * 60 + 5, and the parts carry no leading zeros.
    EXPECT_EQ(lengthText(3725), "1:2:5");
    EXPECT_EQ(videoChunks(reportOf(7, 3)), 7u);
    // Entries are summed over both streams, 7 + 3, while the video count above takes the "vids"
    // stream alone.
    EXPECT_EQ(entriesWritten(reportOf(7, 3)), 10u);
}

}  // namespace
}  // namespace quorvel::rebuild
