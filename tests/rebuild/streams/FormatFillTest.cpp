// Which fields of a stream header and its format the repair fills, from a
// small head built in code: a writer's placeholders get what the data or the
// format's other fields tell, and a field with a real value is left alone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rebuild/streams/FormatFill.h"
#include "storage/MemoryBackend.h"
#include "support/AviBuilder.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

// The WAVEFORMATEX fields, cbSize 0.
Bytes waveFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t avgBytes,
                 std::uint16_t blockAlign, std::uint16_t bits) {
    return cat({Bytes{std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(channels), 0}, le32(rate),
                le32(avgBytes), Bytes{std::uint8_t(blockAlign), std::uint8_t(blockAlign >> 8), std::uint8_t(bits), 0, 0, 0}});
}

// A BITMAPINFOHEADER of MJPG with the given frame size.
Bytes bitmapInfo(std::uint32_t width, std::uint32_t height) {
    return cat({le32(40), le32(width), le32(height), Bytes{1, 0, 24, 0}, fourcc("MJPG"), Bytes(20, 0)});
}

// An MPEG-1 layer II frame of 576 bytes: 192 kbit/s, 48 kHz, stereo.
Bytes mp2Frame() {
    Bytes f(576, 0);
    f[0] = 0xFF, f[1] = 0xFD, f[2] = 0xA4, f[3] = 0x44;
    return f;
}

// An AC-3 frame of 768 bytes: 192 kbit/s, 48 kHz, 2/0 (the head of a real one).
Bytes ac3Frame() {
    const Bytes head{0x0B, 0x77, 0x4B, 0xEE, 0x14, 0x40, 0x43, 0xE1, 0x06, 0xF4, 0x63, 0x70};
    Bytes f(768, 0);
    std::copy(head.begin(), head.end(), f.begin());
    return f;
}

// A JPEG that says 160x120 in its SOF0.
Bytes jpegFrame() {
    return cat({Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 120, 0x00, 160, 0x03}, Bytes(40, 0)});
}

struct Case {
    const char* name;
    StreamHeaderFields strh;
    Bytes strf;
    Bytes data;  // the stream's first chunk
    std::vector<std::pair<std::string, std::uint32_t>> fills;
};

// The head (main header with a frame time of 40 ms, one strl), then the chunk.
std::vector<std::pair<std::string, std::uint32_t>> fillsOf(const Case& c) {
    Bytes avih = mainHeader(0);
    const Bytes frameTime = le32(40000);
    std::copy(frameTime.begin(), frameTime.end(), avih.begin());
    const Bytes head = cat({fourcc("RIFF"), le32(0), fourcc("AVI "), fourcc("LIST"), le32(0), fourcc("hdrl"),
                            chunk("avih", avih), strl(c.strh, c.strf)});
    auto bytes = std::make_shared<Bytes>(cat({head, chunk("00dc", c.data)}));
    storage::Stream file(std::make_unique<storage::MemoryBackend>(bytes));
    avi::StreamHeaderBlock block;
    std::copy(bytes->begin() + 108, bytes->begin() + 108 + 64, block.bytes.begin());
    StreamTally tally;
    tally.count(head.size() + 8, std::uint32_t(c.data.size()));
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const FieldFill& f : placeholderFills(file, block, 108, tally)) out.emplace_back(f.field, f.value);
    return out;
}

TEST(FormatFill, PlaceholdersGetWhatTheDataTellsAndRealValuesStay) {
    const StreamHeaderFields pcm{"auds", "\x01\0\0\0", 1, 48000, 0, 4};
    const StreamHeaderFields killedAudio{"auds", "P\0\0\0", 1, 0, 0, 1};  // GStreamer's before it finishes
    const StreamHeaderFields mp3Frames{"auds", "U\0\0\0", 1152, 48000, 0, 0};
    const Case cases[] = {
        {"PCM, all real", pcm, waveFormat(1, 2, 48000, 192000, 4, 16), Bytes(3840, 0), {}},
        {"PCM nAvgBytesPerSec 0", pcm, waveFormat(1, 2, 48000, 0, 4, 16), Bytes(3840, 0),
         {{"nAvgBytesPerSec", 192000}}},
        {"PCM nBlockAlign 0", pcm, waveFormat(1, 2, 48000, 0, 0, 16), Bytes(3840, 0),
         {{"nBlockAlign", 4}, {"nAvgBytesPerSec", 192000}}},
        {"PCM dwRate 0", {"auds", "\x01\0\0\0", 1, 0, 0, 4}, waveFormat(1, 2, 48000, 192000, 4, 16),
         Bytes(3840, 0), {{"dwRate", 48000}}},
        {"MP2, a killed writer's set", killedAudio, waveFormat(0x50, 2, 48000, 0, 1, 16), mp2Frame(),
         {{"dwScale", 1152}, {"dwRate", 48000}, {"dwSampleSize", 0}, {"nBlockAlign", 1152}, {"nAvgBytesPerSec", 24000}}},
        {"AC-3 in bytes, a killed writer's set", {"auds", "\0\x20\0\0", 1, 0, 0, 1},
         waveFormat(0x2000, 2, 48000, 0, 1, 16), ac3Frame(), {{"dwRate", 24000}, {"nAvgBytesPerSec", 24000}}},
        {"MP3 with a real rate keeps nAvgBytesPerSec 0", mp3Frames, waveFormat(0x55, 2, 48000, 0, 1152, 0),
         mp2Frame(), {}},
        {"MP3 with a real rate, nBlockAlign 0", mp3Frames, waveFormat(0x55, 2, 48000, 16000, 0, 0), mp2Frame(),
         {{"nBlockAlign", 1152}}},
        {"audio the probes do not know", killedAudio, waveFormat(0xFF, 2, 48000, 0, 1, 16), Bytes(500, 7), {}},
        {"a frame header under another format tag", killedAudio, waveFormat(0xFFFE, 2, 48000, 0, 1, 16), mp2Frame(),
         {}},
        {"video, all real", {}, bitmapInfo(160, 120), jpegFrame(), {}},
        {"video dwRate 0 and frame size 0", {"vids", "MJPG", 1, 0, 0, 0}, bitmapInfo(0, 0), jpegFrame(),
         {{"dwRate", 25}, {"biWidth", 160}, {"biHeight", 120}}},
        {"video frame size the data does not tell", {}, bitmapInfo(0, 0), Bytes(100, 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fillsOf(c), c.fills);
    }
}

}  // namespace
}  // namespace quorvel::rebuild
