// OpenDML files built in code, damaged as recordings get damaged, repaired by
// `quorvel-cli fix`, and read back by an independent walk and by ffmpeg: the
// standard indexes hold every chunk that survived, the counts are right, the
// segments tile the file, and a second run changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "storage/Stream.h"
#include "inspect/Inspection.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/run/RepairRun.h"
#include "rebuild/streams/StreamCatalog.h"
#include "support/FaultyBackend.h"
#include "support/Ffmpeg.h"
#include "support/RecordingWindow.h"
#include "support/MediaReaders.h"
#include "support/OdmlBuilder.h"
#include "support/OdmlCheck.h"
#include "support/RebuildStreams.h"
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
    FirstIndexesGarbled,  // garbage over the first segment's standard indexes and idx1, up to the next segment
    KilledWithoutIndexes, // a writer that keeps every index for its end, killed: idx1 only, no room for indx
    IndexesAtEnd,         // healthy, with every standard index at the end of the last segment
    MencoderLayout,       // healthy as mencoder writes it: indexes at the end, cut across the segments'
                          // boundaries, dmlh of the first segment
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
    {"FirstIndexesGarbled", OdmlDamage::FirstIndexesGarbled},
    {"KilledWithoutIndexes", OdmlDamage::KilledWithoutIndexes},
    {"IndexesAtEnd", OdmlDamage::IndexesAtEnd},
    {"MencoderLayout", OdmlDamage::MencoderLayout},
};

void PrintTo(const OdmlCase& c, std::ostream* os) { *os << c.name; }

[[nodiscard]] std::string cli() { return QUORVEL_CLI_PATH; }

[[nodiscard]] int fix(const std::string& path, std::string* out = nullptr) {
    int status = 0;
    const std::string text = commandOutput(cli() + " fix --no-undo " + shellQuote(path) + " 2>&1", &status);
    if (out) *out = text;
    return status;
}

