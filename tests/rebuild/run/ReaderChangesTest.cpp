// A file whose repair would change only what readers do not use is healthy
// to `check` and left alone by the repair as one the repair would not change
// at all: nothing written, not even the file's time, no undo file made and an
// earlier one kept as it was. A difference readers use is repaired as before,
// the not-counted ones beside it included.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "avi/AviLayout.h"
#include "rebuild/check/RepairCheck.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/LogLines.h"
#include "support/AviBuilder.h"
#include "support/RecordingWindow.h"
#include "support/RepairPromises.h"
#include "support/TempDir.h"
#include "support/TwoStreamAvi.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
using avi::AVIINDEXENTRY;

// Three video frames and three chunks of 8 kHz audio, each frame a JPEG's
// first bytes; the data between never reads as a chunk id.
[[nodiscard]] AviParts unindexedParts() {
    Bytes movi;
    for (int i = 0; i < 3; ++i) {
        append(movi, chunk("00dc", cat({{0xFF, 0xD8, 0xFF, 0xE0}, filled(20 + i, 0x55)})));
        append(movi, chunk("01wb", filled(400, 0x80)));
    }
    return videoAndAudioParts(movi);
}

std::int64_t mtimeNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

RebuildReport fix(const std::string& path, RecordingWindow& window) {
    window.name = path;
    RebuildReport report;
    EXPECT_EQ(runRebuild(window, {}, &report), RebuildOutcome::Fixed);
    return report;
}

// The healthy file: the unindexed one as the repair leaves it.
struct Healthy {
    Bytes bytes;
    std::size_t indexPos = 0;      // the idx1 chunk's header
    std::uint32_t moviStart = 0;   // the list type "movi", where the entries' offsets count from
    std::size_t audioLength = 0;   // the audio stream header's dwLength
};

[[nodiscard]] Healthy healthyFile() {
    TempDir dir;
    const AviParts parts = unindexedParts();
    writeFile("rec.avi", buildAvi(parts));
    RecordingWindow window;
    (void)fix("rec.avi", window);
    Healthy h;
    h.bytes = readFile("rec.avi");
    h.moviStart = offsetsOf(parts).moviStart;
    h.indexPos = h.moviStart + 4 + parts.moviChunks.size();
    for (std::size_t p = 8; p + 4 <= h.bytes.size(); ++p) {
        if (std::memcmp(&h.bytes[p], "auds", 4) == 0 && std::memcmp(&h.bytes[p - 8], "strh", 4) == 0) {
            h.audioLength = p + avi::StreamHeaderBlock::kDwLength;
        }
    }
    return h;
}

void setLe32(Bytes& b, std::size_t pos, std::uint32_t v) {
    const Bytes raw = le32(v);
    std::copy(raw.begin(), raw.end(), b.begin() + long(pos));
}

// Changes every idx1 entry whose id starts with `stream` ("0" video, "1"
// audio, "" all): `field` 4 (flags) or 8 (offset), through `change`.
void everyEntry(const Healthy& h, Bytes& b, const char* stream, std::size_t field,
                const std::function<std::uint32_t(std::uint32_t)>& change) {
    const std::uint32_t bytes = readLE32At(b, h.indexPos + 4);
    for (std::size_t e = h.indexPos + 8; e < h.indexPos + 8 + bytes; e += AVIINDEXENTRY::kSize) {
        if (std::strncmp(reinterpret_cast<const char*>(&b[e + 1]), stream, std::strlen(stream)) != 0) continue;
        setLe32(b, e + field, change(readLE32At(b, e + field)));
    }
}

constexpr std::size_t kFlags = 4, kOffset = 8;
constexpr std::uint32_t kKey = AVIINDEXENTRY::AVIIF_KEYFRAME;

void fromFileStart(const Healthy& h, Bytes& b) {
    everyEntry(h, b, "", kOffset, [&](std::uint32_t v) { return v + h.moviStart; });
}
void otherFlags(const Healthy& h, Bytes& b) {
    everyEntry(h, b, "", kFlags, [](std::uint32_t v) { return v | 0x100; });
}
void audioKeyframeBit(const Healthy& h, Bytes& b) {
    everyEntry(h, b, "1", kFlags, [](std::uint32_t v) { return v ^ kKey; });
}
void audioLengthBy(const Healthy& h, Bytes& b, int by) { setLe32(b, h.audioLength, readLE32At(b, h.audioLength) + std::uint32_t(by)); }

struct MutationCase {
    const char* name;
    std::function<void(const Healthy&, Bytes&)> mutate;
    bool counted;  // readers would read another file: the repair runs
};

