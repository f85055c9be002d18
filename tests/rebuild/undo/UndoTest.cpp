// The undo file a repair keeps, and `quorvel-cli undo`: the original comes
// back byte for byte after a repair, after a repair cut short anywhere, and
// after an undo cut short anywhere; an undo refuses a file changed since; an
// undo file that cannot be kept stops the repair before it starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "storage/MemoryBackend.h"
#include "rebuild/run/CommitStep.h"
#include "rebuild/run/RepairRun.h"
#include "rebuild/run/ScanStrategy.h"
#include "support/RecordingWindow.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/undo/UndoFile.h"
#include "rebuild/undo/UndoLayout.h"
#include "support/AviBuilder.h"
#include "support/ChildProcess.h"
#include "support/RebuildStreams.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "UndoHelpers.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

// The search and the scan over memory, as the rebuild runs them.
struct ScannedState {
    explicit ScannedState(const Bytes& file)
        : avi(std::make_shared<Bytes>(file)),
          streams(std::make_unique<storage::MemoryBackend>(avi), std::make_unique<storage::MemoryBackend>(std::make_shared<Bytes>())) {}

    std::shared_ptr<Bytes> avi;
    RebuildStreams streams;
    RebuildState& state = streams.state;
};

std::unique_ptr<ScannedState> scanned(const Bytes& file) {
    auto s = std::make_unique<ScannedState>(file);
    RebuildState& st = s->state;
    RecordingWindow window;
    RepairSteps scanOnly;
    scanOnly.commit = [](RebuildState&) { return CommitResult::Done; };
    EXPECT_EQ(runRepair(st, s->streams.aviFile, s->streams.tempFile, window, scanOnly), RepairEnd::Done);
    return s;
}

// The commit over an overlay writes what the commit writes, and nothing of
// the file changes meanwhile.
TEST(CommitPreview, KnowsExactlyWhatTheCommitWrites) {
    AviParts junkPastTheEnd = recordingParts(3);
    append(junkPastTheEnd.moviChunks, cat({fourcc("JUNK"), le32(5000)}));
    AviParts longOldIndex = recordingParts(20);
    longOldIndex.tail = chunk("idx1", filled(16 * 100, 'e'));
    for (const Bytes& file : {cutRecording(3000), staleIndexRecording(50), buildAvi(junkPastTheEnd),
                              buildAvi(longOldIndex)}) {
        const auto s = scanned(file);
        const std::unique_ptr<CommitPreview> preview = CommitPreview::run(s->state);
        ASSERT_EQ(preview->result(), CommitResult::Done);
        EXPECT_TRUE(*s->avi == file) << "the preview writes nothing of the file";

        // The preview's bytes laid over the file, against the real commit.
        Bytes expected = file;
        const auto size = preview->after().size();
        ASSERT_TRUE(size.has_value());
        expected.resize(std::max<std::size_t>(expected.size(), *size), 0);
        for (const storage::WrittenExtent& e : preview->overlay().extents()) {
            ASSERT_TRUE(preview->overlay().readWritten(e.pos, expected.data() + e.pos, e.length));
        }
        ASSERT_EQ(scanStrategy(s->state).commit(s->state), CommitResult::Done);
        EXPECT_TRUE(*s->avi == expected);
    }
}

