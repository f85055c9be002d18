// Undo files that must not be used: one left for another file of the same
// name, one planted by another user or writable by others, forged records;
// each is refused by `undo` and never merged by `fix`, and nothing changes.
// And undo files for names too long to take ".undo".

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "rebuild/check/RepairCheck.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoFile.h"
#include "support/TempDir.h"
#include "UndoHelpers.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

// `undo` and then `fix` on what lies in the folder: both refuse with `why`
// (a fix that finds nothing to do ends at once), and neither file changes.
void expectRefusedTwice(const std::string& label, const char* why) {
    const Bytes file = readFile("clip.avi");
    const Bytes undo = readFile("clip.avi.undo");
    const ChildResult r = cli({"undo", "clip.avi"});
    EXPECT_EQ(r.exitStatus, 1) << label << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << label << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << label << ": " << r.err;
    EXPECT_TRUE(readFile("clip.avi") == file) << label;
    EXPECT_TRUE(readFile("clip.avi.undo") == undo) << label;

    // A repair with work to do refuses too; one that finds the file healthy
    // writes nothing, so it needs no undo file and leaves this one alone.
    const bool healthy = checkFile("clip.avi").verdict == CheckVerdict::Healthy;
    const ChildResult fix = cli({"fix", "clip.avi"});
    if (healthy) {
        EXPECT_EQ(fix.exitStatus, 0) << label << "\n" << fix.out << fix.err;
        EXPECT_EQ(lastLine(fix.out), kLineFixed) << label;
    } else {
        EXPECT_EQ(fix.exitStatus, 1) << label << "\n" << fix.out << fix.err;
        EXPECT_EQ(lastLine(fix.out), kLineCannotCreateTemp) << label;
        EXPECT_NE(fix.err.find(why), std::string::npos) << label << ": " << fix.err;
    }
    EXPECT_TRUE(readFile("clip.avi") == file) << label;
    EXPECT_TRUE(readFile("clip.avi.undo") == undo) << label;
    EXPECT_EQ(cli({"undo", "clip.avi"}).exitStatus, 1) << label;
    EXPECT_TRUE(readFile("clip.avi") == file) << label;
}

// Puts `bytes` at the name as a new file (another inode), as a copy or a
// download over the old name does.
void replaceByNewFile(const Bytes& bytes) {
    // The rename gives the name a new inode, while writeFile on an existing name truncates it and
    // keeps the inode. The cases below depend on this difference.
    writeFile("clip.avi.new", bytes);
    fs::rename("clip.avi.new", "clip.avi");
}

// A file swapped for a new inode is refused even when its bytes are identical to the expected
// ones. A file overwritten in place is still the same file, so there the refusal has to come from
// its size or content.
TEST(UndoRefusal, AnUndoFileOfAnotherFileOfTheSameNameIsRefused) {
    TempDir dir;
    const Bytes original = cutRecording(300);
    Bytes sameSizeOther = original;  // another recording of the same size: other frame counts
    // In the layout buildAvi writes, the `avih` data starts at byte 32 (12 + 12 + 8) and its total
    // frames lie 16 bytes further, at 48. The XOR with a nonzero value is certain to change the
    // byte while the size stays equal.
    sameSizeOther[48] ^= 0x5A;
    struct Case {
        const char* name;
        bool prepared;  // else committed
        std::function<void(const Bytes& fixed)> replace;
        const char* why;
    };
    // `why` is a piece of the message, so each case also pins which check refuses it, not just
    // that one does.
    const Case cases[] = {
        {"prepared; another recording", true, [](const Bytes&) { replaceByNewFile(staleIndexRecording(200)); },
         "not the file the undo file was made for"},
        {"prepared; a copy of the original", true, [&](const Bytes&) { replaceByNewFile(original); },
         "not the file the undo file was made for"},
        {"prepared; overwritten in place, same size", true,
         [&](const Bytes&) { writeFile("clip.avi", sameSizeOther); }, "bytes the repair wrote"},
        {"prepared; overwritten in place, longer", true,
         [](const Bytes&) { writeFile("clip.avi", staleIndexRecording(400)); }, "changed after the repair"},
        {"committed; another recording", false, [](const Bytes&) { replaceByNewFile(staleIndexRecording(200)); },
         "not the file the undo file was made for"},
        {"committed; a copy of the repaired file", false, [](const Bytes& fixed) { replaceByNewFile(fixed); },
         "not the file the undo file was made for"},
        {"committed; overwritten in place by another", false,
         [](const Bytes&) { writeFile("clip.avi", staleIndexRecording(200)); }, "changed after the repair"},
    };
    for (const Case& c : cases) {
        // Each case repairs afresh because the end of the loop empties the folder. The committed
        // cases use the pair just as the repair left it on disk.
        const Repaired done = repairOnce(original, true);
        if (c.prepared) {
            // As a kill right after the undo file was synced leaves it: the
            // file untouched, the undo file prepared.
            Bytes prepared = done.undo;
            // Only the state field differs from the finished undo file; the records stay those of
            // the real repair.
            setField32(prepared, UndoHeader::kStateAt, std::uint32_t(UndoState::Prepared));
            writeFile("clip.avi.undo", prepared);
            writeFile("clip.avi", original);
        }
        // This comes after the original was put back in place, so the inode is still the one the
        // repair worked on until the case itself replaces it.
        c.replace(done.fixed);
        expectRefusedTwice(c.name, c.why);
        for (const auto& name : dir.entries()) fs::remove(name);
    }
}

