// The command line's options for a recording whose header is lost.

#include <gtest/gtest.h>

#include "cli/CliArguments.h"

namespace quorvel::cli {
namespace {

// One table drives the test: a row with an empty error must be accepted and yield its listed
// numbers, a row with error text must end in UsageError. The rows also pin which command knows
// which option: check refuses --output, undo refuses --reference.
TEST(HeaderOptions, ValuesAreReadOrTheCommandLineIsRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" when accepted
        // Zero here or in pcmRate means the row expects no such value and the check below is
        // skipped, so the accepted aac row proves only that the command line is let through.
        std::uint32_t fpsNum, fpsDen;
        std::uint32_t pcmRate, pcmChannels, pcmBits;
    };
    // 29.97 and 23.976 must come out as the exact fractions 30000/1001 and 24000/1001, not as
    // 2997/100 or 23976/1000.
    const Case cases[] = {
        {{"fix", "--fps", "25", "f"}, "", 25, 1, 0, 0, 0},
        {{"fix", "--fps=29.97", "f"}, "", 30000, 1001, 0, 0, 0},
        {{"check", "--fps", "30000/1001", "f"}, "", 30000, 1001, 0, 0, 0},
        {{"fix", "--fps", "23.976", "f"}, "", 24000, 1001, 0, 0, 0},
        {{"fix", "--audio", "pcm:48000:2:16", "f"}, "", 0, 0, 48000, 2, 16},
        {{"fix", "--audio", "aac:48000:2", "f"}, "", 0, 0, 0, 0, 0},
        {{"fix", "--fps", "0", "f"}, "--fps: '0' is no frame rate", 0, 0, 0, 0, 0},
        {{"fix", "--fps", "25/0", "f"}, "is no frame rate", 0, 0, 0, 0, 0},
        {{"fix", "--fps", "abc", "f"}, "is no frame rate", 0, 0, 0, 0, 0},
        {{"fix", "--audio", "pcm:48000:2:12", "f"}, "is not pcm:RATE:CHANNELS:BITS", 0, 0, 0, 0, 0},
        {{"fix", "--audio", "mp3:48000:2:16", "f"}, "is not pcm:RATE:CHANNELS:BITS", 0, 0, 0, 0, 0},
        {{"fix", "--audio", "pcm:48000:2", "f"}, "is not pcm:RATE:CHANNELS:BITS", 0, 0, 0, 0, 0},
        {{"fix", "--reference"}, "option '--reference' needs a value", 0, 0, 0, 0, 0},
        {{"fix", "--reference=", "f"}, "option '--reference' needs a value", 0, 0, 0, 0, 0},
        {{"fix", "--output", "new.avi", "a", "b"}, "--output takes one FILE", 0, 0, 0, 0, 0},
        {{"check", "--output", "new.avi", "a"}, "unknown option '--output'", 0, 0, 0, 0, 0},
        {{"undo", "--reference", "r.avi", "a"}, "unknown option '--reference'", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const CliArguments a = parseArguments(c.args);
        if (*c.error) {
            EXPECT_EQ(a.command, Command::UsageError);
            // Part of the message is enough, so a row may leave out the option and value that
            // stand around the quoted words.
            EXPECT_NE(a.status.message().find(c.error), std::string::npos) << a.status.message();
            continue;
        }
        ASSERT_NE(a.command, Command::UsageError) << a.status.message();
        if (c.fpsNum) {
            // ASSERT, not EXPECT: the next lines dereference fps, which must not happen when it is
            // unset.
            ASSERT_TRUE(a.headerSource.data.fps);
            EXPECT_EQ(a.headerSource.data.fps->num, c.fpsNum);
            EXPECT_EQ(a.headerSource.data.fps->den, c.fpsDen);
        }
        if (c.pcmRate) {
            ASSERT_TRUE(a.headerSource.data.pcm);
            EXPECT_EQ(a.headerSource.data.pcm->sampleRate, c.pcmRate);
            EXPECT_EQ(a.headerSource.data.pcm->channels, c.pcmChannels);
            EXPECT_EQ(a.headerSource.data.pcm->bitsPerSample, c.pcmBits);
        }
    }
    // Both spellings, a separate value and one after '=', must work side by side, and neither
    // value may end up among the files.
    const CliArguments withAll = parseArguments({"fix", "--reference", "good.avi", "--output=new.avi", "FILE0000.CHK"});
    EXPECT_EQ(withAll.headerSource.referencePath, "good.avi");
    EXPECT_EQ(withAll.output, "new.avi");
    EXPECT_EQ(withAll.files, std::vector<std::string>{"FILE0000.CHK"});
}

}  // namespace
}  // namespace quorvel::cli