// What a repair killed inside its commit leaves: some of the bytes the commit
// writes are in place, the undo file is still in its first state.
TEST(Undo, ARepairCutShortInsideItsCommitIsUndoneToTheOriginal) {
    TempDir dir;
    for (const Bytes& original : {cutRecording(300), staleIndexRecording(300)}) {
        const Repaired done = repairOnce(original);
        Bytes prepared = done.undo;
        setField32(prepared, UndoHeader::kStateAt, std::uint32_t(UndoState::Prepared));

        std::vector<std::size_t> changed;  // the bytes the commit changed, in file order
        for (std::size_t p = 0; p < done.fixed.size(); ++p) {
            if (p >= original.size() || done.fixed[p] != original[p]) changed.push_back(p);
        }
        ASSERT_FALSE(changed.empty());
        std::mt19937 random(12);
        for (int cut = 0; cut < 24; ++cut) {
            // Any subset of the commit's bytes, the file grown or not yet.
            Bytes torn = original;
            if (cut % 2) torn.resize(done.fixed.size(), 0);
            for (const std::size_t p : changed) {
                if (random() % 3 == 0 && p < torn.size()) torn[p] = done.fixed[p];
            }
            writeFile("clip.avi", torn);
            writeFile("clip.avi.undo", prepared);
            const ChildResult r = cli({"undo", "clip.avi"});
            EXPECT_EQ(r.exitStatus, 0) << "cut " << cut << "\n" << r.out << r.err;
            EXPECT_TRUE(readFile("clip.avi") == original) << "cut " << cut;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << "cut " << cut;
        }
    }
}

// What an undo killed while it restores leaves: the undo file marked as
// restoring, some of the old bytes back, the length either.
TEST(Undo, AnUndoCutShortIsFinishedByTheNextOne) {
    TempDir dir;
    for (const Bytes& original : {cutRecording(300), staleIndexRecording(300)}) {
        const Repaired done = repairOnce(original);
        Bytes restoring = done.undo;
        setField32(restoring, UndoHeader::kStateAt, std::uint32_t(UndoState::Restoring));
        std::mt19937 random(5);
        for (int cut = 0; cut < 12; ++cut) {
            Bytes torn = done.fixed;
            for (std::size_t p = 0; p < std::min(torn.size(), original.size()); ++p) {
                if (random() % 2) torn[p] = original[p];
            }
            if (cut % 2) torn.resize(original.size());
            writeFile("clip.avi", torn);
            writeFile("clip.avi.undo", restoring);
            const ChildResult r = cli({"undo", "clip.avi"});
            EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
            EXPECT_TRUE(readFile("clip.avi") == original) << "cut " << cut;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
        }
    }
}

// A run of `args` killed at random moments within 1.1 times its undisturbed
// time, `prepare` making the files afresh before each; `after` then sees
// what the kill left.
void killAtRandomMoments(int kills, std::uint32_t seed, const std::function<void()>& prepare,
                         std::initializer_list<std::string> args, const std::function<void(const std::string&)>& after) {
    double runSeconds = 1e9;
    for (int i = 0; i < 2; ++i) {
        prepare();
        const ChildResult timed = cli(args);
        ASSERT_EQ(timed.exitStatus, 0) << timed.out << timed.err;
        runSeconds = std::min(runSeconds, timed.seconds);
    }
    std::mt19937 random(seed);
    int inside = 0;
    for (int i = 0; i < kills; ++i) {
        prepare();
        // Moments drawn over the shortest run seen so far: a run that a
        // loaded machine slowed while it was timed must not push them past
        // the end of the faster runs that follow.
        std::uniform_real_distribution<double> anywhere(0.0, 1.1 * runSeconds);
        std::uniform_real_distribution<double> nearTheEnd(0.7 * runSeconds, 1.05 * runSeconds);
        ChildOptions o;
        o.signalAfter = std::chrono::microseconds(long((i % 2 ? nearTheEnd : anywhere)(random) * 1e6));
        const ChildResult killed = cli(args, o);
        if (killed.termSignal == SIGKILL) {
            ++inside;
        } else if (killed.exitStatus == 0) {
            runSeconds = std::min(runSeconds, killed.seconds);
        }
        after("kill after " + std::to_string(o.signalAfter->count()) + " us");
    }
    std::printf("kills inside a run: %d of %d; run %.4f s\n", inside, kills, runSeconds);
    EXPECT_GE(inside, kills / 4);
}

