// A power cut at every write and sync of a repair and of an undo: with what
// was synced, and any part of what was written since, the next `fix` or `undo`
// ends with the repair's result or with the original, and an undo file that
// survived gives the original back.
//
// QUORVEL_POWER_LOSS_TRACE=1 prints the points of each operation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "avi/AviLayout.h"
#include "storage/PosixFile.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoFile.h"
#include "support/AviBuilder.h"
#include "support/OdmlBuilder.h"
#include "support/PowerLossDisk.h"
#include "support/RecordingWindow.h"
#include "support/Recording.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

constexpr const char* kClip = "clip.avi";

using Folder = std::map<std::string, Bytes>;

// The folder's files by name, the temporary index left out (the next run empties it).
Folder folderNow() {
    Folder out;
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (name != avi::TempIndexFile::kName) out[name] = readFile(name);
    }
    return out;
}

// Names, sizes and a checksum of each file, for messages.
std::string describe(const Folder& folder) {
    std::string out;
    for (const auto& [name, bytes] : folder) {
        std::uint64_t sum = 0xcbf29ce484222325ull;
        for (const std::uint8_t b : bytes) sum = (sum ^ b) * 0x100000001b3ull;
        out += name + " " + std::to_string(bytes.size()) + " bytes, " + std::to_string(sum) + "\n";
    }
    return out;
}

// Files that stay are written in place: the undo file knows the recording's inode.
void putFolder(const Folder& folder) {
    for (const auto& e : fs::directory_iterator(".")) {
        if (!folder.count(e.path().filename().string())) fs::remove_all(e.path());
    }
    for (const auto& [name, bytes] : folder) writeFile(name, bytes);
}

RebuildOutcome fix() {
    RecordingWindow window;
    window.name = kClip;
    return runRebuild(window);
}

bool undoFileThere() { return fs::exists(undoFileName(kClip)); }

// Syncs cost nothing here: the power-loss disk keeps what they would make last.
class FreeSyncs final : public storage::DiskCalls {
public:
    FreeSyncs() : previous_(storage::setDiskCalls(this)) {}
    ~FreeSyncs() override { storage::setDiskCalls(previous_); }
    int fsync(int) override { return 0; }

private:
    storage::DiskCalls* previous_;
};

// Survivors of each point: none, all, and a few random subsets.
const Survivors kSurvivors[] = {Survivors::None, Survivors::All, Survivors::Random, Survivors::Random,
                                Survivors::Random};

struct Expected {
    Bytes original;
    Bytes repaired;
};

// After the cut: an undo gives the original back whenever the undo file
// survived, and never leaves anything but the original or the repair.
void undoAfterTheCut(const Expected& e, const std::string& label) {
    const bool kept = undoFileThere();
    const RestoreResult r = restoreFromUndo(kClip);
    if (kept) {
        EXPECT_TRUE(readFile(kClip) == e.original) << label << ": " << r.status.message();
    } else {
        EXPECT_TRUE(readFile(kClip) == e.original) << label << ": no undo file, so the file must be untouched";
    }
}

// After the cut: a repair ends with the repair's result, or leaves an undo
// file that gives the original back.
void fixAfterTheCut(const Expected& e, const std::string& label) {
    (void)fix();
    const Bytes now = readFile(kClip);
    if (now == e.repaired && !undoFileThere()) {
        ADD_FAILURE() << label << ": repaired, but no undo file";
        return;
    }
    if (now == e.original && !undoFileThere()) return;
    if (now != e.repaired) {
        EXPECT_TRUE(undoFileThere()) << label << ": neither original nor repaired, and no undo file";
    }
    const RestoreResult r = restoreFromUndo(kClip);
    EXPECT_TRUE(readFile(kClip) == e.original) << label << ": " << r.status.message();
}

// Every point of `operation` run on `start`, each with every kind of survivors.
template <class Operation>
void cutAtEveryPoint(const Folder& start, const Expected& e, Operation operation) {
    const FreeSyncs freeSyncs;
    std::mt19937 rng(17);
    putFolder(start);
    int points = 0;
    {
        PowerLossDisk disk(".");
        operation();
        points = disk.points();
        if (std::getenv("QUORVEL_POWER_LOSS_TRACE")) {
            for (int k = 0; k < points; ++k) std::printf("%3d %s\n", k + 1, disk.trace()[std::size_t(k)].c_str());
        }
        // Every change reached the disk through the calls the power cut sees.
        Folder seen = disk.current();
        seen.erase(avi::TempIndexFile::kName);
        ASSERT_EQ(describe(seen), describe(folderNow())) << "a write or name change passed by the file calls";
    }
    ASSERT_GT(points, 0);
    for (int k = 1; k <= points; ++k) {
        for (const Survivors s : kSurvivors) {
            putFolder(start);
            std::string trace;
            {
                PowerLossDisk disk(".");
                disk.loseAt(k);
                operation();
                trace = disk.trace().at(std::size_t(k - 1));
                disk.recover(s, rng);
            }
            const std::string label = "cut at point " + std::to_string(k) + " (" + trace + "), survivors " +
                                      std::to_string(int(s));
            const Folder cut = folderNow();
            undoAfterTheCut(e, label);
            putFolder(cut);
            fixAfterTheCut(e, label);
            if (::testing::Test::HasFailure()) return;  // the first point that fails tells it
        }
    }
}

Expected repairOf(const Bytes& original) {
    putFolder({{kClip, original}});
    EXPECT_EQ(fix(), RebuildOutcome::Fixed);
    return {original, readFile(kClip)};
}

void cutTheRepair(const Bytes& original) {
    TempDir dir;
    const Expected e = repairOf(original);
    ASSERT_NE(e.repaired, e.original);
    cutAtEveryPoint({{kClip, original}}, e, [] { (void)fix(); });
}

TEST(PowerLoss, AtEveryPointOfAClassicRepair) {
    // A cut recording: the index goes behind the old end.
    Bytes cut = buildAvi(recordingParts(12));
    cut.resize(cut.size() - 5);
    cutTheRepair(cut);
}

TEST(PowerLoss, AtEveryPointOfAnOpenDmlRepair) {
    OdmlParts parts;
    parts.segments = 2;
    parts.framesPerSegment = 6;
    parts.writeStdIndexes = false;
    parts.writeIdx1 = false;
    Bytes file = buildOdml(parts);
    file.resize(file.size() - 3);
    cutTheRepair(file);
}

TEST(PowerLoss, AtEveryPointOfASecondRepairThatMergesTheUndoFile) {
    TempDir dir;
    Bytes cut = buildAvi(recordingParts(12));
    cut.resize(cut.size() - 5);
    const Expected first = repairOf(cut);
    const Folder repaired = folderNow();
    EXPECT_EQ(fix(), RebuildOutcome::Fixed);
    // The undo gives back the file as it was before the first repair.
    const Expected e{cut, readFile(kClip)};
    cutAtEveryPoint(repaired, e, [] { (void)fix(); });
}

TEST(PowerLoss, AtEveryPointOfAnUndo) {
    TempDir dir;
    Bytes cut = buildAvi(recordingParts(12));
    cut.resize(cut.size() - 5);
    const Expected e = repairOf(cut);
    const Folder repaired = folderNow();
    ASSERT_TRUE(repaired.count(undoFileName(kClip)));
    cutAtEveryPoint(repaired, e, [] { (void)restoreFromUndo(kClip); });
}

}  // namespace
}  // namespace quorvel::rebuild
