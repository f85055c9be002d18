// "~temp.idx" is the repair's own file: a link at its name, hard or symbolic,
// or another user's file there, is never emptied or written; the repair then
// ends with "Can not creat temp file" and changes nothing.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/LogLines.h"
#include "support/AviBuilder.h"
#include "support/Recording.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

// Runs the whole repair on a clip cut 5 bytes short, with something already standing at kTemp. A
// link there must end the run with the files unchanged, while the user's own ordinary file must
// not hinder it. Names are relative, so the TempDir has to exist before the files are written.
constexpr const char* kTemp = avi::TempIndexFile::kName;

TEST(TempIndex, ALinkAtItsNameLeavesTheFileItLeadsToAlone) {
    Bytes clip = buildAvi(recordingParts(8));
    clip.resize(clip.size() - 5);
    const Bytes precious(5000, 'p');
    // plant is a plain function pointer, so its lambdas capture nothing; they return void, as
    // ASSERT_EQ needs.
    struct Case {
        const char* name;
        void (*plant)();
    };
    const Case cases[] = {
        {"hard link", [] { ASSERT_EQ(::link("precious", kTemp), 0); }},
        {"symbolic link", [] { ASSERT_EQ(::symlink("precious", kTemp), 0); }},
        {"dangling symbolic link", [] { ASSERT_EQ(::symlink("nothing-here", kTemp), 0); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile("clip.avi", clip);
        writeFile("precious", precious);
        // Fixes the mode whatever the umask, so the 0644 check below can tell if the repair
        // changed it.
        ASSERT_EQ(::chmod("precious", 0644), 0);
        c.plant();
        RecordingWindow window;
        window.name = "clip.avi";
        EXPECT_EQ(runRebuild(window), RebuildOutcome::CannotCreateTemp) << c.name;
        EXPECT_EQ(window.log, std::vector<std::string>{kLineCannotCreateTemp}) << c.name;
        EXPECT_EQ(readFile("precious"), precious) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat("precious", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << c.name;
        EXPECT_EQ(readFile("clip.avi"), clip) << c.name;
        // Opening a dangling link with O_CREAT would create its target.
        EXPECT_FALSE(std::filesystem::exists("nothing-here")) << c.name;
        // The three are clip.avi, precious and the planted link.
        EXPECT_EQ(dir.entries().size(), 3u) << c.name << ": no undo file";
    }
}

// The 3000-byte leftover has a single link and the running user as owner, so even mode 0666 does
// not stop the repair.
TEST(TempIndex, ALeftoverOfTheUsersOwnIsEmptiedAndRemoved) {
    TempDir dir;
    Bytes clip = buildAvi(recordingParts(8));
    clip.resize(clip.size() - 5);
    writeFile("clip.avi", clip);
    writeFile(kTemp, Bytes(3000, 'x'));
    ASSERT_EQ(::chmod(kTemp, 0666), 0);
    RecordingWindow window;
    window.name = "clip.avi";
    EXPECT_EQ(runRebuild(window), RebuildOutcome::Fixed);
    EXPECT_FALSE(std::filesystem::exists(kTemp));
}

}  // namespace
}  // namespace quorvel::rebuild