TEST(Undo, ARepairKilledAtRandomMomentsThenUndoGivesTheOriginal) {
    TempDir dir;
    const Bytes original = cutRecording(40000);
    int undone = 0;
    int round = 0;
    killAtRandomMoments(
        24, 99,
        [&] {
            fs::remove("clip.avi.undo");
            writeFile("clip.avi", original);
        },
        {"fix", "clip.avi"},
        [&](const std::string& label) {
            // Every other time a second repair runs first, over what the kill left.
            if (++round % 2 == 0) {
                EXPECT_EQ(cli({"fix", "clip.avi"}).exitStatus, 0) << label;
            }
            // Without an undo file the repair had not begun to change the
            // file; the undo then says so, and clears what the kill left of one.
            const bool kept = fs::exists("clip.avi.undo");
            undone += kept;
            const ChildResult r = cli({"undo", "clip.avi"});
            EXPECT_EQ(r.exitStatus, kept ? 0 : 1) << label << "\n" << r.out << r.err;
            EXPECT_TRUE(readFile("clip.avi") == original) << label;
            fs::remove(avi::TempIndexFile::kName);  // a kill may leave it; the next run empties it
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << label;
        });
    EXPECT_GT(undone, 0);
}

TEST(Undo, AnUndoKilledAtRandomMomentsAndRunAgainGivesTheOriginal) {
    TempDir dir;
    // The old index is overwritten: the undo writes its 1.3 MB back.
    const Bytes original = staleIndexRecording(40000);
    const Repaired done = repairOnce(original);
    killAtRandomMoments(
        16, 3,
        [&] {
            writeFile("clip.avi", done.fixed);
            writeFile("clip.avi.undo", done.undo);
        },
        {"undo", "clip.avi"},
        [&](const std::string& label) {
            if (fs::exists("clip.avi.undo")) {
                const ChildResult r = cli({"undo", "clip.avi"});
                EXPECT_EQ(r.exitStatus, 0) << label << "\n" << r.out << r.err;
            }
            EXPECT_TRUE(readFile("clip.avi") == original) << label;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << label;
        });
}

TEST(Undo, RefusesAndChangesNothingWhenTheFileChangedAfterTheRepair) {
    TempDir dir;
    const Bytes original = cutRecording(50);
    const Repaired done = repairOnce(original);
    const std::size_t indexByte = original.size() + 20;  // inside the new index
    struct Case {
        const char* name;
        std::function<Bytes(Bytes)> change;
        const char* why;
        bool repairWrites;  // else a repair finds nothing to do and needs no undo file
    };
    const Case cases[] = {
        {"a byte of the new index", [&](Bytes b) { b[indexByte] ^= 1; return b; }, "bytes the repair wrote", true},
        {"a byte of the main header", [](Bytes b) { b[48] ^= 1; return b; }, "bytes the repair wrote", true},
        {"grown", [](Bytes b) { b.push_back(0); return b; }, "size", false},
        {"cut", [](Bytes b) { b.pop_back(); return b; }, "size", true},
        {"replaced by the original", [&](Bytes) { return original; }, "size", true},
    };
    for (const Case& c : cases) {
        const Bytes changed = c.change(done.fixed);
        writeFile("clip.avi", changed);
        writeFile("clip.avi.undo", done.undo);
        const ChildResult r = cli({"undo", "clip.avi"});
        EXPECT_EQ(r.exitStatus, 1) << c.name;
        EXPECT_NE(r.err.find("changed after the repair"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(readFile("clip.avi") == changed) << c.name;
        EXPECT_EQ(readFile("clip.avi.undo"), done.undo) << c.name;

        // Nor does a new repair start over an undo file that no longer matches:
        // it holds the only copy of the original bytes.
        const ChildResult fix = cli({"fix", "clip.avi"});
        if (c.repairWrites) {
            EXPECT_EQ(fix.exitStatus, 1) << c.name;
            EXPECT_EQ(lastLine(fix.out), kLineCannotCreateTemp) << c.name;
            EXPECT_NE(fix.err.find("does not match the file"), std::string::npos) << c.name << ": " << fix.err;
        } else {
            EXPECT_EQ(fix.exitStatus, 0) << c.name;
            EXPECT_EQ(lastLine(fix.out), kLineFixed) << c.name;
        }
        EXPECT_TRUE(readFile("clip.avi") == changed) << c.name;
        EXPECT_EQ(readFile("clip.avi.undo"), done.undo) << c.name;
    }
}

TEST(Undo, NothingToUndo) {
    TempDir dir;
    const Bytes original = cutRecording(5);
    writeFile("clip.avi", original);
    const ChildResult r = cli({"undo", "clip.avi"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("no undo file clip.avi.undo"), std::string::npos) << r.err;
    EXPECT_EQ(readFile("clip.avi"), original);
}

// Gives the folder to the unprivileged user the children run as.
void shareWithNobody(const TempDir& dir) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.path().c_str(), kNobodyId, kNobodyId), 0);
    }
}

