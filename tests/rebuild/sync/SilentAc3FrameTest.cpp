/*
 * Has ffmpeg encode a short sine tone to AC-3, reads the format from its first frame and builds a
 * silent frame from that format. The silent frame must agree with the real one in its header
 * fields, pass a CRC computed here independently, and decode in ffmpeg to the right amount of
 * near-silence. The test is skipped where ffmpeg is not installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "rebuild/sync/SilentAc3Frame.h"
#include "support/AviBuilder.h"
#include "support/Ffmpeg.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

struct Format {
    const char* name;
    int rate;
    int channels;
    int kbps;
};

// At 44100 Hz and 96 kbit/s a frame would be 417.96 bytes, not a whole number, so this entry
// covers frame size rounding.
const Format kFormats[] = {
    {"Stereo48k192", 48000, 2, 192},
    {"Surround51_48k448", 48000, 6, 448},
    {"Mono44k96", 44100, 1, 96},
    {"Stereo32k128", 32000, 2, 128},
};

// CRC-16 (x^16 + x^15 + x^2 + 1) the plain bitwise way.
unsigned crcOf(const Bytes& b, std::size_t from, std::size_t to) {
    unsigned crc = 0;
    for (std::size_t i = from; i < to; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            // Bits enter highest first: the single byte 0x01 leaves 0x8005.
            const unsigned in = (b[i] >> bit) & 1u;
            const unsigned top = (crc >> 15) & 1u;
            crc = (crc << 1) & 0xFFFF;
            if (in ^ top) crc ^= 0x8005;
        }
    }
    return crc;
}

class SilentAc3Frame : public ::testing::TestWithParam<Format> {};

// Read from a real encoder's first frame, the silent frame keeps its format,
// has both CRCs right, and ffmpeg decodes it without complaint to 1536 zero
// samples per channel.
TEST_P(SilentAc3Frame, DecodesToSilenceOfTheStreamsFormat) {
    const Format& f = GetParam();
    if (runCommand("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP();
    TempDir dir;
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=" + std::to_string(f.rate) +
                         ":d=0.2 -ac " + std::to_string(f.channels) + " -c:a ac3 -b:a " + std::to_string(f.kbps) +
                         "k -f ac3 real.ac3"),
              0);
    const Bytes real = readFile("real.ac3");
    const std::optional<Ac3Format> format = readAc3Format(real);
    ASSERT_TRUE(format);
    const std::optional<Bytes> frame = silentAc3Frame(*format);
    ASSERT_TRUE(frame);
    ASSERT_GT(real.size(), frame->size());
    // Bytes 2 and 3 hold crc1, which depends on the audio, so they are not compared.
    EXPECT_EQ(Bytes(real.begin(), real.begin() + 2), Bytes(frame->begin(), frame->begin() + 2));
    EXPECT_EQ(real[4], (*frame)[4]) << "fscod and frmsizecod";
    EXPECT_EQ(real[5], (*frame)[5]) << "bsid and bsmod";
    EXPECT_EQ(real[6] & 0xE0, (*frame)[6] & 0xE0) << "acmod";
    const std::optional<Ac3Format> again = readAc3Format(*frame);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lfeon, format->lfeon);
    EXPECT_EQ(again->dialnorm, format->dialnorm);
    EXPECT_EQ(ac3FrameBytes(*format), frame->size());
    const std::size_t words = frame->size() / 2;
    // crc1 covers the first five eighths after the sync word: 768 bytes are 384 words, 192 + 48 =
    // 240 words, so the range ends at byte 480.
    EXPECT_EQ(crcOf(*frame, 2, ((words >> 1) + (words >> 3)) * 2), 0u) << "crc1";
    EXPECT_EQ(crcOf(*frame, 2, frame->size()), 0u) << "crc2";

    writeFile("silent.ac3", cat({*frame, *frame, *frame}));
    // With explode a CRC error fails the decode instead of being concealed.
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -err_detect crccheck+explode -f ac3 -i silent.ac3 -f s16le "
                         "pcm.raw 2>errors.txt"),
              0);
    const Bytes errors = readFile("errors.txt");
    EXPECT_EQ(std::string(errors.begin(), errors.end()), "");
    const Bytes pcm = readFile("pcm.raw");
    EXPECT_EQ(pcm.size(), std::size_t(3 * 1536 * f.channels * 2));
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        // The int16 cast restores the sign: FF FF becomes -1, not 65535.
        loudest = std::max(loudest, std::abs(int(std::int16_t(pcm[i] | (pcm[i + 1] << 8)))));
    }
    EXPECT_LE(loudest, 1);
}

// Test names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, SilentAc3Frame, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::rebuild