TEST(UndoRefusal, AnUndoFileOfAnotherUserOrWritableByOthersIsRefused) {
    TempDir dir;
    const Bytes original = cutRecording(300);
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* why;
    };
    // These cases leave the bytes of the undo file genuine and change only its owner, mode or link
    // count. Mode 620 lets just the group write and 666 lets everyone, and both must be refused.
    const Case cases[] = {
        {"another owner", [] { ASSERT_EQ(::chown("clip.avi.undo", kNobodyId, kNobodyId), 0); },
         "belongs to another user"},
        {"mode 666", [] { ASSERT_EQ(::chmod("clip.avi.undo", 0666), 0); }, "can be written by other users"},
        {"mode 620", [] { ASSERT_EQ(::chmod("clip.avi.undo", 0620), 0); }, "can be written by other users"},
        {"a second name", [] { fs::create_hard_link("clip.avi.undo", "elsewhere"); }, "more than one name"},
    };
    for (const Case& c : cases) {
        // Only this case is left out without root; a GTEST_SKIP here would end the whole test and
        // lose the mode and link cases.
        if (std::string(c.name) == "another owner" && ::geteuid() != 0) continue;  // needs root to plant
        repairOnce(original, true);
        c.plant();
        expectRefusedTwice(c.name, c.why);
        for (const auto& name : dir.entries()) fs::remove(name);
    }
}

// A record as a forger writes it; its strings are `fill` bytes, as many as
// the record says (none past `cap`).
struct Forged {
    std::uint64_t pos;
    std::uint64_t length;
};

// Keeps the genuine header and replaces everything behind it with the given records, then sets the
// counts and seals the result. The header therefore still fits the repaired file, and what is
// wrong lies in the records alone.
Bytes forge(const Bytes& genuine, const std::vector<Forged>& records, std::uint64_t cap = 1 << 20) {
    Bytes out(genuine.begin(), genuine.begin() + long(UndoHeader::kSize));
    const UndoHeader& h = *reinterpret_cast<const UndoHeader*>(out.data());
    // Copied out now because `h` points into `out`, and the appends below may move its storage.
    const std::uint64_t oldLength = h.oldLength(), sizeBefore = h.sizeBefore();
    for (const Forged& r : records) {
        // Position and length are each written as 64 bits, low half first, 16 bytes in all.
        append(out, cat({le32(std::uint32_t(r.pos)), le32(std::uint32_t(r.pos >> 32)), le32(std::uint32_t(r.length)),
                         le32(std::uint32_t(r.length >> 32))}));
        // Three strings follow a record: its part below the old length, its part below the size
        // before, and its full length. For {100, 8} with both sizes above 108 that is 8 + 8 + 8 =
        // 24 bytes.
        const std::uint64_t strings =
            partBelow(r.pos, r.length, oldLength) + partBelow(r.pos, r.length, sizeBefore) + r.length;
        // Without the cap, a record of length 2^64-1 would ask for an impossible resize. A cap of
        // 0 writes the record alone.
        out.resize(out.size() + std::min(strings, cap), 'f');
    }
    setField64(out, UndoHeader::kRegionCountAt, records.size());
    setField64(out, UndoHeader::kRewrittenCountAt, 0);
    // The seal comes last, after the counts are set. A caller that edits the result has to seal it
    // again.
    resealUndo(out);
    return out;
}

