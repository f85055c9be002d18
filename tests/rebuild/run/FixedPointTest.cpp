// Every repair that reports "Fixed OK" is a fixed point: check of the result
// says healthy, a second repair changes no byte, and undo gives the input
// back. Searched for counterexamples over damaged files made at random, and
// held for each one found so far.
//
// The search is bounded for the suite (QUORVEL_FIXED_POINT_SECONDS, default
// 4, and QUORVEL_FIXED_POINT_FILES, default 2000, whichever ends first); a
// long search by hand raises both, QUORVEL_FIXED_POINT_SEED picks the first
// seed (default 1), and QUORVEL_FIXED_POINT_KEEP names a folder that receives
// each counterexample's input as seed-N.avi.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "rebuild/check/RepairCheck.h"
#include "rebuild/run/RebuildOperation.h"
#include "support/AviBuilder.h"
#include "support/DamageGenerator.h"
#include "support/OdmlBuilder.h"
#include "support/RecordingWindow.h"
#include "support/RepairPromises.h"
#include "support/TempDir.h"
#include "support/TwoStreamAvi.h"

namespace quorvel::test {
namespace {

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

TEST(FixedPoint, RepairsOfRandomDamagedFilesAreFixedPoints) {
    TempDir dir;
    const std::uint64_t first = fromEnvironment("QUORVEL_FIXED_POINT_SEED", 1);
    const std::uint64_t files = fromEnvironment("QUORVEL_FIXED_POINT_FILES", 2000);
    const auto seconds = std::chrono::seconds(fromEnvironment("QUORVEL_FIXED_POINT_SECONDS", 4));
    const auto until = std::chrono::steady_clock::now() + seconds;
    std::uint64_t tried = 0, fixed = 0, broken = 0;
    // At least kLeast files however slow the machine (the sanitizers' build), then as many as the time allows.
    constexpr std::uint64_t kLeast = 25;
    for (std::uint64_t seed = first; seed < first + files && (tried < kLeast || std::chrono::steady_clock::now() < until);
         ++seed) {
        const DamagedFile f = generateDamagedAvi(seed);
        writeFile("clip.avi", f.bytes);
        const PromiseResult r = tryRepairPromises("clip.avi");
        ++tried;
        fixed += r.fixed ? 1 : 0;
        if (r.broken.empty()) continue;
        ADD_FAILURE() << f.recipe << ": " << r.broken;
        if (const char* keep = std::getenv("QUORVEL_FIXED_POINT_KEEP")) {
            writeFile(std::string(keep) + "/seed-" + std::to_string(seed) + ".avi", f.bytes);
        }
        if (++broken == 20) break;
    }
    std::cout << "tried " << tried << " files from seed " << first << ", " << fixed << " fixed, " << broken
              << " counterexamples\n";
    EXPECT_GE(fixed * 2, tried) << "most damaged files should be repairable";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

Bytes classicFile(const Bytes& movi, const Bytes& tail = {}) { return buildAvi(videoAndAudioParts(movi, tail)); }

const std::size_t kMoviStart = offsetsOf(videoAndAudioParts()).moviStart;

bool repairOnce(const std::string& path) {
    RecordingWindow w;
    w.name = path;
    return rebuild::runRebuild(w, rebuild::RebuildOptions{false}) == rebuild::RebuildOutcome::Fixed;
}

// Writes `file` as clip.avi and expects its repair to keep the promises;
// then repairs it once more, without undo, for the caller to look at.
[[nodiscard]] bool keepsThePromises(const char* name, const Bytes& file) {
    writeFile("clip.avi", file);
    const PromiseResult r = tryRepairPromises("clip.avi");
    EXPECT_TRUE(r.fixed) << name;
    EXPECT_EQ(r.broken, "") << name;
    return repairOnce("clip.avi");
}

// An idx1 of the chunks laid out by cat() from offset 4: id, size (even, so
// the offsets follow each other without pad bytes).
Bytes idx1Of(std::initializer_list<std::pair<const char*, std::uint32_t>> chunks) {
    Bytes entries;
    std::uint32_t offset = 4;
    for (const auto& [id, size] : chunks) {
        append(entries, cat({fourcc(id), le32(0x10), le32(offset), le32(size)}));
        offset += 8 + size;
    }
    return chunk("idx1", entries);
}

// Zeros with a few bytes put in, as the repair fuzzer leaves its findings.
Bytes sparseFile(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> puts) {
    Bytes b(size, 0);
    for (const auto& [at, bytes] : puts) std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

struct LeftCase {
    const char* name;
    Bytes file;
    const char* why;  // what the line says the repair would write
};

// Files whose repair would write a field that its own walks of the file read
// as structure, so that the next repair finds another file: each is left as it
// is. All have "AVI LIST" at 8, a header list from 12 whose size leads the
// movi search to "movi", and a first "strl" at 88 of size 0 whose "strh" holds
// "vids"; dwLength lies at 0x8c.
std::vector<LeftCase> leftAsItIsCases() {
    const auto head = [](std::uint32_t hdrlSize) {
        return std::pair<std::size_t, Bytes>{8, cat({text("AVI LIST"), le32(hdrlSize)})};
    };
    const std::pair<std::size_t, Bytes> strl{0x58, cat({text("LIST"), le32(0), text("strlstrh"), le32(0), text("vids")})};
    // A chunk of size 0x68 at 0x18 (the main header's id shifted by a byte):
    // a walk by sizes from there steps to 0x88 and reads dwLength as a size.
    const std::pair<std::size_t, Bytes> shiftedAvih{0x1c, le32(0x68)};
    const std::pair<std::size_t, Bytes> rate{0x84, le32(25)};  // dwRate
    const Bytes frame = cat({text("00db"), le32(0)});
    return {
        // Where dwLength sends that walk once written lies a second strl with
        // an indx that has room: the repaired file is taken for an OpenDML one.
        {"dwLength leads the header walk to a super index",
         sparseFile(810, {head(0x2f2), shiftedAvih, strl, rate, {0x134, cat({text("LIST"), le32(0xbe), text("strl")})},
                          {0x184, le32(0x12)}, {0x19a, cat({text("indx"), le32(0x58)})},
                          {0x30e, cat({text("movi"), frame, frame, frame})}}),
         "fields that make its walk of the header find an OpenDML file"},
        {"dwLength leads the header walk to a super index, one frame",
         sparseFile(762, {head(0x2d2), shiftedAvih, strl, rate, {0x96, Bytes{1}},
                          {0xf4, cat({text("LIST"), le32(0xae), text("strl")})}, {0x144, le32(0x12)},
                          {0x15a, cat({text("indx"), le32(0x48)})}, {0x2ee, cat({text("movi"), frame})}}),
         "fields that make its walk of the header find an OpenDML file"},
        // "movi" without its LIST id, then a "01wb" whose size's last byte is
        // the "i" of an "idx1" at an odd offset: the pad byte in front of the
        // new idx1 makes "01wb" a whole chunk of size 0.
        {"the pad byte completes a chunk header",
         sparseFile(265, {head(0xde), strl, {0x85, Bytes{8}}, {0xfa, text("movi01wb")}, {0x105, text("idx1")}}),
         "bytes inside the chunks that its scan reads"},
        // "movi" inside the stream header: the new idx1 goes at 0x8a and
        // dwLength is written over its id.
        {"dwLength over the new idx1", sparseFile(172, {head(0x0f), {0x27, text("S")}, strl, {0x86, text("movi")}}),
         "header fields over the new idx1"},
        // The movi list found only through dwLength read as a size.
        {"dwLength leads the movi search to movi",
         sparseFile(172, {head(4), shiftedAvih, strl, rate, {0x8c, le32(6)}, {0x9e, text("movi")}}),
         "fields that its search for the movi list reads as chunk sizes"},
    };
}

// The repair of c.file writes nothing and ends with the line that says why;
// check says it cannot be repaired, with the same line.
void expectLeftAsItIs(TempDir& dir, const LeftCase& c) {
    SCOPED_TRACE(c.name);
    writeFile("clip.avi", c.file);
    RecordingWindow w;
    w.name = "clip.avi";
    EXPECT_EQ(rebuild::runRebuild(w), rebuild::RebuildOutcome::LeftAsItIs);
    EXPECT_EQ(readFile("clip.avi"), c.file);
    ASSERT_FALSE(w.log.empty());
    EXPECT_EQ(w.log.back().rfind(std::string("Left as it is: the repair would write ") + c.why, 0), 0u) << w.log.back();
    const rebuild::CheckReport report = rebuild::checkFile("clip.avi");
    EXPECT_EQ(report.verdict, rebuild::CheckVerdict::CannotRepair);
    EXPECT_EQ(report.status.message(), w.log.back());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << "no undo file, no temporary index";
}

// The counterexamples the search found, each as the smallest file that shows it.
TEST(FixedPoint, CounterexamplesFoundSoFar) {
    TempDir dir;
    const Bytes v = chunk("00dc", filled(6, 0x00));
    const Bytes a = chunk("01wb", filled(4, 0x80));
    const Bytes oddV = chunk("00dc", filled(5, 0x00));  // with its pad byte
    Bytes cutBehindOddData = classicFile(cat({v, a, oddV}));
    cutBehindOddData.pop_back();
    Bytes headerListAsMovi = classicFile(cat({v, a}), idx1Of({{"00dc", 6}, {"01wb", 4}}));
    std::copy_n(fourcc("movi").begin(), 4, headerListAsMovi.begin() + 20);
    // dwTotalFrames (at 48) 0x6264 behind flags ending in "00": a chunk "00db"
    // of size 0 for a scan that reads the main header.
    const Bytes frameCountAsChunk = cat({fourcc("00db"), le32(0)});
    std::copy(frameCountAsChunk.begin(), frameCountAsChunk.end(), headerListAsMovi.begin() + 46);
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::size_t> entries;  // in the new index behind the movi list; not looked at for OpenDML
    };
    const Case cases[] = {
        // The new index went right behind the JUNK, at an odd offset where
        // readers that honour the pad byte do not look for it.
        {"odd JUNK at the end of the movi list", classicFile(cat({v, a, chunk("JUNK", filled(5, 0), false)})), 2},
        {"last chunk shifted to an odd offset by garbage", classicFile(cat({v, Bytes{1, 2, 3}, a})), 2},
        // The last frame was taken for a chunk cut short and the index written over it.
        {"cut behind an odd-sized chunk's data", cutBehindOddData, 3},
        // The search past the INFO list's type went into the old index and
        // took its entries for chunks; the next repair found the new ones.
        {"INFO list in front of the old index",
         classicFile(cat({v, a}), cat({list("INFO", chunk("ISFT", filled(7, 'q'))),
                                       idx1Of({{"00dc", 6}, {"01wb", 4}})})),
         2},
        // Three zero bytes put the chunks at odd offsets; the scan reads the
        // last chunk's pad byte as an id, and the old index begins one byte on.
        {"old index behind a pad byte the scan reads as an id",
         classicFile(cat({v, Bytes(3, 0), chunk("00dc", filled(25, 0x00))}),
                     chunk("idx1", cat({fourcc("00dc"), le32(0x10), le32(4), le32(6)}))),
         2},
        // A size no chunk can have, then no pair up to the end: the search
        // passed the new index the first repair wrote and ended elsewhere.
        {"invalid data behind a chunk of impossible size",
         classicFile(cat({v, chunk("ix02", filled(24, 0x11)), fourcc("01wb"), le32(0x98D8CF04), filled(6, 0x11)})), 1},
        // A size past the end of the file, a chunk found behind it: the next
        // repair found that size reaching into the index the first one wrote.
        {"a size past the end that reaches into the new index", classicFile(cat({v, fourcc("00dc"), le32(40), a})), 2},
        // The first repair looked for a segment behind what the cut old
        // index's size claims and took the file for a classic one; the
        // second, behind the index it had written, found the segment.
        {"a segment inside what an old index's size claims",
         classicFile(cat({v, a}), cat({fourcc("idx1"), le32(0x69000000), filled(48, 0), fourcc("RIFF"), le32(4 + 12 + 14),
                                      fourcc("AVIX"), list("movi", v)})),
         std::nullopt},
        // The header list's type damaged into "movi": the scan went through
        // the headers and took a count for a chunk, and the commit wrote the
        // count.
        {"the header list taken for the movi list", headerListAsMovi, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool repairedAgain = keepsThePromises(c.name, c.file);
        EXPECT_TRUE(repairedAgain) << c.name;
        // Readers find the index right behind the movi list, at an even offset.
        if (!repairedAgain || !c.entries) continue;
        const Bytes after = readFile("clip.avi");
        const std::uint32_t moviSize = readLE32At(after, kMoviStart - 4);
        EXPECT_EQ(moviSize % 2, 0u) << c.name;
        EXPECT_EQ(readIndexAt(after, kMoviStart + moviSize).size(), *c.entries) << c.name;
    }
    for (const LeftCase& c : leftAsItIsCases()) expectLeftAsItIs(dir, c);
    // Seeds of the generator whose files were counterexamples.
    for (const std::uint64_t seed : {12u, 41u, 68u, 71u, 123u, 130u, 131u, 143u, 178u, 191u, 226u, 230u, 244u, 270u, 18603u}) {
        const DamagedFile f = generateDamagedAvi(seed);
        writeFile("clip.avi", f.bytes);
        EXPECT_EQ(tryRepairPromises("clip.avi").broken, "") << f.recipe;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

// OpenDML files built from healthy ones (segments of four frames, each frame
// followed by its audio) whose first repair left what the second did not
// find as the first had.
struct SegmentCase {
    const char* name;
    Bytes file;
    std::size_t segments;            // after the repair
    std::uint64_t secondMovi = 0;    // where the second segment's "movi" is then (0: not looked at)
    std::uint64_t firstDataEnd = 0;  // what the first movi list still holds then (0: not looked at)
};

void putLE32(Bytes& file, std::uint64_t pos, std::uint32_t v) {
    const Bytes b = le32(v);
    std::copy(b.begin(), b.end(), file.begin() + std::ptrdiff_t(pos));
}

OdmlChunk lastOf(const OdmlFileLayout& l, int segment, int stream) {
    return *std::find_if(l.chunks.rbegin(), l.chunks.rend(),
                         [&](const OdmlChunk& c) { return c.segment == segment && c.stream == stream; });
}

// Cuts `file` (of two segments) in front of its last video chunk and lets
// the chunk three in front of that claim 40 bytes past the end, across two
// whole ones; returns where the claiming chunk is.
std::uint64_t cutWithAClaimPastTheEnd(Bytes& file, const OdmlFileLayout& l) {
    const OdmlChunk lastVideo = lastOf(l, 1, 0);
    file.resize(lastVideo.pos);
    const auto lastVideoAt =
        std::find_if(l.chunks.begin(), l.chunks.end(), [&](const OdmlChunk& c) { return c.pos == lastVideo.pos; });
    const OdmlChunk claiming = *(lastVideoAt - 3);
    putLE32(file, claiming.pos + 4, std::uint32_t(lastVideo.pos + 40 - claiming.pos - 8));
    return claiming.pos;
}

// Chunks whose sizes claim their data run on across standard indexes or an
// idx1: the first repair and the second must judge the claim alike, whatever
// the first wrote.
std::vector<SegmentCase> claimCases() {
    OdmlFileLayout l2;
    const Bytes two = buildOdml(OdmlParts{.segments = 2, .framesPerSegment = 4}, &l2);

    // The first segment's last video frame claims its data run on to the
    // audio's standard index, across the video's, which the super index
    // names. The first repair took the frame for damage and wrote a new
    // video index at the end of the file; the old one, no longer named, did
    // not stop the second repair from taking the frame whole.
    Bytes acrossAnOldIndex = two;
    const OdmlChunk video0 = lastOf(l2, 0, 0);
    putLE32(acrossAnOldIndex, video0.pos + 4, std::uint32_t(l2.segments[0].stdIndexPos[1] - video0.pos - 8));

    // Cut inside the last segment, one chunk claiming 40 bytes past the end
    // and two whole ones inside that claim: the repair appends the last
    // segment's standard indexes there, and the next repair must not take
    // the claim, now whole, across them.
    Bytes claimAcrossTheNewIndexes = two;
    const std::uint64_t claimPos = cutWithAClaimPastTheEnd(claimAcrossTheNewIndexes, l2);

    // One segment, a data chunk behind its idx1, and the last audio chunk in
    // front claiming its data run on across the standard indexes and the
    // idx1. The first repair took the claim for damage at the idx1 where the
    // movi size puts it, then moved the idx1 behind the last chunk; the next
    // repair found nothing in the claim's way.
    OdmlFileLayout l1;
    Bytes acrossAMovedIdx1 = buildOdml(OdmlParts{.segments = 1, .framesPerSegment = 4}, &l1);
    const std::uint64_t idx1End = l1.idx1Pos + 8 + readLE32At(acrossAMovedIdx1, l1.idx1Pos + 4);
    const OdmlChunk audioInFront = lastOf(l1, 0, 1);
    putLE32(acrossAMovedIdx1, audioInFront.pos + 4, std::uint32_t(idx1End - audioInFront.pos - 8));
    append(acrossAMovedIdx1, chunk("00db", filled(192, 7)));

    // The same claim as a JUNK chunk's.
    Bytes junkClaimAcrossTheNewIndexes = claimAcrossTheNewIndexes;
    std::copy_n(fourcc("JUNK").begin(), 4, junkClaimAcrossTheNewIndexes.begin() + std::ptrdiff_t(claimPos));

    return {
        {"a chunk across an old standard index the repair no longer names", acrossAnOldIndex, 2},
        {"a claim cut short across the standard indexes the repair appended", claimAcrossTheNewIndexes, 2},
        {"a chunk across an idx1 the repair moves behind the data", acrossAMovedIdx1, 1},
        {"a JUNK claim cut short across the standard indexes the repair appended", junkClaimAcrossTheNewIndexes, 2},
    };
}

// Chunks across segment headers, and segments the first repair restored or
// ended: the second repair finds each segment where the first put it.
std::vector<SegmentCase> segmentHeaderCases() {
    OdmlFileLayout l2;
    const Bytes two = buildOdml(OdmlParts{.segments = 2, .framesPerSegment = 4}, &l2);
    OdmlFileLayout l3;
    const Bytes three = buildOdml(OdmlParts{.segments = 3, .framesPerSegment = 4}, &l3);

    // Cut inside the third segment; the second one's video index claims 40
    // bytes past the end. Cut short, it sends the scan on to the third
    // segment's header; once whole by the indexes the repair appended, it
    // must not swallow that segment.
    Bytes indexClaimAcrossTheNewIndexes = three;
    const std::uint64_t cutAt = lastOf(l3, 2, 0).pos;
    indexClaimAcrossTheNewIndexes.resize(cutAt);
    const std::uint64_t ix = l3.segments[1].stdIndexPos[0];
    putLE32(indexClaimAcrossTheNewIndexes, ix + 4, std::uint32_t(cutAt + 40 - ix - 8));

    // Three segments; the first RIFF's size leads to the third one's header,
    // the second RIFF's size is 0, and the second segment's audio index
    // claims its data run on into the third segment. The first repair
    // stopped the claim at the header the first size led to; it wrote sizes
    // that lead to each header, and the next repair must stop the claim at
    // the one where the second size ends.
    Bytes indexAcrossALaterHeader = three;
    putLE32(indexAcrossALaterHeader, 4, std::uint32_t(l3.segments[2].riffPos - 8));
    putLE32(indexAcrossALaterHeader, l3.segments[1].riffPos + 4, 0);
    const std::uint64_t audioIx = l3.segments[1].stdIndexPos[1];
    putLE32(indexAcrossALaterHeader, audioIx + 4, std::uint32_t(l3.segments[2].moviListType + 4 - audioIx - 8));

    // The middle segment's last audio chunk claims its data run on into the
    // third segment, across that segment's header where the middle one's
    // RIFF size ends: the third segment must stay one.
    Bytes acrossTheRecordedEnd = three;
    const OdmlChunk audio1 = lastOf(l3, 1, 1);
    putLE32(acrossTheRecordedEnd, audio1.pos + 4, std::uint32_t(l3.segments[2].moviListType + 4 - audio1.pos - 8));

    // The second segment's header destroyed and three bytes of garbage in
    // front of its first chunk: the header the repair restores ends right at
    // that chunk, where the next repair finds it.
    Bytes restoredHeader = two;
    std::fill_n(restoredHeader.begin() + std::ptrdiff_t(l2.segments[1].riffPos), 24, 'Z');
    restoredHeader.insert(restoredHeader.begin() + std::ptrdiff_t(l2.segments[1].moviListType + 4), {'Z', 'Z', 'Z'});

    // The first segment without its idx1, an idx1 of garbage in place of one
    // of its audio chunks: the repair's idx1 goes behind the segment's last
    // data chunk, not over that one.
    OdmlFileLayout noIdx1;
    Bytes idx1AmongTheChunks = buildOdml(OdmlParts{.segments = 2, .framesPerSegment = 4, .writeIdx1 = false}, &noIdx1);
    const OdmlChunk firstAudio = noIdx1.chunks[1];
    std::copy_n(fourcc("idx1").begin(), 4, idx1AmongTheChunks.begin() + std::ptrdiff_t(firstAudio.pos));

    const OdmlChunk lastOfFirst = lastOf(noIdx1, 0, 1);
    return {
        {"an index claim cut short across the standard indexes the repair appended", indexClaimAcrossTheNewIndexes, 3},
        {"a chunk across its segment's recorded end, where the next header lies", acrossTheRecordedEnd, 3},
        {"an index across a segment header the repair's sizes lead to", indexAcrossALaterHeader, 3},
        {"a restored segment header a few bytes in front of its chunk", restoredHeader, 2,
         l2.segments[1].moviListType + 3},
        {"an idx1 among the first segment's chunks", idx1AmongTheChunks, 2, 0,
         lastOfFirst.pos + 8 + lastOfFirst.size},
    };
}

// Stream lists without usable room for a super index: the first repair
// makes the room the second finds.
std::vector<SegmentCase> headerRoomCases() {
    // No room for super indexes in the stream lists (a JUNK chunk in front of
    // movi has it), and a JUNK chunk in front of the audio's stream list,
    // where the walk over the stream headers ends. Laid out anew for the
    // super indexes, the header was walked to the audio stream the next time,
    // whose chunks ("01dc", first byte 0x55) then got other keyframe flags.
    OdmlFileLayout noRoom;
    Bytes walkMissesAStream =
        buildOdml(OdmlParts{.segments = 2, .framesPerSegment = 4, .indxSpace = false, .junkBeforeMovi = 1024}, &noRoom);
    for (const OdmlChunk& c : noRoom.chunks) {
        if (c.stream != 1) continue;
        std::copy_n(fourcc("01dc").begin(), 4, walkMissesAStream.begin() + std::ptrdiff_t(c.pos));
        walkMissesAStream[c.pos + 8] = 0x55;
    }
    const Bytes emptyJunk = cat({fourcc("JUNK"), le32(0)});
    walkMissesAStream.insert(walkMissesAStream.begin() + std::ptrdiff_t(noRoom.streamHeaderPos[1] - 20), emptyJunk.begin(),
                             emptyJunk.end());
    for (const std::size_t sizeAt : {4, 16}) putLE32(walkMissesAStream, sizeAt, readLE32At(walkMissesAStream, sizeAt) + 8);

    // Two segments, the video's "indx" too small for an index header (size
    // 0), then a JUNK over the rest of its room, or a name. The first repair
    // made it JUNK; only the second took the JUNK behind it for the room, or
    // laid the header out anew for a super index.
    OdmlFileLayout small;
    const Bytes roomy = buildOdml(OdmlParts{.segments = 2, .framesPerSegment = 4, .junkBeforeMovi = 1024}, &small);
    const std::uint32_t indxSize = readLE32At(roomy, small.indxPos[0] + 4);
    const auto tinyIndxThen = [&](const char* id) {
        Bytes file = roomy;
        const Bytes tinyThen = cat({fourcc("indx"), le32(0), fourcc(id), le32(indxSize - 8)});
        std::copy(tinyThen.begin(), tinyThen.end(), file.begin() + std::ptrdiff_t(small.indxPos[0]));
        return file;
    };

    // The video's super index space a reserved JUNK right behind its stream
    // header of 56 bytes, in front of its format. The commit named it "indx",
    // then wrote the stream header back as a block of 64 bytes read before,
    // "JUNK" again: no super index named the new standard indexes, and the
    // next repair took a claim cut short, now whole, across them.
    OdmlFileLayout junkRoom;
    Bytes spaceBehindTheStreamHeader =
        buildOdml(OdmlParts{.segments = 2, .framesPerSegment = 4, .reserveIndxAsJunk = true}, &junkRoom);
    const auto at = [&](std::uint64_t pos) { return spaceBehindTheStreamHeader.begin() + std::ptrdiff_t(pos); };
    const std::uint64_t strhEnd =
        junkRoom.streamHeaderPos[0] + readLE32At(spaceBehindTheStreamHeader, junkRoom.streamHeaderPos[0] - 4);
    const std::uint64_t space = junkRoom.indxPos[0];
    std::rotate(at(strhEnd), at(space), at(space + 8 + readLE32At(spaceBehindTheStreamHeader, space + 4)));
    (void)cutWithAClaimPastTheEnd(spaceBehindTheStreamHeader, junkRoom);

    // The video's reserved JUNK room of two slots, then an "indx" with room
    // for an index header and no entry, then a JUNK over the rest. The first
    // repair took the "indx" for the space, had no room and made it JUNK;
    // the second took the JUNK in front and wrote a super index there.
    OdmlFileLayout reserved;
    Bytes indxWithoutRoomBehindJunk =
        buildOdml(OdmlParts{.segments = 2, .framesPerSegment = 4, .reserveIndxAsJunk = true}, &reserved);
    const std::uint32_t roomSize = readLE32At(indxWithoutRoomBehindJunk, reserved.indxPos[0] + 4);
    const Bytes split = cat({fourcc("JUNK"), le32(24 + 2 * 16), filled(24 + 2 * 16, 0), fourcc("indx"), le32(24),
                             filled(24, 0), fourcc("JUNK"), le32(roomSize - 56 - 8 - 24 - 8)});
    std::copy(split.begin(), split.end(), indxWithoutRoomBehindJunk.begin() + std::ptrdiff_t(reserved.indxPos[0]));

    return {
        {"a stream list the walk over the stream headers misses", walkMissesAStream, 2},
        {"an indx without room for an entry behind a reserved JUNK that has room", indxWithoutRoomBehindJunk, 2},
        {"a super index space right behind a stream header of 56 bytes", spaceBehindTheStreamHeader, 2},
        {"an indx too small for an index header, a JUNK behind it", tinyIndxThen("JUNK"), 2},
        {"an indx too small for an index header, a name behind it", tinyIndxThen("strn"), 2},
    };
}

// OpenDML files the search found whose repair was no fixed point.
TEST(FixedPoint, OpenDmlCounterexamplesFoundSoFar) {
    TempDir dir;
    // The header list's recorded size ends inside the audio strl, where the
    // movi search reads a size that leads to "movi"; the commit would put the
    // audio's super index there.
    const Bytes audioStrl = cat({text("LIST"), le32(0xbe), text("strlstrh")});
    expectLeftAsItIs(dir, {"the movi search reads a size where a super index goes",
                           sparseFile(1754, {{8, cat({text("AVI LIST"), le32(0x2f2)})}, {0x58, cat({text("LIST"), le32(0xd4)})},
                                             {0x134, cat({text("LIST"), le32(0xbe)})},
                                             {0x1fa, cat({text("LIST"), le32(0xd4), text("strlstrh"), le32(0x38), text("vids")})},
                                             {0x226, le32(25)}, {0x276, cat({text("indx"), le32(0x58)})},
                                             {0x2d6, cat({audioStrl, le32(0), text("auds")})}, {0x30a, le32(0x3c0)},
                                             {0x6cc, text("\\")}, {0x6d6, text("movi")}}),
                           "fields that its search for the movi list reads as chunk sizes"});
    // A segment header at an odd offset behind a chunk of size 0 and an "idx1"
    // whose size's last byte is its "R": the segment scan takes it, and the
    // commit's writes there make the next scan a classic one that finds less.
    expectLeftAsItIs(dir, {"the commit hides the segment header the scan found",
                           sparseFile(1407, {{8, cat({text("AVI LIST"), le32(0xe0)})},
                                             {0x58, cat({text("LIST"), le32(0), text("strlstrh"), le32(0), text("vids")})},
                                             {0x84, le32(25)}, {0x104, text("movi")}, {0x546, text("00dc")},
                                             {0x560, text("idx1")}, {0x567, text("RIFF")}, {0x56f, text("AVIXLIST")},
                                             {0x57b, text("movi")}}),
                           "bytes that make its scan find other segments"});
    // An indx of garbage, sizes past the end, garbage of odd length, header sizes wrong.
    for (const std::uint64_t seed : {14451u, 23806u}) {
        const DamagedFile f = generateDamagedAvi(seed);
        writeFile("clip.avi", f.bytes);
        EXPECT_EQ(tryRepairPromises("clip.avi").broken, "") << f.recipe;
    }
    // One segment, no super index for the video and no chunks of the stream
    // that has one: the tail is the idx1 alone. A chunk claims more than the
    // file holds and a whole one follows; the repair appended the idx1 behind
    // that one, so the next scan found the claimed size whole, across the
    // idx1, and took its entries for chunks.
    const Bytes v = chunk("00dc", filled(6, 0x00));
    OdmlFileLayout one;
    Bytes acrossTheNewIdx1 = buildOdml(OdmlParts{.segments = 1}, &one);
    std::copy_n(fourcc("strn").begin(), 4, acrossTheNewIdx1.begin() + one.indxPos[0]);  // the video's indx
    for (const OdmlChunk& c : one.chunks) {
        if (c.stream == 1) acrossTheNewIdx1[c.pos + 1] = '3';  // the audio chunks belong to no stream header
    }
    acrossTheNewIdx1.resize(one.chunks[20].pos);
    append(acrossTheNewIdx1, cat({fourcc("00db"), le32(300), filled(20, 1), chunk("00db", filled(192, 0))}));
    writeFile("clip.avi", acrossTheNewIdx1);
    EXPECT_EQ(tryRepairPromises("clip.avi").broken, "") << "a chunk's size across the new idx1";

    // One segment whose idx1 records a few bytes more than its entries (an odd
    // size with its pad byte), the end of the file, garbage or a JUNK chunk
    // behind it. The repair wrote an idx1 of the entries alone; a rest of the
    // old one too short for a JUNK header lay in front of the JUNK over the
    // garbage, the JUNK behind or the segment's end, and the next scan took it
    // for invalid data there. A longer odd rest got a JUNK of odd size, which
    // sent the next scan to the old pad byte.
    OdmlFileLayout small;
    const Bytes twoFrames = buildOdml(OdmlParts{.segments = 1, .framesPerSegment = 2}, &small);
    const auto idx1Longer = [&](std::uint32_t extra, const Bytes& behind) {
        Bytes file = twoFrames;
        const std::uint32_t idx1Size = readLE32At(file, small.idx1Pos + 4);
        putLE32(file, small.idx1Pos + 4, idx1Size + extra);
        append(file, cat({filled(extra + (extra & 1), 'r'), behind}));
        putLE32(file, 4, std::uint32_t(file.size() - 8));
        return file;
    };
    const Bytes garbage = filled(20, 0xEE);
    Bytes padCut = idx1Longer(9, {});
    padCut.pop_back();
    const struct {
        const char* name;
        Bytes file;
    } idx1Cases[] = {
        {"an odd idx1 one byte longer than its entries, garbage behind", idx1Longer(1, garbage)},
        {"an odd idx1 one byte longer than its entries at the end", idx1Longer(1, {})},
        {"an idx1 four bytes longer than its entries, garbage behind", idx1Longer(4, garbage)},
        {"an idx1 four bytes longer than its entries at the end", idx1Longer(4, {})},
        {"an odd idx1 seven bytes longer than its entries, garbage behind", idx1Longer(7, garbage)},
        {"an odd idx1 seven bytes longer than its entries at the end", idx1Longer(7, {})},
        {"an odd idx1 one byte longer than its entries, a JUNK behind", idx1Longer(1, chunk("JUNK", garbage))},
        {"an odd idx1 one byte longer than its entries, a JUNK and garbage behind",
         idx1Longer(1, cat({chunk("JUNK", garbage), garbage}))},
        {"an odd idx1 nine bytes longer than its entries, garbage behind", idx1Longer(9, garbage)},
        {"an odd idx1 nine bytes longer than its entries, its pad byte cut", padCut},
    };
    for (const auto& c : idx1Cases) {
        writeFile("clip.avi", c.file);
        const PromiseResult r = tryRepairPromises("clip.avi");
        EXPECT_TRUE(r.fixed) << c.name;
        EXPECT_EQ(r.broken, "") << c.name;
    }

    // Classic headers, OpenDML by a segment header among the chunks, which the
    // first RIFF's size leads to or which lies behind the old idx1. The scan
    // stepped over it, inside a chunk's data or by the rounding behind a
    // chunk at an odd offset, and the repair's tail went over it: the next
    // repair took the file for a classic one.
    const Bytes segmentHeader = cat({fourcc("RIFF"), le32(16), fourcc("AVIX"), fourcc("LIST"), le32(4), fourcc("movi")});
    const auto headerAt = [&](const Bytes& before, const Bytes& behind) {
        Bytes file = classicFile(cat({before, segmentHeader, behind}));
        const std::size_t header = kMoviStart + 4 + before.size();
        const Bytes riffSize = le32(std::uint32_t(header - 8));
        std::copy(riffSize.begin(), riffSize.end(), file.begin() + 4);
        return file;
    };
    const struct {
        const char* name;
        Bytes file;
    } headerCases[] = {
        {"a chunk whose data runs across the segment header",
         classicFile(cat({v}), cat({idx1Of({{"00dc", 6}}), fourcc("00dc"), le32(22), Bytes{1, 2}, segmentHeader}))},
        {"a segment header behind the data of a chunk at an odd offset",
         headerAt(cat({v, Bytes{0}, chunk("00dc", filled(4, 0))}), {})},
    };
    // A segment header inside what a whole old idx1 claims: the look for a
    // segment begins behind it. The repair wrote a shorter idx1 and a JUNK
    // over the rest, and the next repair's look began inside that JUNK.
    const Bytes entries = cat({fourcc("00dc"), le32(0x10), le32(4), le32(6), fourcc("01wb"), le32(0x10), le32(18), le32(4)});
    const Bytes inOldIdx1 = classicFile(cat({v, chunk("01wb", filled(4, 0x80))}),
                                        cat({fourcc("idx1"), le32(96), entries, filled(16, 0), segmentHeader, filled(24, 0)}));
    writeFile("clip.avi", inOldIdx1);
    EXPECT_EQ(tryRepairPromises("clip.avi").broken, "") << "a segment header inside a longer old idx1";
    for (const auto& c : headerCases) {
        writeFile("clip.avi", c.file);
        EXPECT_EQ(tryRepairPromises("clip.avi").broken, "") << c.name;
    }

    std::vector<SegmentCase> segmentCases = claimCases();
    for (auto more : {segmentHeaderCases(), headerRoomCases()}) {
        std::move(more.begin(), more.end(), std::back_inserter(segmentCases));
    }
    for (const SegmentCase& c : segmentCases) {
        SCOPED_TRACE(c.name);
        const bool repairedAgain = keepsThePromises(c.name, c.file);
        EXPECT_TRUE(repairedAgain) << c.name;
        if (!repairedAgain) continue;
        const rebuild::CheckReport report = rebuild::checkFile("clip.avi");
        EXPECT_EQ(report.segments.size(), c.segments) << c.name;
        if (report.segments.size() != c.segments) continue;
        if (c.secondMovi != 0) {
            EXPECT_EQ(report.segments[1].pos, c.secondMovi) << c.name;
        }
        if (c.firstDataEnd != 0) {
            EXPECT_GE(report.segments[0].pos + report.segments[0].size, c.firstDataEnd) << c.name;
        }
    }

    // The strl of a stream without chunks holds a JUNK chunk too small for an
    // index header, then a name. The commit wrote the super index header over
    // the name and renamed the JUNK "indx"; the next run found another strl
    // layout.
    OdmlFileLayout l;
    Bytes smallJunk = buildOdml(OdmlParts{.segments = 1}, &l);
    for (const OdmlChunk& c : l.chunks) {
        if (c.stream == 0) smallJunk[c.pos + 1] = '2';  // the video chunks belong to no stream header
    }
    const std::uint32_t spaceSize = readLE32At(smallJunk, l.indxPos[0] + 4);
    const Bytes name = cat({fourcc("strn"), le32(spaceSize - 8), filled(spaceSize - 8, 'n')});
    std::copy(name.begin(), name.end(), std::copy_n(chunk("JUNK", {}).begin(), 8, smallJunk.begin() + l.indxPos[0]));
    writeFile("clip.avi", smallJunk);
    const PromiseResult r = tryRepairPromises("clip.avi");
    EXPECT_TRUE(r.fixed);
    EXPECT_EQ(r.broken, "") << "a JUNK too small for an index header";
    ASSERT_TRUE(repairOnce("clip.avi"));
    const Bytes after = readFile("clip.avi");
    EXPECT_TRUE(std::equal(name.begin(), name.end(), after.begin() + l.indxPos[0] + 8)) << "the name is kept";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

}  // namespace
}  // namespace quorvel::test
