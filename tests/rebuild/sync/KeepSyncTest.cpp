#include <gtest/gtest.h>

#include <random>

#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoFile.h"
#include "support/AviBuilder.h"
#include "support/OdmlBuilder.h"
#include "support/RecordingWindow.h"
#include "support/RepairPromises.h"
#include "support/SyncMeasure.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

constexpr double kFrame = 1.0 / 25 + 1e-9;

enum class Audio { Pcm, Mp3 };

// A WAVEFORMATEX: tag, channels, rate, bytes a second, block align, bits.
Bytes waveFormat(std::uint16_t tag, std::uint32_t rate, std::uint32_t avgBytes, std::uint16_t align,
                 std::uint16_t bits) {
    Bytes b = cat({Bytes{std::uint8_t(tag), std::uint8_t(tag >> 8), 1, 0}, le32(rate), le32(avgBytes),
                   Bytes{std::uint8_t(align), std::uint8_t(align >> 8), std::uint8_t(bits), 0, 0, 0}});
    return b;
}

// An MPEG-1 layer III frame at 64 kbit/s, 44.1 kHz: 208 bytes, 209 padded.
Bytes mp3Frame(bool padded) {
    Bytes f(padded ? 209 : 208, 0x11);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = std::uint8_t(0x50 | (padded ? 0x02 : 0));
    f[3] = 0xC4;
    return f;
}

struct ChunkAt {
    std::string id;
    std::uint32_t pos;  // file offset of its id
    std::uint32_t size;
};

struct Clip {
    Bytes file;
    std::vector<ChunkAt> chunks;  // in file order
    std::uint32_t moviStart = 0;
    std::uint32_t indexPos = 0;   // where idx1 is or would be
};

struct ClipShape {
    Audio audio = Audio::Pcm;
    bool withIndex = true;
    int frames = 50;
    bool keyframePattern = false;  // every 5th frame large, as in a coded stream
};

constexpr double kPcmChunk = 0.2;   // seconds of PCM audio in one chunk
constexpr double kMp3Burst = 0.5;   // seconds of MP3 frames written in one go

// Video frames of varying sizes (some odd, with a zero pad byte) and audio
// interleaved by time, as writers interleave them: PCM in chunks of 0.2 s,
// each in front of the first frame it does not play behind; MP3 frames in
// bursts of half a second.
Clip makeClip(const ClipShape& shape) {
    AviParts parts;
    StreamHeaderFields video{"vids", "MJPG", 1, 25, std::uint32_t(shape.frames), 0};
    StreamHeaderFields audio = shape.audio == Audio::Pcm ? StreamHeaderFields{"auds", "", 2, 16000, 0, 2}
                                                         : StreamHeaderFields{"auds", "", 1152, 44100, 0, 0};
    const Bytes wf = shape.audio == Audio::Pcm ? waveFormat(1, 8000, 16000, 2, 16) : waveFormat(0x55, 44100, 8000, 1, 0);
    parts.streams = {video, audio};
    std::vector<std::pair<std::string, Bytes>> chunks;
    double audioTime = 0;
    int mp3Count = 0;
    for (int k = 0; k < shape.frames; ++k) {
        const double until = k * kFrame + (shape.audio == Audio::Pcm ? 0 : kMp3Burst);
        while (audioTime <= k * kFrame && audioTime <= until) {
            while (audioTime <= until) {
                if (shape.audio == Audio::Pcm) {
                    chunks.push_back({"01wb", Bytes(std::size_t(16000 * kPcmChunk), 0x22)});
                    audioTime += kPcmChunk;
                } else {
                    chunks.push_back({"01wb", mp3Frame(mp3Count++ % 4 == 3)});
                    audioTime += 1152.0 / 44100;
                }
            }
        }
        std::uint32_t size = 300 + std::uint32_t(k * 37 % 200);
        if (shape.keyframePattern && k % 5 == 0) size += 1800;
        chunks.push_back({"00dc", Bytes(size, 0x11)});
    }
    for (const auto& [id, data] : chunks) append(parts.moviChunks, chunk(id, data));
    // The strf of the audio stream is a WAVEFORMATEX.
    Clip clip;
    const AviOffsets at = offsetsOf(parts);
    clip.moviStart = at.moviStart;
    std::uint32_t pos = at.moviStart + 4;
    Bytes index;
    for (const auto& [id, data] : chunks) {
        clip.chunks.push_back({id, pos, std::uint32_t(data.size())});
        append(index, cat({fourcc(id), le32(0x10), le32(pos - at.moviStart), le32(std::uint32_t(data.size()))}));
        pos += 8 + std::uint32_t(data.size() + (data.size() & 1));
    }
    clip.indexPos = pos;
    if (shape.withIndex) parts.tail = chunk("idx1", index);
    clip.file = buildAvi(parts);
    // buildAvi gives every stream the same small strf: put the audio format in its place.
    const std::uint32_t audioStrf = 88 + std::uint32_t(strl(video).size()) + 12 + 8 + 56 + 8;
    std::copy(wf.begin(), wf.end(), clip.file.begin() + audioStrf);
    return clip;
}