const MutationCase kMutations[] = {
    {"OffsetsFromTheFileStart", fromFileStart, false},
    {"OtherFlagBits", otherFlags, false},
    {"AudioKeyframeBit", audioKeyframeBit, false},
    {"AudioLengthOneShort", [](const Healthy& h, Bytes& b) { audioLengthBy(h, b, -1); }, false},
    {"AudioLengthOneOver", [](const Healthy& h, Bytes& b) { audioLengthBy(h, b, 1); }, false},
    {"AllNotCountedAtOnce",
     [](const Healthy& h, Bytes& b) {
         fromFileStart(h, b);
         otherFlags(h, b);
         audioKeyframeBit(h, b);
         audioLengthBy(h, b, -1);
     },
     false},
    {"AudioLengthTwoShort", [](const Healthy& h, Bytes& b) { audioLengthBy(h, b, -2); }, true},
    {"VideoKeyframeBit",
     [](const Healthy& h, Bytes& b) { everyEntry(h, b, "0", kFlags, [](std::uint32_t v) { return v ^ kKey; }); },
     true},
    {"FrameCountOffBesideOffsetsFromTheFileStart",
     [](const Healthy& h, Bytes& b) {
         fromFileStart(h, b);
         setLe32(b, avi::kMainHeaderOffset + avi::MainAVIHeader::kDwTotalFrames, 2);
     },
     true},
};

void PrintTo(const MutationCase& c, std::ostream* os) { *os << c.name; }

class NotCounted : public ::testing::TestWithParam<MutationCase> {};

TEST_P(NotCounted, CheckAndRepairAgreeOnWhatIsHealthy) {
    const MutationCase& c = GetParam();
    const Healthy healthy = healthyFile();
    ASSERT_NE(healthy.audioLength, 0u);
    Bytes input = healthy.bytes;
    c.mutate(healthy, input);
    ASSERT_NE(input, healthy.bytes);

    TempDir dir;
    writeFile("rec.avi", input);
    const CheckReport checked = checkFile("rec.avi");
    EXPECT_EQ(checked.verdict, c.counted ? CheckVerdict::NeedsRepair : CheckVerdict::Healthy);
    EXPECT_GT(checked.bytesDiffering, 0u) << "the repair would write other bytes";
    const std::int64_t modified = mtimeNs("rec.avi");

    RecordingWindow window;
    const RebuildReport report = fix("rec.avi", window);
    ASSERT_FALSE(window.log.empty());
    EXPECT_EQ(window.log.back(), kLineFixed);
    EXPECT_EQ(report.unchanged, !c.counted);
    if (!c.counted) {
        EXPECT_EQ(readFile("rec.avi"), input) << "left alone";
        EXPECT_EQ(mtimeNs("rec.avi"), modified) << "nothing was written";
        EXPECT_TRUE(report.undoFile.empty());
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"rec.avi"}) << "no undo file";
        EXPECT_EQ(brokenPromise("rec.avi", input), "");
        return;
    }
    EXPECT_EQ(readFile("rec.avi"), healthy.bytes) << "repaired whole, what is not counted too";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"rec.avi", "rec.avi.undo"}));
    EXPECT_EQ(brokenPromise("rec.avi", input), "");
}

INSTANTIATE_TEST_SUITE_P(Mutations, NotCounted, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.name); });

// An undo file of an earlier repair beside a file left alone stays as it was.
TEST(NotCounted, AnEarlierUndoFileStaysAsItWas) {
    const Healthy healthy = healthyFile();
    Bytes input = healthy.bytes;
    fromFileStart(healthy, input);
    TempDir dir;
    writeFile("rec.avi", input);
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    writeFile("rec.avi.undo", earlier);

    RecordingWindow window;
    EXPECT_TRUE(fix("rec.avi", window).unchanged);
    EXPECT_EQ(readFile("rec.avi"), input);
    EXPECT_EQ(readFile("rec.avi.undo"), earlier);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"rec.avi", "rec.avi.undo"}));
}

// The walk behind the movi list for the old index steps over a chunk whose
// size is near 4 GiB: it once wrapped back onto the same chunk for ever.
TEST(ReaderChanges, AChunkBehindMoviOfNearlyFourGiBEndsTheWalk) {
    for (const std::uint32_t size : {0xFFFFFFF8u, 0xFFFFFFF7u}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const Bytes input = cat({buildAvi(unindexedParts()), {'J', 'U', 'N', 'K'}, le32(size), filled(16, 0)});
        writeFile("rec.avi", input);
        RecordingWindow window;
        window.name = "rec.avi";
        const RebuildOutcome outcome = runRebuild(window);
        if (outcome == RebuildOutcome::Fixed) {
            EXPECT_EQ(brokenPromise("rec.avi", input), "");
        } else {
            EXPECT_EQ(readFile("rec.avi"), input);
        }
    }
}

}  // namespace
}  // namespace quorvel::rebuild