// Damages the file the layout describes; returns the chunks that survive.
std::vector<IndexedChunk> damage(const std::string& path, const OdmlFileLayout& l, OdmlDamage d) {
    std::vector<IndexedChunk> all = chunksOf(l);
    auto zeros = [](std::size_t n) { return Bytes(n, 0); };
    const OdmlSegmentAt& last = l.segments.back();
    switch (d) {
        case OdmlDamage::Healthy:
        case OdmlDamage::IndexesAtEnd:
        case OdmlDamage::MencoderLayout:
        case OdmlDamage::SuperIndexTooSmall:
        case OdmlDamage::NoSuperIndexSpace:
            return all;
        case OdmlDamage::KilledInLastSegment:
        case OdmlDamage::KilledIndexAsJunk:
        case OdmlDamage::KilledWithoutIndexes: {
            // Inside the data of a chunk in the middle of the last segment.
            const auto inLast = std::find_if(all.begin(), all.end(), [&](const IndexedChunk& c) {
                return c.pos > last.moviListType;
            });
            const std::uint64_t cut = (inLast + (all.end() - inLast) * 3 / 4)->pos + 8 + 100;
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
            if (d == OdmlDamage::KilledWithoutIndexes) patchFile(path, l.segments[0].moviListType - 4, le32(0xFFFFEFF8));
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
        case OdmlDamage::FirstIndexesGarbled: {
            const std::uint64_t from = l.segments[0].stdIndexPos[0];
            patchFile(path, from, Bytes(l.segments[1].riffPos - from, 0xEE));
            return all;
        }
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
    if (d == OdmlDamage::KilledWithoutIndexes) parts.indxSpace = parts.writeStdIndexes = false;
    if (d == OdmlDamage::IndexesAtEnd) parts.indexesAtEnd = true;
    const bool mencoder = d == OdmlDamage::MencoderLayout;
    if (mencoder) {
        parts.indexesAtEnd = parts.dmlhOfFirstSegment = true;
        parts.stdIndexReach = 1;
    }
    const bool noSuperIndex = !parts.indxSpace;
    const OdmlFileLayout layout = writeOdmlFile(path, parts);
    const Bytes healthy = readFile(path);
    const std::string pristine = dir.file("pristine.avi");
    writeFile(pristine, healthy);
    const std::vector<IndexedChunk> survivors = damage(path, layout, d);

    // The check sees what the repair would change, and changes nothing.
    int checkStatus = 0;
    const std::string checked = commandOutput(cli() + " check " + shellQuote(path), &checkStatus);
    // Undamaged: the repair has nothing to change (without room for a super index it cannot add one).
    const bool healthyFile = d == OdmlDamage::Healthy || d == OdmlDamage::IndexesAtEnd || mencoder ||
                             d == OdmlDamage::NoSuperIndexSpace;
    EXPECT_EQ(checkStatus == 0, healthyFile) << checked;
    EXPECT_NE(checked.find("Layout: OpenDML"), std::string::npos) << checked;
    EXPECT_NE(checked.find("Segment 0: movi at "), std::string::npos) << checked;
    const Bytes damaged = readFile(path);

    std::string log;
    ASSERT_EQ(fix(path, &log), 0) << log;
    EXPECT_NE(log.find("Fixed OK"), std::string::npos) << log;
    const Bytes fixed = readFile(path);
    // The check's count is what the repair changed: differing bytes and growth.
    std::size_t changed = fixed.size() > damaged.size() ? fixed.size() - damaged.size() : 0;
    for (std::size_t i = 0; i < std::min(fixed.size(), damaged.size()); ++i) changed += fixed[i] != damaged[i];
    EXPECT_NE(checked.find("Bytes a repair would write differently: " + std::to_string(changed) + "\n"),
              std::string::npos)
        << checked;
    if (healthyFile) {
        EXPECT_EQ(fixed, healthy);
    }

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
    if (noSuperIndex) {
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
    EXPECT_EQ(v.dmlhTotalFrames, std::optional<std::uint32_t>(mencoder ? firstSegmentFrames : videoFrames));
    EXPECT_EQ(v.avihTotalFrames, std::uint32_t(firstSegmentFrames));
    EXPECT_NE(v.avihFlags & 0x10, 0u);
    if (!noSuperIndex) {
        EXPECT_TRUE(v.idx1Matches);
    }
    if (d == OdmlDamage::SuperIndexTooSmall) {
        EXPECT_LE(v.superEntries[0], 2u);
    }

    // A second run finds the same chunks and writes the same bytes.
    ASSERT_EQ(fix(path), 0);
    EXPECT_EQ(readFile(path), fixed);

    constexpr double kFrame = 1.0 / 25;
    if (haveFfmpeg()) {
        EXPECT_EQ(ffmpegDecodeErrors(path), "");
        EXPECT_EQ(ffprobePackets(path, 0), videoFrames);
        EXPECT_EQ(ffprobePackets(path, 1), int(survivors.size()) - videoFrames);
        for (const double t : {0.2, 0.5, 0.9}) {
            EXPECT_EQ(frameMd5AfterSeek(path, t), frameMd5AfterSeek(pristine, t)) << "seek to " << t;
        }
    }
    if (haveGstDiscoverer()) {
        const std::optional<double> seconds = gstDuration(path);
        ASSERT_TRUE(seconds.has_value());
        // Without a super index GStreamer goes by idx1, which holds the first segment.
        const int seen = noSuperIndex ? firstSegmentFrames : videoFrames;
        EXPECT_NEAR(*seconds, seen * kFrame, kFrame);
    }
    if (haveMediainfo()) {
        const std::optional<MediainfoVideo> video = mediainfoVideo(path);
        ASSERT_TRUE(video.has_value());
        EXPECT_EQ(video->frames, videoFrames);
        EXPECT_NEAR(video->seconds, videoFrames * kFrame, kFrame);
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, OdmlRepair, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files whose repair once came out other than a second repair of it would:
// each repaired once is healthy to the check, and a second repair changes no byte.
enum class FixedPointCase {
    IndxWithoutRoom,       // one segment; an indx with no room for an entry (the repair made it JUNK)
    TwoVideoIndxWithoutRoom,  // the same with two video streams, whose counts the two layouts give differently
    IndxOfGarbage,         // one segment; garbage over the super indexes
    SegmentsIndxOfGarbage, // three segments; garbage over the super indexes
    CutBehindOddChunkData, // cut behind the data of an odd-sized chunk in the last segment: its pad byte lost
    Idx1AmongTheData,      // one segment, healthy, with an idx1 of zeros between its data chunks
};

struct FixedPointParam {
    const char* name;
    FixedPointCase what;
};

const FixedPointParam kFixedPointCases[] = {
    {"IndxWithoutRoom", FixedPointCase::IndxWithoutRoom},
    {"TwoVideoIndxWithoutRoom", FixedPointCase::TwoVideoIndxWithoutRoom},
    {"IndxOfGarbage", FixedPointCase::IndxOfGarbage},
    {"SegmentsIndxOfGarbage", FixedPointCase::SegmentsIndxOfGarbage},
    {"CutBehindOddChunkData", FixedPointCase::CutBehindOddChunkData},
    {"Idx1AmongTheData", FixedPointCase::Idx1AmongTheData},
};

void PrintTo(const FixedPointParam& c, std::ostream* os) { *os << c.name; }

class OdmlFixedPoint : public ::testing::TestWithParam<FixedPointParam> {};

TEST_P(OdmlFixedPoint, TheRepairedFileIsHealthyAndASecondRepairChangesNothing) {
    TempDir dir;
    const std::string path = dir.file("rec.avi");
    const FixedPointCase what = GetParam().what;
    OdmlParts parts;
    const bool twoVideo = what == FixedPointCase::TwoVideoIndxWithoutRoom;
    const bool idx1AmongData = what == FixedPointCase::Idx1AmongTheData;
    if (what == FixedPointCase::IndxWithoutRoom || twoVideo || what == FixedPointCase::IndxOfGarbage || idx1AmongData) {
        parts.segments = 1;
    }
    if (idx1AmongData) parts.gapBytes = 1024;  // a JUNK chunk between the frames, renamed below
    if (what == FixedPointCase::IndxWithoutRoom || twoVideo) parts.indxSlots = 0;
    const OdmlFileLayout l = writeOdmlFile(path, parts);
    if (twoVideo) {
        // The audio stream becomes a second video stream: its header and every id of its chunks.
        Bytes b = readFile(path);
        for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
            if (std::memcmp(&b[i], "01wb", 4) == 0) std::memcpy(&b[i], "01dc", 4);
        }
        std::memcpy(&b[l.streamHeaderPos[1]], "vids", 4);
        writeFile(path, b);
    }
    std::optional<IndexedChunk> oddChunk;
    if (idx1AmongData) {
        const Bytes b = readFile(path);
        const auto junk = std::search(b.begin() + std::ptrdiff_t(l.segments[0].moviListType), b.end(),
                                      std::begin("JUNK"), std::begin("JUNK") + 4);
        ASSERT_NE(junk, b.end());
        patchFile(path, std::uint64_t(junk - b.begin()), fourcc("idx1"));
    }
    const Bytes before = readFile(path);
    if (what == FixedPointCase::IndxOfGarbage || what == FixedPointCase::SegmentsIndxOfGarbage) {
        for (const std::uint64_t indx : l.indxPos) patchFile(path, indx + 8, Bytes(24 + 16 * parts.indxSlots, 0xAB));
    }
    if (what == FixedPointCase::CutBehindOddChunkData) {
        // An audio chunk one byte shorter: its last byte becomes its pad byte, which the cut takes.
        const auto it = std::find_if(l.chunks.begin(), l.chunks.end(), [&](const OdmlChunk& c) {
            return c.stream == 1 && c.segment == parts.segments - 1 && c.pos > l.segments.back().moviListType + 1000;
        });
        ASSERT_NE(it, l.chunks.end());
        patchFile(path, it->pos + 4, le32(it->size - 1));
        resizeFile(path, it->pos + 8 + it->size - 1);
        oddChunk = IndexedChunk{1, it->pos, it->size - 1, true};
    }

    ASSERT_EQ(fix(path), 0);
    const Bytes once = readFile(path);
    // The index readers use is the one behind the data: nothing to change.
    if (idx1AmongData) EXPECT_EQ(once, before);
    int status = 0;
    const std::string checked = commandOutput(cli() + " check " + shellQuote(path), &status);
    EXPECT_EQ(status, 0) << checked;
    ASSERT_EQ(fix(path), 0);
    EXPECT_EQ(readFile(path), once);
    if (oddChunk) {
        const OdmlView v = viewOdml(path);
        ASSERT_FALSE(v.chunks.empty());
        EXPECT_EQ(v.chunks.back(), *oddChunk);
        EXPECT_EQ(once.size() % 2, 0u) << "the pad byte is back";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OdmlFixedPoint, ::testing::ValuesIn(kFixedPointCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A killed writer's file that shows it is OpenDML only behind its first movi
// list: the scan starts again as a segment scan there, and the invalid data
// in the first segment is reported once, not once a pass.
TEST(OdmlRepairRestart, InvalidDataInFrontOfTheRestartIsReportedOnce) {
    TempDir dir;
    const std::string path = dir.file("rec.avi");
    OdmlParts parts;
    parts.reserveIndxAsJunk = parts.odmlAsJunk = true;
    const OdmlFileLayout layout = writeOdmlFile(path, parts);
    patchFile(path, 4, le32(1430));  // a first RIFF size that leads nowhere, as avimux leaves it
    const auto audio = std::find_if(layout.chunks.begin(), layout.chunks.end(),
                                    [](const OdmlChunk& c) { return c.stream == 1 && c.segment == 0; });
    ASSERT_NE(audio, layout.chunks.end());
    patchFile(path, audio->pos, fourcc("zzzz"));

    std::string log;
    ASSERT_EQ(fix(path, &log), 0) << log;
    std::size_t lines = 0;
    for (std::size_t at = log.find("Found invalid data at"); at != std::string::npos;
         at = log.find("Found invalid data at", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
    const OdmlView v = viewOdml(path);
    EXPECT_EQ(v.riffPos.size(), layout.segments.size());
    EXPECT_EQ(v.chunks.size(), layout.chunks.size() - 1);  // all but the one whose id was lost
}

struct StreamRun {
    bool fixed = false;
    bool failed = false;  // "Can not write temp file" or "Can not write file"
    Bytes avi;
    std::vector<std::string> trace;
};

// The search, the scan and the commit over faulty storage, as the rebuild
// operation drives them.
StreamRun rebuildOverStreams(const Bytes& file, FaultPlan plan) {
    auto planPtr = std::make_shared<FaultPlan>(plan);
    auto aviBytes = std::make_shared<Bytes>(file);
    auto tempBytes = std::make_shared<Bytes>();
    StreamRun run;
    {
        RebuildStreams streams(std::make_unique<FaultyBackend>("avi", aviBytes, planPtr),
                               std::make_unique<FaultyBackend>("temp", tempBytes, planPtr));
        rebuild::RebuildState& s = streams.state;
        RecordingWindow window;
        run.fixed = rebuild::runRepair(s, streams.aviFile, streams.tempFile, window) == rebuild::RepairEnd::Done;
        run.failed = !run.fixed;
    }
    run.avi = *aviBytes;
    run.trace = planPtr->trace;
    return run;
}

// A write that fails at any point (the disk full from there on, or that one
// write lost or torn, as a kill leaves it) is reported; up to the first byte
// written the file is as it was, and behind it a second run repairs it as
// one run would.
TEST(OdmlWriteFaults, EveryFailedWriteAtEveryPointIsReportedAndRepeatable) {
    for (const OdmlDamage d : {OdmlDamage::KilledInLastSegment, OdmlDamage::KilledIndexAsJunk,
                               OdmlDamage::SegmentHeaderZeroed, OdmlDamage::SuperIndexTooSmall,
                               OdmlDamage::LastStdIndexesCut, OdmlDamage::FirstIndexesGarbled}) {
        SCOPED_TRACE(int(d));
        TempDir dir;
        OdmlParts parts;
        if (d == OdmlDamage::KilledIndexAsJunk) parts.reserveIndxAsJunk = parts.odmlAsJunk = true;
        if (d == OdmlDamage::SuperIndexTooSmall) {
            parts.segments = 5;
            parts.indxSlots = 2;
        }
        const std::string path = dir.file("rec.avi");
        const OdmlFileLayout layout = writeOdmlFile(path, parts);
        (void)damage(path, layout, d);
        const Bytes original = readFile(path);

        const StreamRun clean = rebuildOverStreams(original, {});
        ASSERT_TRUE(clean.fixed);
        const auto first = std::find_if(clean.trace.begin(), clean.trace.end(),
                                        [](const std::string& t) { return t.rfind("avi write", 0) == 0; });
        const int firstFileWrite = int(first - clean.trace.begin()) + 1;
        const auto reserve = std::find_if(clean.trace.begin(), clean.trace.end(),
                                          [](const std::string& t) { return t.rfind("avi reserve", 0) == 0; });
        ASSERT_LT(reserve, first) << "the space is reserved before the first write";
        for (const bool sticky : {true, false}) {
            for (const bool partial : {false, true}) {
                for (int k = 1; k <= int(clean.trace.size()); ++k) {
                    FaultPlan plan;
                    plan.failAt = k;
                    plan.sticky = sticky;
                    plan.partial = partial;
                    const StreamRun r = rebuildOverStreams(original, plan);
                    const std::string where = "failing " + clean.trace[std::size_t(k - 1)] +
                                              (sticky ? " and after" : " only") + (partial ? ", half written" : "");
                    EXPECT_TRUE(r.failed && !r.fixed) << where;
                    if (k < firstFileWrite || (k == firstFileWrite && !partial)) {
                        EXPECT_TRUE(r.avi == original) << where;
                    } else {
                        const StreamRun again = rebuildOverStreams(r.avi, {});
                        EXPECT_TRUE(again.fixed) << where;
                        EXPECT_TRUE(again.avi == clean.avi) << where << ": a second run repairs it as one run would";
                    }
                }
            }
        }
    }
}

// Sizes that wrap a 32-bit sum in every chunk the OpenDML parts read: each
// walk, scan and commit still ends.
TEST(OdmlTermination, HostileSizesInEveryPlaceEndEveryLoop) {
    OdmlFileLayout l;
    const Bytes healthy = buildOdml(OdmlParts{}, &l);
    std::vector<std::uint64_t> sizeFields = {4, 16, l.segments[1].riffPos + 4, l.segments[1].moviListType - 4,
                                             l.idx1Pos + 4, l.dmlhPos - 4 - 12, l.dmlhPos - 4};
    for (const std::uint64_t indx : l.indxPos) sizeFields.push_back(indx + 4);
    for (const std::uint64_t strh : l.streamHeaderPos) sizeFields.push_back(strh - 4);
    for (const OdmlSegmentAt& seg : l.segments) {
        for (const std::uint64_t ix : seg.stdIndexPos) sizeFields.push_back(ix + 4);
    }
    sizeFields.push_back(l.chunks[3].pos + 4);
    for (const std::uint64_t at : sizeFields) {
        for (const std::uint32_t size : {0xFFFFFFF8u, 0xFFFFFFFCu, 0xFFFFFFFFu, 0u}) {
            Bytes file = healthy;
            const Bytes v = le32(size);
            std::copy(v.begin(), v.end(), file.begin() + long(at));
            const StreamRun r = rebuildOverStreams(file, {});
            EXPECT_TRUE(r.fixed || r.failed) << at << " holding " << size;
        }
    }
}

// Peak memory of `quorvel-cli fix --no-undo FILE` in KiB (an upper bound: a
// forked child starts with the test's resident pages); -1 when it failed.
long fixPeakRssKiB(const std::string& file) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(QUORVEL_CLI_PATH, "quorvel-cli", "fix", "--no-undo", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int raw = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &raw, 0, &usage) != pid || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return -1;
    return usage.ru_maxrss;
}

// Sparse files of 9 GB and of 288 GB (90 segments, each with a JUNK gap of
// 3.2 GB), cut inside their last standard index: the repair's memory does not
// grow with the file.
TEST(OdmlMemory, PeakMemoryDoesNotGrowWithTheFile) {
    TempDir dir;
    long peak[2] = {};
    int i = 0;
    for (const int segments : {3, 90}) {
        OdmlParts parts;
        parts.segments = segments;
        parts.framesPerSegment = 200;
        parts.indxSlots = 128;
        parts.gapBytes = 3'200'000'000u;
        const std::string path = dir.file("sparse.avi");
        const OdmlFileLayout l = writeOdmlFile(path, parts);
        resizeFile(path, l.size - 1500);
        peak[i++] = fixPeakRssKiB(path);
        std::printf("peak RSS of the repair of %d segments: %ld KiB\n", segments, peak[i - 1]);
        const OdmlView v = viewOdml(path);
        EXPECT_EQ(v.chunks.size(), l.chunks.size());
        std::filesystem::remove(path);
    }
    ASSERT_GT(peak[0], 0);
    ASSERT_GT(peak[1], 0);
    // Under AddressSanitizer its own shadow and quarantine make the figures.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak[1] - peak[0], 4 * 1024) << peak[0] << " KiB on 9 GB, " << peak[1] << " KiB on 288 GB";
    EXPECT_LE(peak[1], 16 * 1024) << peak[1] << " KiB";
#endif
}

// A sparse file of 6 GB: a JUNK gap of 3 GB in the second and third segment's
// movi lists puts the last segment's chunks past 2^32.
TEST(OdmlBeyond4GiB, ChunksPastFourGibibytesAreIndexedAndTheLengthShows) {
    for (const OdmlDamage d : {OdmlDamage::Healthy, OdmlDamage::KilledInLastSegment, OdmlDamage::SegmentHeaderZeroed}) {
        SCOPED_TRACE(int(d));
        TempDir dir;
        const std::string path = dir.file("sparse.avi");
        OdmlParts parts;
        parts.gapBytes = 3'000'000'000u;
        parts.gapSegment = 1;
        const OdmlFileLayout layout = writeOdmlFile(path, parts);
        ASSERT_GT(layout.chunks.back().pos, std::uint64_t(1) << 32);
        const std::vector<IndexedChunk> survivors = damage(path, layout, d);
        ASSERT_GT(survivors.back().pos, std::uint64_t(1) << 32);

        // The window's repair: the gauge goes over every segment of the file.
        RecordingWindow window;
        window.name = path;
        ASSERT_EQ(rebuild::runRebuild(window, rebuild::RebuildOptions{false}), rebuild::RebuildOutcome::Fixed);
        ASSERT_GE(window.progress.size(), 2u);
        EXPECT_TRUE(std::is_sorted(window.progress.begin(), window.progress.end()));
        EXPECT_GE(window.progress[window.progress.size() - 2], 90);
        EXPECT_EQ(window.progress.back(), 100);

        const OdmlView v = viewOdml(path);
        EXPECT_EQ(v.chunks, survivors);
        EXPECT_TRUE(v.segmentsTile);
        EXPECT_EQ(v.riffPos.size(), layout.segments.size());
        int frames = 0;
        for (const IndexedChunk& c : survivors) frames += c.stream == 0;
        EXPECT_EQ(v.dwLength[0], std::uint32_t(frames));
        EXPECT_EQ(v.dmlhTotalFrames, std::optional<std::uint32_t>(frames));

        // 25 frames a second: the inspection shows the whole file's length.
        const std::string inspected = commandOutput(cli() + " inspect " + shellQuote(path));
        EXPECT_NE(inspected.find("Video Length: 0:0:" + std::to_string(frames / 25)), std::string::npos) << inspected;
        if (haveFfmpeg()) {
            EXPECT_EQ(ffmpegDecodeErrors(path), "");
            EXPECT_EQ(ffprobePackets(path, 0), frames);
        }
    }
}

}  // namespace
}  // namespace quorvel::test