enum class Harm { Zeros, Random };

// Destroys the chunks first..last: from the first one's id up into the last
// one's data, so that the scan meets the chunk behind them next.
Bytes destroy(const Clip& clip, std::size_t first, std::size_t last, Harm harm) {
    Bytes b = clip.file;
    const std::uint32_t from = clip.chunks[first].pos;
    const std::uint32_t to = clip.chunks[last].pos + 8 + clip.chunks[last].size / 2;
    std::mt19937 random(7);
    for (std::uint32_t p = from; p < to; ++p) {
        // Random bytes without the letters a resynchronisation stops at.
        std::uint8_t v = harm == Harm::Zeros ? 0 : std::uint8_t(random());
        if (v == 'w' || v == 'd') v = 0;
        b[p] = v;
    }
    return b;
}

struct Repaired {
    RebuildOutcome outcome;
    Bytes after;
    std::vector<std::string> log;
    RebuildReport report;
};

Repaired repair(const std::string& name, const Bytes& input, bool keepSync) {
    writeFile(name, input);
    RecordingWindow window;
    window.name = name;
    RebuildOptions options;
    options.keepSync = keepSync;
    Repaired r;
    r.outcome = runRebuild(window, options, &r.report);
    r.after = readFile(name);
    r.log = window.log;
    return r;
}

// The chunks of the file in front of `end`, as a reader walking the movi list meets them.
Bytes moviBytes(const Bytes& file, const Clip& clip) {
    return Bytes(file.begin() + clip.moviStart, file.begin() + clip.indexPos);
}

struct OldIndexCase {
    const char* name;
    Audio audio;
    std::size_t first, last;  // the chunks destroyed
    Harm harm;
};

class KeepSyncFromOldIndex : public ::testing::TestWithParam<OldIndexCase> {};

// The old index lists what the stretch held: each lost frame becomes an empty
// frame and each lost audio chunk silence of its length, in the stretch, so
// that the timeline of every chunk behind it stays that of the recording.
TEST_P(KeepSyncFromOldIndex, EveryChunkPlaysWhenItDidAndTheDefaultDrifts) {
    const OldIndexCase& c = GetParam();
    TempDir dir;
    const Clip clip = makeClip({c.audio, true});
    const Bytes damaged = destroy(clip, c.first, c.last, c.harm);

    const Repaired plain = repair("plain.avi", damaged, false);
    ASSERT_EQ(plain.outcome, RebuildOutcome::Fixed);
    EXPECT_GT(std::abs(indexDrift(clip.file, plain.after).atEnd), kFrame) << "the plain repair drifts here";

    const Repaired kept = repair("kept.avi", damaged, true);
    ASSERT_EQ(kept.outcome, RebuildOutcome::Fixed);
    const SyncDrift drift = indexDrift(clip.file, kept.after);
    EXPECT_LT(drift.worst, 1e-9) << "the old index tells the lost durations exactly";
    EXPECT_GT(drift.mapped, 30u);

    ASSERT_TRUE(kept.report.syncStretches);
    ASSERT_EQ(kept.report.syncStretches->size(), 1u);
    const SyncStretch& s = kept.report.syncStretches->front();
    EXPECT_EQ(s.source, "old index");
    EXPECT_EQ(s.from, clip.chunks[c.first].pos);
    EXPECT_EQ(s.to, clip.chunks[c.last + 1].pos);
    std::uint32_t lost = 0, filled = 0;
    for (const SyncStreamFill& f : s.streams) {
        lost += f.lostChunks;
        filled += f.filledChunks;
        EXPECT_EQ(f.unfilledChunks, 0u);
    }
    EXPECT_EQ(lost, c.last - c.first + 1);
    EXPECT_EQ(filled, lost);

    // Nothing in front of the stretch or behind it changed.
    EXPECT_TRUE(std::equal(damaged.begin() + clip.moviStart, damaged.begin() + s.from, kept.after.begin() + clip.moviStart));
    EXPECT_TRUE(std::equal(damaged.begin() + s.to, damaged.begin() + clip.indexPos, kept.after.begin() + s.to));
    EXPECT_EQ(brokenPromise("kept.avi", damaged, true), "");
}

