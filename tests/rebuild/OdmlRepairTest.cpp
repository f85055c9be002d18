// OpenDML files built in code, damaged as recordings get damaged, repaired by
// `quorvel-cli fix`, and read back by an independent walk and by ffmpeg: the
// standard indexes hold every chunk that survived, the counts are right, the
// segments tile the file, and a second run changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/Ffmpeg.h"
#include "support/OdmlBuilder.h"
#include "support/OdmlCheck.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

enum class OdmlDamage {
    Healthy,
    KilledInLastSegment,  // cut inside the last segment's data, as a writer killed before its trailer leaves it
    KilledIndexAsJunk,    // the same from a writer that had not yet named its super indexes (still JUNK)
    LastStdIndexesCut,    // the file ends where the last segment's standard indexes began
    SegmentHeaderZeroed,  // zeros over the second segment's RIFF and movi headers
    SuperIndexZeroed,     // every super index entry zero
    SuperIndexTooSmall,   // five segments, room for two super index entries
    NoSuperIndexSpace,    // no indx (and no room for one) in the stream header lists
};

struct OdmlCase {
    const char* name;
    OdmlDamage damage;
};

const OdmlCase kCases[] = {
    {"Healthy", OdmlDamage::Healthy},
    {"KilledInLastSegment", OdmlDamage::KilledInLastSegment},
    {"KilledIndexAsJunk", OdmlDamage::KilledIndexAsJunk},
    {"LastStdIndexesCut", OdmlDamage::LastStdIndexesCut},
    {"SegmentHeaderZeroed", OdmlDamage::SegmentHeaderZeroed},
    {"SuperIndexZeroed", OdmlDamage::SuperIndexZeroed},
    {"SuperIndexTooSmall", OdmlDamage::SuperIndexTooSmall},
    {"NoSuperIndexSpace", OdmlDamage::NoSuperIndexSpace},
};

void PrintTo(const OdmlCase& c, std::ostream* os) { *os << c.name; }

[[nodiscard]] std::string cli() { return QUORVEL_CLI_PATH; }

[[nodiscard]] int fix(const std::string& path, std::string* out = nullptr) {
    int status = 0;
    const std::string text = commandOutput(cli() + " fix " + shellQuote(path) + " 2>&1", &status);
    if (out) *out = text;
    return status;
}

[[nodiscard]] int packetsOf(const std::string& path, int stream) {
    const std::string out = commandOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                          " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                                          shellQuote(path));
    return std::atoi(out.c_str());
}

// Damages the file the layout describes; returns the chunks that survive.
std::vector<IndexedChunk> damage(const std::string& path, const OdmlFileLayout& l, OdmlDamage d) {
    std::vector<IndexedChunk> all = chunksOf(l);
    auto zeros = [](std::size_t n) { return Bytes(n, 0); };
    const OdmlSegmentAt& last = l.segments.back();
    switch (d) {
        case OdmlDamage::Healthy:
        case OdmlDamage::SuperIndexTooSmall:
        case OdmlDamage::NoSuperIndexSpace:
            return all;
        case OdmlDamage::KilledInLastSegment:
        case OdmlDamage::KilledIndexAsJunk: {
            // Inside the data of a chunk in the middle of the last segment.
            const auto inLast = std::find_if(all.begin(), all.end(), [&](const IndexedChunk& c) {
                return c.pos > last.moviListType;
            });
            const std::uint64_t cut = (inLast + 6)->pos + 8 + 100;
            resizeFile(path, cut);
            patchFile(path, last.riffPos + 4, le32(0));
            patchFile(path, last.moviListType - 4, le32(0));
            patchFile(path, 32 + 16, le32(0));
            for (const std::uint64_t strh : l.streamHeaderPos) patchFile(path, strh + 32, le32(0));
            if (d == OdmlDamage::KilledInLastSegment) {
                // The super indexes miss the last segment's entry.
                for (const std::uint64_t indx : l.indxPos) {
                    const std::uint32_t n = readLE32At(readFileAt(path, indx + 12, 4), 0);
                    patchFile(path, indx + 12, le32(n - 1));
                    patchFile(path, indx + 32 + 16 * (n - 1), zeros(16));
                }
            } else {
                patchFile(path, 4, le32(1430));  // a first RIFF size that leads nowhere
            }
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const IndexedChunk& c) { return c.pos + 8 + c.size > cut; }),
                      all.end());
            return all;
        }
        case OdmlDamage::LastStdIndexesCut:
            resizeFile(path, last.stdIndexPos[0]);
            return all;
        case OdmlDamage::SegmentHeaderZeroed:
            patchFile(path, l.segments[1].riffPos, zeros(24));
            return all;
        case OdmlDamage::SuperIndexZeroed:
            for (const std::uint64_t indx : l.indxPos) patchFile(path, indx + 32, zeros(16 * 16));
            return all;
    }
    return all;
}