TEST(UndoFileSafety, WhereTheUndoFileCannotBeKeptTheRepairDoesNotStart) {
    TempDir dir;
    shareWithNobody(dir);
    fs::create_directory("ro");
    const Bytes victim = {'k', 'e', 'e', 'p'};
    struct Case {
        const char* name;
        std::string file;
        std::function<void()> setUp;
        ChildOptions options;
        const char* why;  // in the reason on stderr
    };
    ChildOptions asNobody;
    asNobody.unprivileged = true;
    // Room for the temporary index of 600 entries, not for the undo file,
    // which keeps the old index of the same size and the headers.
    ChildOptions limit;
    limit.fileSizeLimit = 8 + 16 * 600 + 64;
    const Case cases[] = {
        {"a link to a file", "clip.avi",
         [&] { writeFile("victim.txt", victim); fs::create_symlink("victim.txt", "clip.avi.undo"); }, {},
         "is a symbolic link, not a regular file"},
        {"a dangling link", "clip.avi", [] { fs::create_symlink("made-through-link", "clip.avi.undo"); }, {},
         "is a symbolic link, not a regular file"},
        {"a FIFO", "clip.avi", [] { ASSERT_EQ(::mkfifo("clip.avi.undo", 0600), 0); }, {},
         "is a FIFO, not a regular file"},
        {"a folder", "clip.avi", [] { fs::create_directory("clip.avi.undo"); }, {}, "is a folder, not a regular file"},
        {"a folder that cannot be written", "ro/clip.avi", [&] {
             ASSERT_EQ(::chmod("ro/clip.avi", 0666), 0);
             ASSERT_EQ(::chmod("ro", 0555), 0);
         }, asNobody, "cannot create"},
        {"a file-size limit", "clip.avi", [] {}, limit, "File too large"},
    };
    const Bytes original = staleIndexRecording(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file, original);
        c.setUp();
        const std::vector<std::string> before = dir.entries();
        const ChildResult r = cli({"fix", c.file}, c.options);
        EXPECT_EQ(::chmod("ro", 0777), 0);
        EXPECT_EQ(r.exitStatus, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(lastLine(r.out), kLineCannotCreateTemp) << c.name;
        EXPECT_NE(r.err.find("the repair did not start"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("(File exists)"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(readFile(c.file) == original) << c.name;
        EXPECT_EQ(dir.entries(), before) << c.name << ": nothing made, nothing left";
        EXPECT_TRUE(fs::is_empty("ro") || c.file != "clip.avi") << c.name;
        EXPECT_FALSE(fs::exists("made-through-link")) << c.name;
        if (fs::exists("victim.txt")) {
            EXPECT_EQ(readFile("victim.txt"), victim) << c.name;
        }

        // Without an undo file the repair runs, and leaves the name alone.
        if (!c.options.unprivileged && !c.options.fileSizeLimit) {
            const auto kind = fs::symlink_status("clip.avi.undo").type();
            const ChildResult fixed = cli({"fix", "--no-undo", "clip.avi"});
            EXPECT_EQ(fixed.exitStatus, 0) << c.name << "\n" << fixed.out << fixed.err;
            EXPECT_EQ(fs::symlink_status("clip.avi.undo").type(), kind) << c.name;
        }
        for (const auto& name : dir.entries()) {
            if (name != "ro") fs::remove_all(name);
        }
        fs::remove("ro/clip.avi");
    }
}

}  // namespace
}  // namespace quorvel::rebuild