INSTANTIATE_TEST_SUITE_P(Stretches, KeepSyncFromOldIndex,
                         ::testing::Values(OldIndexCase{"PcmZeros", Audio::Pcm, 12, 14, Harm::Zeros},
                                           OldIndexCase{"PcmRandomBytes", Audio::Pcm, 30, 33, Harm::Random},
                                           OldIndexCase{"Mp3Zeros", Audio::Mp3, 36, 50, Harm::Zeros},
                                           OldIndexCase{"Mp3RandomBytes", Audio::Mp3, 60, 75, Harm::Random}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    bool withIndex;
    std::size_t chunk;
    std::uint32_t (*wrongSize)(std::uint32_t);
};

class KeepSyncWrongSize : public ::testing::TestWithParam<SizeCase> {};

// A chunk whose size field is wrong while its data are whole keeps its true
// size: the repaired movi list is the recording's, the size field mended, and
// the index lists every chunk.
TEST_P(KeepSyncWrongSize, TheChunkKeepsItsTrueSizeAndNothingIsLost) {
    const SizeCase& c = GetParam();
    TempDir dir;
    const Clip clip = makeClip({Audio::Pcm, c.withIndex});
    Bytes damaged = clip.file;
    const ChunkAt& at = clip.chunks[c.chunk];
    const Bytes wrong = le32(c.wrongSize(at.size));
    std::copy(wrong.begin(), wrong.end(), damaged.begin() + at.pos + 4);

    const Repaired kept = repair("kept.avi", damaged, true);
    ASSERT_EQ(kept.outcome, RebuildOutcome::Fixed);
    EXPECT_EQ(moviBytes(kept.after, clip), moviBytes(clip.file, clip));
    const std::vector<IndexEntry> index = readIndexAt(kept.after, clip.indexPos);
    ASSERT_EQ(index.size(), clip.chunks.size());
    for (std::size_t k = 0; k < index.size(); ++k) {
        EXPECT_EQ(index[k].offset, clip.chunks[k].pos - clip.moviStart) << k;
        EXPECT_EQ(index[k].length, clip.chunks[k].size) << k;
    }
    ASSERT_TRUE(kept.report.syncStretches);
    ASSERT_EQ(kept.report.syncStretches->size(), 1u);
    const auto& fixes = kept.report.syncStretches->front().sizeFixes;
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].pos, at.pos);
    EXPECT_EQ(fixes[0].actual, at.size);
    EXPECT_EQ(brokenPromise("kept.avi", damaged, true), "");
}