class OdmlRepair : public ::testing::TestWithParam<OdmlCase> {};

TEST_P(OdmlRepair, StandardIndexesHoldEverySurvivingChunkAndTheCountsAreRight) {
    TempDir dir;
    const std::string path = dir.file("rec.avi");
    OdmlParts parts;
    const OdmlDamage d = GetParam().damage;
    if (d == OdmlDamage::KilledInLastSegment) parts.odmlAsJunk = true;
    if (d == OdmlDamage::KilledIndexAsJunk) parts.reserveIndxAsJunk = parts.odmlAsJunk = true;
    if (d == OdmlDamage::SuperIndexTooSmall) {
        parts.segments = 5;
        parts.indxSlots = 2;
    }
    if (d == OdmlDamage::NoSuperIndexSpace) parts.indxSpace = false;
    const OdmlFileLayout layout = writeOdmlFile(path, parts);
    const Bytes healthy = readFile(path);
    const std::vector<IndexedChunk> survivors = damage(path, layout, d);

    std::string log;
    ASSERT_EQ(fix(path, &log), 0) << log;
    EXPECT_NE(log.find("Fixed OK"), std::string::npos) << log;
    const Bytes fixed = readFile(path);
    if (d == OdmlDamage::Healthy) EXPECT_EQ(fixed, healthy);

    const OdmlView v = viewOdml(path);
    int videoFrames = 0, firstSegmentFrames = 0;
    std::uint64_t audioBytes = 0;
    for (const IndexedChunk& c : survivors) {
        if (c.stream == 0) {
            ++videoFrames;
            firstSegmentFrames += c.pos < layout.segments[1].riffPos;
        } else {
            audioBytes += c.size;
        }
    }
    if (d == OdmlDamage::NoSuperIndexSpace) {
        EXPECT_TRUE(v.chunks.empty());
    } else {
        EXPECT_EQ(v.chunks, survivors);
    }
    EXPECT_EQ(v.riffPos.size(), layout.segments.size());
    EXPECT_TRUE(v.segmentsTile);
    EXPECT_TRUE(v.moviInsideEachRiff);
    ASSERT_EQ(v.dwLength.size(), 2u);
    EXPECT_EQ(v.dwLength[0], std::uint32_t(videoFrames));
    EXPECT_EQ(v.dwLength[1], std::uint32_t(audioBytes / 2));
    EXPECT_EQ(v.dmlhTotalFrames, std::optional<std::uint32_t>(videoFrames));
    EXPECT_EQ(v.avihTotalFrames, std::uint32_t(firstSegmentFrames));
    EXPECT_NE(v.avihFlags & 0x10, 0u);
    if (d != OdmlDamage::NoSuperIndexSpace) EXPECT_TRUE(v.idx1Matches);
    if (d == OdmlDamage::SuperIndexTooSmall) EXPECT_LE(v.superEntries[0], 2u);

    // A second run finds the same chunks and writes the same bytes.
    ASSERT_EQ(fix(path), 0);
    EXPECT_EQ(readFile(path), fixed);

    if (haveFfmpeg()) {
        EXPECT_EQ(ffmpegDecodeErrors(path), "");
        EXPECT_EQ(packetsOf(path, 0), videoFrames);
        EXPECT_EQ(packetsOf(path, 1), int(survivors.size()) - videoFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, OdmlRepair, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