TEST(UndoRefusal, ForgedRecordsAreRefusedBeforeAnyWriteInLinearTime) {
    TempDir dir;
    const Bytes original = cutRecording(300);
    const Repaired done = repairOnce(original, true);
    const std::uint64_t size = done.fixed.size();
    std::vector<Forged> huge;
    // From the second record on, position plus length wraps around: 1 + (2^64-1) gives 0. A check
    // that simply adds the two would take such a record for one that ends early.
    for (std::uint64_t i = 0; i < 20000; ++i) huge.push_back({i, ~std::uint64_t(0)});
    Bytes trailing = forge(done.undo, {{100, 8}});
    trailing.push_back(0);
    resealUndo(trailing);
    Bytes countTooLarge = forge(done.undo, {{100, 8}});
    // At 16 bytes a record, 2^40 records would need 2^44 bytes, so the count has to be held
    // against the file size before it is relied on.
    setField64(countTooLarge, UndoHeader::kRegionCountAt, std::uint64_t(1) << 40);
    resealUndo(countTooLarge);
    Bytes limitOver = forge(done.undo, {{100, 8}});
    // The record covers bytes 100 to 107, well past a limit of 50.
    setField64(limitOver, UndoHeader::kPositionLimitAt, 50);
    resealUndo(limitOver);
    struct Case {
        const char* name;
        Bytes undo;
    };
    // The numbers break one rule each: {100, 50} ends at 150, behind the start at 120; {size - 4,
    // 16} ends 12 bytes past the file; {100, 1000} is followed by only 100 bytes of strings.
    const Case cases[] = {
        {"overlapping records", forge(done.undo, {{100, 50}, {120, 50}})},
        {"records out of order", forge(done.undo, {{500, 10}, {100, 10}})},
        {"20,000 records of length 2^64-1", forge(done.undo, huge, 0)},
        {"a record behind the size the repair left", forge(done.undo, {{size, 16}})},
        {"a record across that size", forge(done.undo, {{size - 4, 16}})},
        {"a record of no bytes", forge(done.undo, {{100, 0}})},
        {"a record past the layout's positions", limitOver},
        {"strings shorter than the record says", forge(done.undo, {{100, 1000}}, 100)},
        {"bytes behind the last record", trailing},
        {"more records than the file can hold", countTooLarge},
    };
    for (const Case& c : cases) {
        writeFile("clip.avi", done.fixed);
        writeFile("clip.avi.undo", c.undo);
        const auto start = std::chrono::steady_clock::now();
        // Called directly first, so that the outcome can be checked and the time covers the
        // restore alone, without starting a child process.
        const RestoreResult r = restoreFromUndo("clip.avi");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.outcome, RestoreOutcome::Refused) << c.name << ": " << r.status.message();
        EXPECT_NE(r.status.message().find("damaged undo file"), std::string::npos)
            << c.name << ": " << r.status.message();
        // Comparing each of the 20,000 records with every other would take some 200 million steps;
        // one pass over them stays far below the limit.
        EXPECT_LT(seconds, 0.5) << c.name;
        expectRefusedTwice(c.name, "damaged undo file");
    }

    // The forger's format is the real one: a sound forged file restores what it says.
    Bytes sound = forge(done.undo, {{100, 8}});
    // With both sizes set to the present one, the restore has no length to change and only the
    // eight bytes can differ.
    setField64(sound, UndoHeader::kOldLengthAt, size);
    setField64(sound, UndoHeader::kSizeBeforeAt, size);
    const std::size_t strings = UndoHeader::kSize + UndoRegionRecord::kSize;
    // The second and third strings get the bytes now in the file, so it passes as unchanged since
    // the repair. The first string stays 'f', and that is the one written back.
    std::copy(done.fixed.begin() + 100, done.fixed.begin() + 108, sound.begin() + long(strings + 8));
    std::copy(done.fixed.begin() + 100, done.fixed.begin() + 108, sound.begin() + long(strings + 16));
    resealUndo(sound);
    writeFile("clip.avi", done.fixed);
    writeFile("clip.avi.undo", sound);
    const RestoreResult r = restoreFromUndo("clip.avi");
    EXPECT_EQ(r.outcome, RestoreOutcome::Restored) << r.status.message();
    Bytes expected = done.fixed;
    std::fill(expected.begin() + 100, expected.begin() + 108, 'f');
    EXPECT_TRUE(readFile("clip.avi") == expected);
}