INSTANTIATE_TEST_SUITE_P(
    SizeFields, KeepSyncWrongSize,
    ::testing::Values(SizeCase{"FlippedBitOldIndex", true, 30, [](std::uint32_t s) { return s ^ 0x400u; }},
                      SizeCase{"FlippedBitNoIndex", false, 30, [](std::uint32_t s) { return s ^ 0x400u; }},
                      SizeCase{"FewBytesShortNoIndex", false, 31, [](std::uint32_t s) { return s - 6; }},
                      SizeCase{"FewBytesLongNoIndex", false, 12, [](std::uint32_t s) { return s + 12; }},
                      SizeCase{"PastTheEndNoIndex", false, 40, [](std::uint32_t) { return 0x7FFFFFF0u; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct EstimateCase {
    const char* name;
    ClipShape shape;
    std::size_t first, last;
};

class KeepSyncEstimate : public ::testing::TestWithParam<EstimateCase> {};

// Without an old index, the stretch's length, the typical chunk sizes and the
// interleave on both sides tell what it held: within one video frame.
TEST_P(KeepSyncEstimate, TheDriftStaysWithinOneFrame) {
    const EstimateCase& c = GetParam();
    TempDir dir;
    const Clip clip = makeClip(c.shape);
    // The drift is measured against the recording's own index.
    const Clip indexed = makeClip({c.shape.audio, true, c.shape.frames, c.shape.keyframePattern});
    const Bytes damaged = destroy(clip, c.first, c.last, Harm::Zeros);

    const Repaired plain = repair("plain.avi", damaged, false);
    EXPECT_GT(std::abs(indexDrift(indexed.file, plain.after).atEnd), kFrame) << "the plain repair drifts here";
    const Repaired kept = repair("kept.avi", damaged, true);
    ASSERT_EQ(kept.outcome, RebuildOutcome::Fixed);
    ASSERT_TRUE(kept.report.syncStretches);
    ASSERT_EQ(kept.report.syncStretches->size(), 1u);
    EXPECT_EQ(kept.report.syncStretches->front().source, "estimate");
    EXPECT_LE(indexDrift(indexed.file, kept.after).worst, kFrame);
    EXPECT_EQ(brokenPromise("kept.avi", damaged, true), "");
}

INSTANTIATE_TEST_SUITE_P(Stretches, KeepSyncEstimate,
                         ::testing::Values(EstimateCase{"PcmStretch", {Audio::Pcm, false}, 24, 31},
                                           EstimateCase{"Mp3Stretch", {Audio::Mp3, false}, 36, 50},
                                           EstimateCase{"MixedStretch", {Audio::Mp3, false, 50, true}, 60, 75}),
                         [](const auto& info) { return std::string(info.param.name); });

// The index a plain repair wrote lists nothing where the stretch is: it does
// not tell what the stretch held, and the estimate does.
TEST(KeepSync, AnIndexThatListsNothingInTheStretchIsNoWitness) {
    TempDir dir;
    const Clip clip = makeClip({Audio::Mp3, true});
    const Repaired plain = repair("clip.avi", destroy(clip, 36, 50, Harm::Zeros), false);
    const Repaired kept = repair("clip.avi", plain.after, true);
    ASSERT_EQ(kept.outcome, RebuildOutcome::Fixed);
    ASSERT_TRUE(kept.report.syncStretches);
    ASSERT_EQ(kept.report.syncStretches->size(), 1u);
    EXPECT_EQ(kept.report.syncStretches->front().source, "estimate");
    EXPECT_LE(indexDrift(clip.file, kept.after).worst, kFrame);
}

// A stretch at the end of a segment of an OpenDML file, up to the segment's
// standard indexes: filled by estimate, in the segment's own indexes; ffmpeg
// plays the streams within a frame of each other; the promises hold.
TEST(KeepSync, AStretchAtTheEndOfAnOpenDmlSegment) {
    TempDir dir;
    OdmlFileLayout layout;
    const Bytes clip = buildOdml(OdmlParts{}, &layout);
    writeFile("clip.avi", clip);
    // The segment's last three chunks: audio, then a frame and its audio.
    Bytes input = clip;
    const std::size_t last = std::size_t(2 * layout.framesOfSegment(0) - 1);
    const OdmlChunk& first = layout.chunks[last - 2];
    const OdmlChunk& end = layout.chunks[last];
    std::fill(input.begin() + long(first.pos), input.begin() + long(end.pos + 8 + end.size), 0);

    const Repaired plain = repair("plain.avi", input, false);
    EXPECT_GE(ffprobeDrift("clip.avi", "plain.avi").worst, 1.0 / 25 - 1e-9) << "the plain repair drifts by a frame";
    const Repaired kept = repair("kept.avi", input, true);
    ASSERT_EQ(kept.outcome, RebuildOutcome::Fixed);
    ASSERT_TRUE(kept.report.syncStretches);
    ASSERT_EQ(kept.report.syncStretches->size(), 1u);
    const SyncStretch& s = kept.report.syncStretches->front();
    EXPECT_EQ(s.source, "estimate");
    EXPECT_EQ(s.from, first.pos);
    EXPECT_EQ(s.to, layout.segments[0].stdIndexPos[0] < layout.segments[0].stdIndexPos[1]
                        ? layout.segments[0].stdIndexPos[0]
                        : layout.segments[0].stdIndexPos[1]);
    const SyncDrift drift = ffprobeDrift("clip.avi", "kept.avi");
    EXPECT_LT(drift.worst, 1e-3) << kept.log[kept.log.size() - 2];
    EXPECT_GT(drift.mapped, 20u);
    EXPECT_EQ(brokenPromise("kept.avi", input, true), "");
}

// With nothing to keep in sync, the option changes no byte of what the plain
// repair writes: an undamaged file, one cut short inside a chunk, and one of
// grouping lists (whose type the scan takes for 4 bytes of invalid data).
TEST(KeepSync, WithoutAStretchBetweenTwoChunksTheRepairIsThePlainOne) {
    TempDir dir;
    const Clip clip = makeClip({Audio::Mp3, false});
    const Bytes cut(clip.file.begin(), clip.file.begin() + clip.chunks[60].pos + 20);
    AviParts grouped;
    grouped.streams = {{"vids", "MJPG", 1, 25, 0, 0}, {"auds", "", 2, 16000, 0, 2}};
    for (int k = 0; k < 5; ++k) {
        append(grouped.moviChunks, list("rec ", cat({chunk("00dc", Bytes(301, 0x11)), chunk("01wb", Bytes(640, 0))})));
    }
    for (const Bytes& input : {clip.file, cut, buildAvi(grouped)}) {
        const Repaired plain = repair("plain.avi", input, false);
        const Repaired kept = repair("kept.avi", input, true);
        EXPECT_EQ(plain.after, kept.after);
        EXPECT_EQ(plain.log, kept.log);
        ASSERT_TRUE(kept.report.syncStretches);
        EXPECT_TRUE(kept.report.syncStretches->empty());
        EXPECT_FALSE(plain.report.syncStretches);
    }
}

}  // namespace
}  // namespace quorvel::rebuild
