// The one real recording over 4 GiB of the suite, in a test program of its
// own that runs alone: writing and syncing gigabytes would slow the timed
// tests beside it.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/OdmlBuilder.h"
#include "support/TempDir.h"
#include "UndoKills.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// 28 s of raw 1080p video
// (4.35 GB) as ffmpeg writes it, cut short by 5 MB, made here and removed after.
TEST(UndoLife, ARealRecordingOver4GiBIsUndoneByteForByteAfterAKillAnywhere) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the gigabyte-sized file is too slow under the sanitizers";
#endif
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    auto make = [](const std::string& path) {
        ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=1920x1080:rate=25 -t 28 "
                             "-c:v rawvideo -pix_fmt bgr24 " + shellQuote(path)), 0);
        resizeFile(path, fs::file_size(path) - 5'000'000);
        ASSERT_GT(fs::file_size(path), std::uint64_t(1) << 32);
    };
    killAtEveryPoint({"real recording", make, true});
}

}  // namespace
}  // namespace quorvel::test