// Forged files of many gigabytes (sparse: they cost no disk) whose header
// claims what no repair of this file leaves: refused from the header, before
// a record or a byte string is read, so in no time whatever their size.
TEST(UndoRefusal, AForgedUndoFileIsRefusedInTimeBoundedByTheFile) {
    TempDir dir;
    const Bytes original = cutRecording(300);
    const Repaired done = repairOnce(original, true);
    const std::uint64_t size = done.fixed.size();
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    struct Case {
        const char* name;
        UndoState state;
        std::uint64_t oldLength, sizeBefore, sizeAfter;  // 0: as the genuine one says
        Forged region;
        std::uint64_t fileSize;  // the forged file's length, sparse
        const char* why;
    };
    const Case cases[] = {
        {"the genuine header, 16 GiB long", UndoState::Committed, 0, 0, 0, {100, 8}, 16 * kGiB, "larger than"},
        {"a committed repair that left 16 GiB", UndoState::Committed, 4 * kGiB, 5 * kGiB, 16 * kGiB,
         {size, 5 * kGiB}, 0, "changed after the repair"},
        {"a prepared repair that leaves 16 GiB", UndoState::Prepared, 0, size, 16 * kGiB, {size, 5 * kGiB}, 0,
         "grow more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes undo = forge(done.undo, {c.region}, 0);
        setField32(undo, UndoHeader::kStateAt, std::uint32_t(c.state));
        if (c.oldLength) setField64(undo, UndoHeader::kOldLengthAt, c.oldLength);
        if (c.sizeBefore) setField64(undo, UndoHeader::kSizeBeforeAt, c.sizeBefore);
        if (c.sizeAfter) setField64(undo, UndoHeader::kSizeAfterAt, c.sizeAfter);
        resealUndo(undo);
        writeFile("clip.avi", done.fixed);
        writeFile("clip.avi.undo", undo);
        // As long as its records say, or longer.
        const UndoHeader& h = *reinterpret_cast<const UndoHeader*>(undo.data());
        const std::uint64_t strings = partBelow(c.region.pos, c.region.length, h.oldLength()) +
                                      partBelow(c.region.pos, c.region.length, h.sizeBefore()) + c.region.length;
        fs::resize_file("clip.avi.undo", c.fileSize ? c.fileSize : undo.size() + strings);
        const auto start = std::chrono::steady_clock::now();
        const RestoreResult r = restoreFromUndo("clip.avi");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.outcome, RestoreOutcome::Refused) << r.status.message();
        EXPECT_NE(r.status.message().find(c.why), std::string::npos) << r.status.message();
        EXPECT_LT(seconds, 0.5);
        EXPECT_TRUE(readFile("clip.avi") == done.fixed);
        fs::remove("clip.avi.undo");
    }
}

TEST(UndoName, NamesTooLongForTheSuffixGetAShortenedUndoName) {
    TempDir dir;
    const Bytes original = staleIndexRecording(50);
    // Grows to 250 bytes, 125 characters, so with ".avi" the name has 254 bytes. Shortening it can
    // meet the middle of a character, which the plain names cannot show.
    std::string accented;
    while (accented.size() + 2 + 4 <= NAME_MAX) accented += "\xc3\xa9";  // é, 2 bytes each
    std::vector<std::string> names;
    // The lengths lie around the limit of 255: 250 + 5 for ".undo" just fits, 251 + 5 = 256 does
    // not.
    for (const std::size_t length : {246u, 250u, 251u, 255u}) names.push_back(std::string(length - 4, 'n') + ".avi");
    names.push_back(accented + ".avi");
    for (const std::string& name : names) {
        const std::string undo = undoFileName(name);
        EXPECT_LE(undo.size(), std::size_t(NAME_MAX)) << name.size();
        EXPECT_EQ(undo.substr(undo.size() - 5), ".undo");
        writeFile(name, original);
        const ChildResult fix = cli({"fix", name});
        EXPECT_EQ(fix.exitStatus, 0) << name.size() << "\n" << fix.out << fix.err;
        std::vector<std::string> both{name, undo};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(dir.entries(), both) << name.size();
        // Makes sure the repair changed the file, since otherwise the comparison after the undo
        // would prove nothing.
        EXPECT_FALSE(readFile(name) == original) << name.size();
        const ChildResult r = cli({"undo", name});
        EXPECT_EQ(r.exitStatus, 0) << name.size() << "\n" << r.err;
        EXPECT_TRUE(readFile(name) == original) << name.size();
        // The undo must also find and remove the file under its shortened name.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{name}) << name.size();
        fs::remove(name);
    }
    // A name that fits keeps the plain suffix.
    EXPECT_EQ(undoFileName("dir/" + std::string(246, 'n')), "dir/" + std::string(246, 'n') + ".undo");
}

}  // namespace
}  // namespace quorvel::rebuild
