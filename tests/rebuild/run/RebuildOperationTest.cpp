/*
 * Runs runRebuild on small AVI files built in memory and checks the bytes on disk, the window's
 * log, gauge and buttons, and the files left in the directory. Most tests build a file from
 * damagedParts(), write it into a TempDir, run it through rebuild() and inspect the returned
 * RunRecord; the onPump hook lets a test act in the middle of a run. File names are relative, and
 * dir.entries() is expected to list them, so a TempDir has to exist before the first write.
 * Expected offsets come from the same AviParts that built the file, so a change to damagedParts()
 * shifts numbers in many tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "avi/AviLayout.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoFile.h"
#include "support/AviBuilder.h"
#include "support/Ffmpeg.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

// The counts 999 and 77 fit neither the two frames in the data nor each other, so a corrected
// video count and an untouched text header can both be recognised afterwards.
const StreamHeaderFields kVideo{"vids", "none", 1, 25, 999, 0};
const StreamHeaderFields kText{"txts", "none", 1, 25, 77, 0};

// Two video frames and an audio chunk, no index: the file an interrupted recording leaves.
AviParts damagedParts() {
    // With header and pad byte the chunks take 12, 10 and 12 bytes, 34 in all. Counted from the
    // "movi" tag they start at 4, 16 and 26, and the data ends at 38; the index, gauge and cut
    // tests rely on these numbers.
    AviParts p;
    p.streams = {kVideo, kText};
    // The first payload byte matters for video: the frame starting with 0x00 is expected in the
    // index with flag 0x10, the one starting with 0x40 with flag 0. The 01wb chunk also starts
    // with 0x40 yet is expected with 0x10.
    p.moviChunks = cat({chunk("00dc", {0x00, 1, 2}), chunk("01wb", {0x40, 1}), chunk("00dc", {0x40, 5, 6, 7})});
    p.totalFrames = 12345;
    return p;
}

// The window is kept along with the outcome because its log, gauge values and button states are
// what the tests examine after the run.
struct RunRecord {
    RebuildOutcome outcome;
    RecordingWindow window;
};

// onPump receives the window and the number of the pump, with 1 as the first, so a test can change
// the name, set the stop flag or start a nested run at a chosen point.
RunRecord rebuild(const std::string& name, std::function<void(RecordingWindow&, int)> onPump = {}) {
    RunRecord run;
    run.window.name = name;
    run.window.onPump = std::move(onPump);
    run.window.rebuildEnabled = true;
    run.outcome = runRebuild(run.window);
    return run;
}

// Holds after success, early failure and a stop alike: rebuild is available again and stop is not.
void expectCommandsGivenBack(const RecordingWindow& w) {
    EXPECT_TRUE(w.rebuildEnabled);
    EXPECT_FALSE(w.stopEnabled);
}

TEST(RebuildOperation, RepairsAFileWithoutIndex) {
    TempDir dir;
    const AviParts parts = damagedParts();
    const Bytes before = buildAvi(parts);
    writeFile("clip.avi", before);
    const RunRecord r = rebuild("clip.avi");

    EXPECT_EQ(r.outcome, RebuildOutcome::Fixed);
    EXPECT_EQ(r.window.log, (std::vector<std::string>{kLineBegin, kLineFixed}));
    ASSERT_FALSE(r.window.progress.empty());
    EXPECT_EQ(r.window.progress.back(), 100);
    expectCommandsGivenBack(r.window);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "clip.avi.undo"}))
        << "~temp.idx is deleted; the undo file stays";

    const Bytes after = readFile("clip.avi");
    const AviOffsets at = offsetsOf(parts);
    // The list size counts the four bytes of the "movi" tag as well as the chunks, here 4 + 34 =
    // 38, so moviStart plus this size is where idx1 begins.
    const std::uint32_t moviSize = 4 + std::uint32_t(parts.moviChunks.size());
    EXPECT_EQ(readLE32At(after, at.moviSizeOffset), moviSize);
    const auto entries = readIndexAt(after, at.moviStart + moviSize);
    // Each entry is tag, flags, offset from the "movi" tag and length. The length leaves out the
    // pad byte: the first chunk has length 3 although the next one starts 12 bytes later.
    EXPECT_EQ(entries, (std::vector<IndexEntry>{{"00dc", 0x10, 4, 3}, {"01wb", 0x10, 16, 2}, {"00dc", 0, 26, 4}}));
    // Byte 48 is 12 for the RIFF header, 12 for the hdrl list header, 8 for the avih chunk header
    // and 16 into its data. The stream header's data starts at 108, with dwLength 32 bytes into
    // it.
    EXPECT_EQ(readLE32At(after, 48), 2u) << "dwTotalFrames";
    EXPECT_EQ(readLE32At(after, 108 + 32), 2u) << "video dwLength";
    // The file grows by exactly one idx1 chunk: an 8-byte header and three 16-byte entries, 56
    // bytes.
    EXPECT_EQ(after.size(), before.size() + 8 + 3 * 16);

    // The text stream header and everything in front of the index but the counts stay.
    Bytes expected = before;
    // Fields that may change are copied from the result into the expected bytes, so the comparison
    // below fails on a change anywhere else. The movi size is not among them and so has to be the
    // same before and after.
    for (std::size_t pos : {std::size_t(48), std::size_t(108 + 32)}) {
        std::copy(after.begin() + long(pos), after.begin() + long(pos) + 4, expected.begin() + long(pos));
    }
    Bytes flagsAndSize(after.begin() + 44, after.begin() + 48);  // the index flag may be set
    std::copy(flagsAndSize.begin(), flagsAndSize.end(), expected.begin() + 44);
    std::copy(after.begin() + 4, after.begin() + 8, expected.begin() + 4);  // RIFF size may be corrected
    // Compares only the length of the original file; the appended index lies behind it and was
    // checked above.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin()));

    // A second run finds the new index and leaves the file as it is.
    const RunRecord again = rebuild("clip.avi");
    EXPECT_EQ(again.outcome, RebuildOutcome::Fixed);
    EXPECT_EQ(readFile("clip.avi"), after);
}

// Seconds and nanoseconds are joined into one number, so 5 s and 7 ns give 5000000007 and a
// rewrite within the same second can still show. Returns -1 when the file cannot be examined.
std::int64_t mtimeNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A run whose result equals the file writes nothing: not a byte, not the
// file's time, no undo file; an earlier repair's undo file stays as it was.
// The log reads as for any repair, and the report says so.
TEST(RebuildOperation, ARepairThatChangesNothingWritesNothing) {
    TempDir dir;
    writeFile("clip.avi", buildAvi(damagedParts()));
    ASSERT_EQ(rebuild("clip.avi").outcome, RebuildOutcome::Fixed);
    const Bytes repaired = readFile("clip.avi");
    const Bytes undo = readFile("clip.avi.undo");
    // The undo file waits under another name until the first pass of the loop puts it back beside
    // clip.avi.
    ASSERT_EQ(::rename("clip.avi.undo", "kept.undo"), 0);
    writeFile("healthy.avi", repaired);  // the same bytes without an undo file

    for (const bool withUndo : {true, false}) {
        SCOPED_TRACE(withUndo ? "after a repair, its undo file beside it" : "a healthy file");
        const std::string name = withUndo ? "clip.avi" : "healthy.avi";
        if (withUndo) ASSERT_EQ(::rename("kept.undo", "clip.avi.undo"), 0);
        // Taken after the rename above, so the listing already includes the undo file that the run
        // must neither remove nor replace.
        const std::vector<std::string> entries = dir.entries();
        const std::int64_t modified = mtimeNs(name);
        // Both settings must give the same result: with keepUndo false, an undo file from an
        // earlier repair still has to survive a run that changes nothing.
        for (const bool keepUndo : {true, false}) {
            RecordingWindow window;
            window.name = name;
            RebuildOptions options;
            options.keepUndo = keepUndo;
            RebuildReport report;
            EXPECT_EQ(runRebuild(window, options, &report), RebuildOutcome::Fixed);
            EXPECT_EQ(window.log, (std::vector<std::string>{kLineBegin, kLineFixed}));
            EXPECT_TRUE(report.unchanged);
            EXPECT_TRUE(report.undoFile.empty());
            EXPECT_EQ(readFile(name), repaired);
            EXPECT_EQ(mtimeNs(name), modified) << "nothing was written";
            EXPECT_EQ(dir.entries(), entries) << "no undo file made, none removed";
        }
        if (withUndo) EXPECT_EQ(readFile("clip.avi.undo"), undo);
    }

    // A file the repair changes says so.
    writeFile("damaged.avi", buildAvi(damagedParts()));
    // The counterpart to the loop: without it, a report that always said "unchanged" would pass.
    RecordingWindow window;
    window.name = "damaged.avi";
    RebuildReport report;
    EXPECT_EQ(runRebuild(window, {}, &report), RebuildOutcome::Fixed);
    EXPECT_FALSE(report.unchanged);
    EXPECT_EQ(report.undoFile, "damaged.avi.undo");
}

TEST(RebuildOperation, EarlyFailuresLeaveTheFileAndNoTempIndex) {
    TempDir dir;
    const Bytes good = buildAvi(damagedParts());
    Bytes otherForm = good;
    // Bytes 8 to 11 hold the form type and bytes 12 to 15 the tag of the first chunk, so each
    // variant breaks one field and leaves the rest intact.
    std::copy_n("WAVE", 4, otherForm.begin() + 8);
    Bytes firstNotList = good;
    std::copy_n("JUNK", 4, firstNotList.begin() + 12);
    Bytes zeroInForm = good;
    zeroInForm[11] = 0;
    // No chunk behind hdrl begins with "movi".
    Bytes noMovi(good.begin(), good.begin() + long(offsetsOf(damagedParts()).moviSizeOffset - 4));

    // The expected log shows how far a run got: format errors end it before kLineBegin is logged,
    // while a missing movi list is noticed after it.
    struct Case {
        const char* name;
        Bytes bytes;
        RebuildOutcome outcome;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"fifteen bytes", Bytes(good.begin(), good.begin() + 15), RebuildOutcome::InvalidFormat, {kLineInvalidFormat}},
        {"other form type", otherForm, RebuildOutcome::InvalidFormat, {kLineInvalidFormat}},
        {"first chunk not a list", firstNotList, RebuildOutcome::InvalidFormat, {kLineInvalidFormat}},
        {"zero byte in the form type", zeroInForm, RebuildOutcome::InvalidFormat, {kLineInvalidFormat}},
        {"no movi list", noMovi, RebuildOutcome::NoMoviList, {kLineBegin, kLineNoMoviList}},
    };
    for (const Case& c : cases) {
        writeFile("x.avi", c.bytes);
        const RunRecord r = rebuild("x.avi");
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.window.log, c.log) << c.name;
        expectCommandsGivenBack(r.window);
        EXPECT_EQ(readFile("x.avi"), c.bytes) << c.name;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.avi"}) << c.name;
    }

    // A file that cannot be opened ends the run before the temporary index is created; x.avi is
    // still there from the last case above.
    for (const char* name : {"", "missing.avi"}) {
        const RunRecord r = rebuild(name);
        EXPECT_EQ(r.outcome, RebuildOutcome::CannotOpenFile) << name;
        EXPECT_EQ(r.window.log, std::vector<std::string>{kLineWriteProtect}) << name;
        expectCommandsGivenBack(r.window);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.avi"}) << "no ~temp.idx for " << name;
    }
}

TEST(RebuildOperation, StopAtTheTopOfACycleLeavesTheFileAsItWas) {
    TempDir dir;
    const Bytes before = buildAvi(damagedParts());
    writeFile("clip.avi", before);
    const RunRecord r = rebuild("clip.avi", [](RecordingWindow& w, int pump) {
        if (pump == 2) w.stopFlag = true;  // clicked while the first chunk was scanned
    });
    EXPECT_EQ(r.outcome, RebuildOutcome::Stopped);
    EXPECT_EQ(r.window.log, (std::vector<std::string>{kLineBegin, kLineInterrupted}));
    // The movi size of 38 is below 100, so the gauge shows 0 throughout the scan; a last value of
    // 0 means the closing 100 was not reached.
    EXPECT_EQ(r.window.progress.back(), 0);
    expectCommandsGivenBack(r.window);
    EXPECT_EQ(readFile("clip.avi"), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

// The flag is set on the window before runRebuild, which the rebuild() helper cannot do since its
// hook first runs inside the run. A stale stop must not end the new run.
TEST(RebuildOperation, AStopRequestedBeforeTheRunIsCleared) {
    TempDir dir;
    writeFile("clip.avi", buildAvi(damagedParts()));
    RecordingWindow w;
    w.name = "clip.avi";
    w.stopFlag = true;
    EXPECT_EQ(runRebuild(w), RebuildOutcome::Fixed);
}

TEST(RebuildOperation, OneRunAtATime) {
    TempDir dir;
    writeFile("clip.avi", buildAvi(damagedParts()));
    std::vector<RebuildOutcome> nested;
    std::vector<std::string> logBeforeNested;
    const RunRecord r = rebuild("clip.avi", [&](RecordingWindow& w, int pump) {
        // Limits the nested call to one pump, so the vector compared below holds exactly one
        // outcome.
        if (pump != 1) return;
        logBeforeNested = w.log;
        nested.push_back(runRebuild(w));  // a click on rebuild from the event pump
        EXPECT_EQ(w.log, logBeforeNested) << "the nested click does nothing";
        // The refused call must not hand the buttons back either, because the outer run is still
        // going and must remain stoppable.
        EXPECT_TRUE(w.stopEnabled);
    });
    EXPECT_EQ(nested, std::vector<RebuildOutcome>{RebuildOutcome::AlreadyRunning});
    EXPECT_EQ(r.outcome, RebuildOutcome::Fixed);
}

TEST(RebuildOperation, ANameChangedDuringTheRunLeavesTheUndoFileWithTheFileRepaired) {
    TempDir dir;
    const Bytes first = buildAvi(damagedParts());
    Bytes second = first;
    // One byte shorter than first.avi, so the two files can be told apart if the run touches the
    // wrong one.
    second.resize(second.size() - 1);
    writeFile("first.avi", first);
    writeFile("second.avi", second);
    const RunRecord r = rebuild("first.avi", [](RecordingWindow& w, int pump) {
        if (pump == 1) w.name = "second.avi";  // typed into the window during the run
    });
    EXPECT_EQ(r.outcome, RebuildOutcome::Fixed);
    EXPECT_EQ(readFile("second.avi"), second);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"first.avi", "first.avi.undo", "second.avi"}));
    // Restoring proves that the undo file belongs to first.avi, not just that it carries the right
    // name.
    EXPECT_EQ(restoreFromUndo("first.avi").outcome, RestoreOutcome::Restored);
    EXPECT_EQ(readFile("first.avi"), first);
}

TEST(RebuildOperation, GaugeFollowsTheScanOffset) {
    TempDir dir;
    AviParts p = damagedParts();
    // The size written in the header is now independent of the chunks, so the gauge scale can be
    // varied while the scan passes the same offsets.
    p.moviSizeFromContent = false;
    // The divisor is the movi size over 100 in whole numbers, and the gauge shows the offset over
    // the divisor: with 1000, offset 26 shows 26 / 10 = 2. A size below 100 gives divisor 0, which
    // must not be divided by. The closing 100 is set at the end, not computed from the offset.
    p.moviSize = 3000;  // divisor 30: offsets 4, 16, 26, 36 show 0, 0, 0, 1
    writeFile("a.avi", buildAvi(p));
    EXPECT_EQ(rebuild("a.avi").window.progress, (std::vector<std::int32_t>{0, 0, 0, 1, 100}));
    p.moviSize = 1000;  // divisor 10
    writeFile("b.avi", buildAvi(p));
    EXPECT_EQ(rebuild("b.avi").window.progress, (std::vector<std::int32_t>{0, 1, 2, 3, 100}));
    p.moviSize = 99;  // divisor 0: shows 0
    writeFile("c.avi", buildAvi(p));
    EXPECT_EQ(rebuild("c.avi").window.progress, (std::vector<std::int32_t>{0, 0, 0, 0, 100}));
}

TEST(RebuildOperation, ALeftoverTempIndexIsEmptiedAndRemoved) {
    TempDir dir;
    writeFile("clip.avi", buildAvi(damagedParts()));
    writeFile(avi::TempIndexFile::kName, Bytes(100000, 'd'));  // full of pairs
    EXPECT_EQ(rebuild("clip.avi").outcome, RebuildOutcome::Fixed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "clip.avi.undo"}));
}

}  // namespace
}  // namespace quorvel::rebuild

namespace quorvel::rebuild {
namespace {

// The old index stays whole behind the last chunk; the new one is shorter.
AviParts withLongOldIndex() {
    // Six entries make a 104-byte idx1 chunk, while the three real chunks need 56 bytes. The
    // remaining 48 bytes have to be covered by a JUNK chunk for the file to keep a valid
    // structure.
    AviParts p = damagedParts();
    Bytes oldEntries;
    for (int i = 0; i < 6; ++i) append(oldEntries, cat({fourcc("00dc"), le32(0x10), le32(4), le32(3)}));
    p.tail = chunk("idx1", oldEntries);
    return p;
}

TEST(RebuildOperation, ACommitCutShortIsRepeatedByTheNextRun) {
    TempDir dir;
    const AviParts parts = withLongOldIndex();
    const Bytes before = buildAvi(parts);
    writeFile("a.avi", before);
    ASSERT_EQ(rebuild("a.avi").outcome, RebuildOutcome::Fixed);
    const Bytes once = readFile("a.avi");
    // The new index starts where the old one did, right behind the chunks, and ends 56 bytes
    // later, where the JUNK header is expected.
    const std::size_t indexPos = offsetsOf(parts).moviStart + 4 + parts.moviChunks.size();
    const std::size_t indexEnd = indexPos + 8 + 3 * 16;
    ASSERT_EQ(std::string(once.begin() + long(indexEnd), once.begin() + long(indexEnd) + 4), "JUNK");

    // What a run killed during the commit leaves: the JUNK over the old index's
    // rest is written first, then the new idx1 chunk, then the headers.
    struct Cut {
        const char* name;
        std::size_t from, to;  // the bytes of the finished file already written
    };
    // The second range covers 16 bytes: the idx1 header and the first half of the first entry.
    // That half is the same in the old index (00dc, 0x10), so the state equals one where just the
    // header was written.
    const Cut cuts[] = {
        {"after the JUNK header", indexEnd, indexEnd + 8},
        {"after the new idx1 header", indexPos, indexEnd + 8 - 3 * 16},
        {"after the new entries", indexPos, indexEnd + 8},
    };
    for (const Cut& c : cuts) {
        Bytes cut = before;
        std::copy(once.begin() + long(c.from), once.begin() + long(c.to), cut.begin() + long(c.from));
        // The JUNK header is written before the index, so a cut that has any of the new index must
        // have the JUNK header too.
        if (c.from == indexPos) std::copy(once.begin() + long(indexEnd), once.begin() + long(indexEnd) + 8, cut.begin() + long(indexEnd));
        SCOPED_TRACE(c.name);
        writeFile("b.avi", cut);
        EXPECT_EQ(rebuild("b.avi").outcome, RebuildOutcome::Fixed) << c.name;
        // Compared with the result of the uninterrupted repair, so the state in which the earlier
        // run broke off must leave no trace.
        EXPECT_TRUE(readFile("b.avi") == once) << c.name;
        std::filesystem::remove("b.avi.undo");  // accepted: the next cut starts afresh
    }
}

TEST(RebuildOperation, AnUntrustedLastChunkDoesNotTurnTheOldIndexIntoChunks) {
    TempDir dir;
    AviParts parts = withLongOldIndex();
    // 34 - 12 = 22 is where the last chunk starts within moviChunks; its size field follows 4
    // bytes later, behind the tag.
    const std::size_t lastSize = parts.moviChunks.size() - 4 - 8;  // the last "00dc" of 4 bytes
    const Bytes huge = le32(0x7FFF0000);
    std::copy(huge.begin(), huge.end(), parts.moviChunks.begin() + long(lastSize) + 4);
    writeFile("a.avi", buildAvi(parts));
    const RunRecord r = rebuild("a.avi");
    EXPECT_EQ(r.outcome, RebuildOutcome::Fixed);
    EXPECT_EQ(r.window.log, (std::vector<std::string>{kLineBegin, "Found invalid data at1fream", kLineFixed}));
    // The new index replaces the old one; the chunk with the bad size is left out.
    const Bytes after = readFile("a.avi");
    // Computed from the real chunk bytes, not from the false size: the rejected chunk's bytes stay
    // in place and the index keeps its old position behind them.
    const std::uint32_t oldIndexAt = offsetsOf(parts).moviStart + 4 + std::uint32_t(parts.moviChunks.size());
    EXPECT_EQ(readIndexAt(after, oldIndexAt).size(), 2u);
    // Of the two remaining entries, one is audio, so one video frame is counted.
    EXPECT_EQ(readLE32At(after, 48), 1u) << "dwTotalFrames";
}

// A killed recorder often leaves the file right behind a frame's data: an
// odd-sized frame then lacks only its pad byte, and it is whole.
TEST(RebuildOperation, ARecordingCutBehindAnOddSizedFramesDataKeepsThatFrame) {
    TempDir dir;
    struct Cut {
        std::string name;
        Bytes file;
        std::uint32_t moviStart;
        IndexEntry last;  // the frame the cut ends behind
    };
    std::vector<Cut> cuts;
    {
        AviParts p = damagedParts();  // its last frame has 4 bytes: make it 5, pad byte cut
        // Removes the last chunk whole, 8 header bytes and 4 of data, leaving 22 bytes. The
        // replacement starts at 4 + 12 + 10 = 26 from the "movi" tag.
        p.moviChunks.resize(p.moviChunks.size() - 12);
        append(p.moviChunks, chunk("00dc", {0x00, 5, 6, 7, 8}, false));
        const std::uint32_t moviStart = offsetsOf(p).moviStart;
        cuts.push_back({"built", buildAvi(p), moviStart, {"00dc", 0x10, 4 + 12 + 10, 5}});
    }
    // The case with a real recording is added when ffmpeg is present; otherwise the built file is
    // tested alone.
    if (haveFfmpeg()) {
        ClipSettings clip;
        clip.seconds = 1;
        if (!makeClip("real.avi", clip)) throw std::runtime_error("ffmpeg made no clip");
        Bytes real = readFile("real.avi");
        const RiffLayout layout = readRiffLayout(real);
        if (!layout.idx1Pos) throw std::runtime_error("the clip has no idx1");
        std::optional<IndexEntry> last;
        // The clip's own index supplies the expected entry. Later matches overwrite earlier ones,
        // so the last odd-sized video frame is used.
        for (const IndexEntry& e : readIndexAt(real, *layout.idx1Pos)) {
            if (e.ckid == "00dc" && e.length % 2 == 1) last = e;
        }
        ASSERT_TRUE(last.has_value()) << "no odd-sized frame in the clip";
        // Cuts right behind the frame's data: index offsets count from the "movi" tag and point at
        // the chunk header, hence the extra 8. All later chunks and the idx1 are lost.
        real.resize(layout.moviStart + last->offset + 8 + last->length);
        cuts.push_back({"ffmpeg clip", real, layout.moviStart, *last});
    }
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        writeFile("cut.avi", c.file);
        const RebuildOutcome outcome = rebuild("cut.avi").outcome;
        EXPECT_EQ(outcome, RebuildOutcome::Fixed) << c.name;
        // Without a repair there is no index to read at the computed place, so the remaining
        // checks are skipped for this cut.
        if (outcome != RebuildOutcome::Fixed) continue;
        const Bytes after = readFile("cut.avi");
        const std::uint32_t moviSize = readLE32At(after, c.moviStart - 4);
        // For the built file this is 26 + 8 + 5 + 1 = 40: the repair has to add the missing pad
        // byte, because chunks start at even offsets.
        EXPECT_EQ(moviSize, c.last.offset + 8 + c.last.length + 1) << c.name << ": the index follows the pad byte";
        EXPECT_EQ(after[c.moviStart + moviSize - 1], 0) << c.name;
        const std::vector<IndexEntry> index = readIndexAt(after, c.moviStart + moviSize);
        EXPECT_FALSE(index.empty()) << c.name;
        if (!index.empty()) {
            EXPECT_EQ(index.back().offset, c.last.offset) << c.name;
            EXPECT_EQ(index.back().length, c.last.length) << c.name;
        }
        // The built frames are arbitrary bytes and not decodable pictures, so only the real clip
        // is decoded.
        if (c.name != "built") EXPECT_EQ(ffmpegDecodeErrors("cut.avi"), "") << c.name;
        // Both cuts use the same file name, so the undo file of one must not be there when the
        // next is repaired.
        std::filesystem::remove("cut.avi.undo");
    }
}

}  // namespace
}  // namespace quorvel::rebuild
