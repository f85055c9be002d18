// Round trips on real files: ffmpeg makes a clip, the test damages it the way
// recordings get damaged, `quorvel-cli check` tells whether it needs a repair
// and how many bytes one would change, `quorvel-cli fix` repairs it, the
// result is held against the index ffmpeg wrote for the undamaged clip and
// read by ffmpeg, and `quorvel-cli undo` gives the damaged copy back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/AviBuilder.h"
#include "support/CliRun.h"
#include "support/ClipDamage.h"
#include "support/Ffmpeg.h"
#include "support/RepairPromises.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

struct CodecCase {
    const char* name;
    ClipSettings clip;
};

const CodecCase kCodecs[] = {
    {"Mjpeg", ClipSettings{"mjpeg", 2, 25, "160x120", "-q:v 10", 8000}},
    {"Mpeg4", ClipSettings{"mpeg4", 2, 25, "160x120", "-q:v 8 -g 12", 8000}},
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

[[nodiscard]] std::size_t chunkEnd(std::size_t idPos, std::uint32_t length) {
    return idPos + 8 + length + (length & 1);
}

[[nodiscard]] bool isVideo(const IndexEntry& e) { return e.ckid.size() == 4 && e.ckid[2] == 'd'; }

CliRun runFix(const std::string& file) { return runCli("fix", file); }

// The bytes that differ between two versions of a file, growth included.
std::uint64_t bytesChanged(const Bytes& before, const Bytes& after) {
    std::uint64_t n = after.size() > before.size() ? after.size() - before.size() : 0;
    for (std::size_t p = 0; p < std::min(before.size(), after.size()); ++p) n += before[p] != after[p];
    return n;
}

struct FolderState {
    std::vector<std::string> names;
    std::vector<std::filesystem::file_time_type> times;
    bool operator==(const FolderState&) const = default;
};

FolderState folderState(const TempDir& dir) {
    FolderState s;
    s.names = dir.entries();
    for (const auto& n : s.names) s.times.push_back(std::filesystem::last_write_time(dir.file(n)));
    return s;
}

class RealFileRoundTrip : public ::testing::TestWithParam<std::tuple<CodecCase, DamageCase>> {};

TEST_P(RealFileRoundTrip, IndexHoldsEverySurvivingChunkAndFfmpegReadsTheFile) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto& [codec, damage] = GetParam();
    TempDir dir;
    const std::string clipPath = dir.file("clip.avi");
    const std::string file = dir.file("damaged.avi");
    ASSERT_TRUE(makeClip(clipPath, codec.clip));

    const Bytes clip = readFile(clipPath);
    const RiffLayout layout = readRiffLayout(clip);
    ASSERT_TRUE(layout.idx1Pos.has_value());
    const std::vector<IndexEntry> original = readIndexAt(clip, *layout.idx1Pos);
    ASSERT_GT(original.size(), 20u);
    ASSERT_TRUE(std::any_of(original.begin(), original.end(), [](const IndexEntry& e) { return e.length & 1; }))
        << "the clip should hold odd-sized chunks, to show the pad-byte step";

    const Damaged damaged = applyDamage(clip, layout, original, damage.kind);
    writeFile(file, damaged.bytes);

    // What the repair must find: every chunk that the damage did not touch,
    // in file order, with the offset and length ffmpeg's own index gave it.
    std::vector<IndexEntry> expected;
    std::uint32_t videoBeforeDamage = 0;
    bool pastDamage = false;
    for (const IndexEntry& e : original) {
        const std::size_t id = layout.moviStart + e.offset;
        const std::size_t end = chunkEnd(id, e.length);
        const bool touched = std::any_of(damaged.ranges.begin(), damaged.ranges.end(),
                                         [&](const Range& r) { return r.overlaps(id, end); });
        if (touched) {
            pastDamage = true;
            continue;
        }
        expected.push_back(e);
        if (!pastDamage && isVideo(e)) ++videoBeforeDamage;
    }
    ASSERT_FALSE(expected.empty());
    const std::uint32_t newMoviSize = std::uint32_t(chunkEnd(expected.back().offset, expected.back().length));
    const std::size_t newIndexPos = layout.moviStart + newMoviSize;
    const std::uint32_t videoCount =
        std::uint32_t(std::count_if(expected.begin(), expected.end(), isVideo));

    // The check: healthy exactly for the pristine clip, and nothing written,
    // in the file or beside it.
    const FolderState beforeCheck = folderState(dir);
    const CliRun check = runCli("check", file);
    EXPECT_EQ(check.status, damage.kind == Damage::None ? 0 : 1) << ::testing::PrintToString(check.lines);
    ASSERT_FALSE(check.lines.empty());
    EXPECT_EQ(check.lines.back(), damage.kind == Damage::None ? "Verdict: healthy" : "Verdict: needs repair");
    EXPECT_TRUE(readFile(file) == damaged.bytes);
    EXPECT_TRUE(folderState(dir) == beforeCheck) << "check leaves the folder and its files as they were";
    const std::optional<std::uint64_t> checkedBytes = checkedByteCount(check);
    ASSERT_TRUE(checkedBytes.has_value()) << ::testing::PrintToString(check.lines);

    const CliRun run = runFix(file);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.lines);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines.front(), "Beging to fixed,please wait...");
    EXPECT_EQ(run.lines.back(), "Fixed OK");
    std::vector<std::string> invalidLines;
    for (const auto& l : run.lines) {
        if (l.rfind("Found invalid data at", 0) == 0) invalidLines.push_back(l);
    }
    if (damaged.midMovi || (damaged.truncated && damage.kind != Damage::IndexCutOff)) {
        ASSERT_FALSE(invalidLines.empty());
        EXPECT_EQ(invalidLines.front(), "Found invalid data at" + std::to_string(videoBeforeDamage) + "fream");
        if (!damaged.midMovi) {
            EXPECT_EQ(invalidLines.size(), 1u);
        }
    } else {
        EXPECT_TRUE(invalidLines.empty()) << ::testing::PrintToString(run.lines);
    }
    if (damage.kind == Damage::None) {
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "damaged.avi"})) << "nothing to undo";
    } else {
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "damaged.avi", "damaged.avi.undo"}));
    }

    const Bytes fixed = readFile(file);
    EXPECT_EQ(bytesChanged(damaged.bytes, fixed), *checkedBytes) << "the check counts what the repair changes";
    ASSERT_EQ(fixed.size(), std::max(damaged.bytes.size(), newIndexPos + 8 + 16 * expected.size()));

    // The index: ckid, offset and length of every surviving chunk (flags are
    // the scan's own rule and not compared with ffmpeg's).
    EXPECT_EQ(readLE32At(fixed, layout.moviSizeOffset), newMoviSize);
    const std::vector<IndexEntry> rebuilt = readIndexAt(fixed, newIndexPos);
    EXPECT_EQ(readLE32At(fixed, newIndexPos + 4), 16 * expected.size());
    ASSERT_EQ(rebuilt.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(rebuilt[i].ckid, expected[i].ckid);
        EXPECT_EQ(rebuilt[i].offset, expected[i].offset);
        EXPECT_EQ(rebuilt[i].length, expected[i].length);
    }

    // The counts, and nothing else changed: only the RIFF size, the main
    // header's dwFlags (AVIF_HASINDEX) and dwTotalFrames, the movi size, the
    // video and audio dwLength and the index region (with the filler over a
    // longer old index behind it) may differ.
    EXPECT_EQ(readLE32At(fixed, 48), videoCount);
    std::vector<Range> writable = {{4, 8},
                                   {44, 52},
                                   {layout.moviSizeOffset, layout.moviSizeOffset + 4},
                                   {newIndexPos, kToEnd}};
    ASSERT_EQ(layout.streams.size(), 2u);
    for (const StreamHeaderAt& s : layout.streams) {
        if (s.fccType == "vids") {
            EXPECT_EQ(readLE32At(fixed, s.blockPos + 32), videoCount);
        }
        if (s.fccType == "vids" || s.fccType == "auds") writable.push_back({s.blockPos + 32, s.blockPos + 36});
    }
    for (std::size_t p = 0; p < damaged.bytes.size(); ++p) {
        const bool mayChange =
            std::any_of(writable.begin(), writable.end(), [&](const Range& r) { return r.contains(p); });
        if (!mayChange && fixed[p] != damaged.bytes[p]) {
            ADD_FAILURE() << "byte " << p << " changed outside the regions the commit writes";
            break;
        }
    }

    EXPECT_EQ(ffmpegDecodeErrors(file), "");

    // The repaired file checks healthy with no byte to change; a second
    // repair changes nothing; undo gives back the damaged copy byte for byte,
    // with its length.
    EXPECT_EQ(brokenCliPromise(file, damaged.bytes), "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.avi", "damaged.avi"}));
}

INSTANTIATE_TEST_SUITE_P(Clips, RealFileRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCodecs), ::testing::ValuesIn(kClipDamages)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Files other writers make that need no repair: an MS-MPEG4 v3 clip with a
// dropped frame (an empty video chunk, which ffmpeg's index flags not key),
// and a clip made by GStreamer's avimux (offsets from the start of the file,
// other flags). Each checks healthy; with its index cut off it needs a repair
// that changes what the check counted, and undo gives the cut copy back.
struct WriterCase {
    const char* name;
    std::string command;  // makes OUT
    std::string needs;    // a command that must succeed first
};

const WriterCase kWriters[] = {
    {"Msmpeg4v3DroppedFrame",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
     "-vf \"select='not(eq(n\\,10))'\" -fps_mode passthrough -c:v msmpeg4 -q:v 8 -g 12 OUT",
     "command -v ffmpeg"},
    {"GStreamerAvimux",
     "gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,width=160,height=120,framerate=25/1 ! jpegenc "
     "! avimux name=mux ! filesink location=OUT audiotestsrc num-buffers=16 "
     "! audio/x-raw,rate=8000,channels=1,format=S16LE ! mux.",
     "gst-inspect-1.0 avimux"},
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

[[nodiscard]] bool writerInstalled(const WriterCase& w) { return runCommand(w.needs + " >/dev/null 2>&1") == 0; }

[[nodiscard]] bool makeWriterClip(const WriterCase& w, const std::string& path) {
    std::string command = w.command;
    command.replace(command.find("OUT"), 3, shellQuote(path));
    return runCommand(command) == 0;
}

// Makes the writer's clip as clip.avi in a folder of its own.
class OtherWriters : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override {
        if (!writerInstalled(GetParam())) GTEST_SKIP() << "needs: " << GetParam().needs;
        ASSERT_TRUE(makeWriterClip(GetParam(), file)) << GetParam().command;
    }

    TempDir dir;
    const std::string file = dir.file("clip.avi");
};

TEST_P(OtherWriters, PristineChecksHealthyAndACutCopyRoundTrips) {
    const WriterCase& w = GetParam();
    const Bytes pristine = readFile(file);
    const RiffLayout layout = readRiffLayout(pristine);
    ASSERT_TRUE(layout.idx1Pos.has_value());
    if (std::string(w.name) == "Msmpeg4v3DroppedFrame") {
        const auto index = readIndexAt(pristine, *layout.idx1Pos);
        ASSERT_TRUE(std::any_of(index.begin(), index.end(),
                                [](const IndexEntry& e) { return e.length == 0 && e.flags == 0; }))
            << "the clip has an empty video chunk, not key";
    }

    const FolderState before = folderState(dir);
    const CliRun check = runCli("check", file);
    EXPECT_EQ(check.status, 0) << ::testing::PrintToString(check.lines);
    EXPECT_TRUE(folderState(dir) == before);
    EXPECT_TRUE(readFile(file) == pristine);

    const Bytes cut(pristine.begin(), pristine.begin() + long(*layout.idx1Pos));
    writeFile(file, cut);
    const CliRun cutCheck = runCli("check", file);
    EXPECT_EQ(cutCheck.status, 1) << ::testing::PrintToString(cutCheck.lines);
    const std::optional<std::uint64_t> counted = checkedByteCount(cutCheck);
    ASSERT_TRUE(counted.has_value());
    ASSERT_EQ(runFix(file).status, 0);
    EXPECT_EQ(bytesChanged(cut, readFile(file)), *counted);
    EXPECT_EQ(brokenCliPromise(file, cut), "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

// The writer's clip and each of its damaged copies: every repair is a fixed
// point that undo takes back.
TEST_P(OtherWriters, RepairsOfTheClipAndItsDamagedCopiesKeepTheirPromises) {
    EXPECT_EQ(brokenPromisesOfDamagedCopies(readFile(file), dir.file("copy.avi")),
              std::vector<std::string>{});
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

INSTANTIATE_TEST_SUITE_P(Writers, OtherWriters, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample that the README's run command repairs: an interrupted recording
// whose index is gone and whose last chunk is cut short.
TEST(DamagedSampleScript, MakesAFileThatTheRepairMendsForFfmpeg) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // Not by __FILE__: the build names sources relative to its own folder.
    const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/scripts/make-damaged-sample.sh";
    const std::string file = dir.file("sample.avi");
    ASSERT_EQ(runCommand("bash " + shellQuote(script) + " " + shellQuote(file) + " >/dev/null"), 0);

    const Bytes damaged = readFile(file);
    const RiffLayout layout = readRiffLayout(damaged);
    EXPECT_FALSE(layout.idx1Pos.has_value());

    const CliRun run = runFix(file);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines.back(), "Fixed OK");
    // 250 frames were made; the last chunk of the file was cut short.
    const Bytes fixed = readFile(file);
    EXPECT_GE(readLE32At(fixed, 48), 248u);
    EXPECT_LE(readLE32At(fixed, 48), 250u);
    EXPECT_EQ(ffmpegDecodeErrors(file), "");
    EXPECT_EQ(brokenCliPromise(file, damaged), "");
}

// Peak memory of `quorvel-cli COMMAND` on a file, in KiB, from the kernel's
// accounting of the child; its exit status goes to *status. A forked child
// starts with the test's resident pages, so the figure is at least what the
// test holds at that moment: an upper bound of the command's own peak.
long peakRssKiB(const char* command, const std::string& file, int* status) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(QUORVEL_CLI_PATH, "quorvel-cli", command, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int raw = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &raw, 0, &usage) != pid) return -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return usage.ru_maxrss;
}

// A movi list of n tiny chunks (video and audio alternating), index cut off.
Bytes manyChunkFile(std::uint32_t n) {
    AviParts parts;
    parts.streams = {StreamHeaderFields{}, StreamHeaderFields{"auds", "", 1, 8000, 0, 1}};
    parts.moviChunks.reserve(std::size_t(n) * 10);
    for (std::uint32_t i = 0; i < n; ++i) append(parts.moviChunks, chunk(i % 2 ? "01wb" : "00dc", Bytes{0, 1}));
    return buildAvi(parts);
}

// Writes the file in a child process: a forked child starts with the test's
// resident memory, which must stay small for the measurement above.
[[nodiscard]] bool writeManyChunkFile(const std::string& path, std::uint32_t n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            writeFile(path, manyChunkFile(n));
            ::_exit(0);
        } catch (...) {
            ::_exit(1);
        }
    }
    int raw = 0;
    return pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

TEST(RebuildMemory, PeakMemoryDoesNotGrowWithTheNumberOfChunks) {
    TempDir dir;
    const std::uint32_t kMany = 1'000'000;
    ASSERT_TRUE(writeManyChunkFile(dir.file("few.avi"), 1000));
    ASSERT_TRUE(writeManyChunkFile(dir.file("many.avi"), kMany));

    // What more chunks may add to the peak: the few MiB of file window that a
    // read maps, never what an index held in memory would (16 MB here). Under
    // AddressSanitizer the shadow of those pages and its allocator's
    // quarantine add a few MiB of their own.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kGrowthKiB = 8 * 1024;
#else
    constexpr long kGrowthKiB = 4 * 1024;
#endif
    // The check first: it runs the whole repair but the writes.
    int fewStatus = -1;
    int manyStatus = -1;
    const long fewCheck = peakRssKiB("check", dir.file("few.avi"), &fewStatus);
    const long manyCheck = peakRssKiB("check", dir.file("many.avi"), &manyStatus);
    EXPECT_EQ(fewStatus, 1);
    EXPECT_EQ(manyStatus, 1);
    EXPECT_LT(manyCheck - fewCheck, kGrowthKiB) << "check: peak RSS " << fewCheck << " KiB with 1000 chunks, "
                                              << manyCheck << " KiB with " << kMany;

    const long few = peakRssKiB("fix", dir.file("few.avi"), &fewStatus);
    const long many = peakRssKiB("fix", dir.file("many.avi"), &manyStatus);
    ASSERT_EQ(fewStatus, 0);
    ASSERT_EQ(manyStatus, 0);

    const Bytes fixed = readFile(dir.file("many.avi"));
    const RiffLayout layout = readRiffLayout(fixed);
    ASSERT_TRUE(layout.idx1Pos.has_value());
    EXPECT_EQ(readLE32At(fixed, *layout.idx1Pos + 4), 16u * kMany);
    const std::size_t last = *layout.idx1Pos + 8 + 16 * std::size_t(kMany - 1);
    EXPECT_EQ(readLE32At(fixed, last + 8), 4 + 10 * (kMany - 1));  // the last chunk's offset
    EXPECT_EQ(readLE32At(fixed, 48), kMany / 2);

    // A thousand times the chunks.
    EXPECT_LT(many - few, kGrowthKiB) << "peak RSS " << few << " KiB with 1000 chunks, " << many << " KiB with "
                                    << kMany;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(many, 8 * 1024) << "peak RSS " << many << " KiB";
    EXPECT_LE(manyCheck, 8 * 1024) << "check: peak RSS " << manyCheck << " KiB";
#endif
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

// The clips of each codec and each other writer damaged at random: every
// repair that ends with "Fixed OK" is a fixed point that undo takes back.
// Bounded for the suite (QUORVEL_REAL_CLIP_SECONDS, default 3, and
// QUORVEL_REAL_CLIP_FILES, default 2000, whichever ends first);
// QUORVEL_REAL_CLIP_SEED picks the first seed. Last in the file: the memory test above measures children forked from
// this process, which start with its resident pages.
TEST(RealClipsDamagedAtRandom, RepairsAreFixedPoints) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> clips;
    for (const CodecCase& c : kCodecs) {
        ASSERT_TRUE(makeClip(dir.file("clip.avi"), c.clip));
        clips.emplace_back(c.name, readFile(dir.file("clip.avi")));
    }
    for (const WriterCase& w : kWriters) {
        if (!writerInstalled(w)) continue;
        ASSERT_TRUE(makeWriterClip(w, dir.file("clip.avi"))) << w.command;
        clips.emplace_back(w.name, readFile(dir.file("clip.avi")));
    }
    const std::uint64_t first = fromEnvironment("QUORVEL_REAL_CLIP_SEED", 1);
    const std::uint64_t files = fromEnvironment("QUORVEL_REAL_CLIP_FILES", 2000);
    const auto seconds = std::chrono::seconds(fromEnvironment("QUORVEL_REAL_CLIP_SECONDS", 3));
    const auto until = std::chrono::steady_clock::now() + seconds;
    constexpr std::uint64_t kLeast = 20;  // however slow the machine
    std::uint64_t tried = 0, fixed = 0, broken = 0;
    const auto goOn = [&] { return tried < kLeast || std::chrono::steady_clock::now() < until; };
    for (std::uint64_t seed = first; seed < first + files && goOn(); ++seed) {
        ++tried;
        const auto& [name, clip] = clips[seed % clips.size()];
        const RandomClipDamage d = randomClipDamage(clip, seed);
        writeFile(dir.file("clip.avi"), d.bytes);
        const PromiseResult r = tryRepairPromises(dir.file("clip.avi"));
        fixed += r.fixed ? 1 : 0;
        if (r.broken.empty()) continue;
        ADD_FAILURE() << name << " clip, " << d.recipe << " " << r.broken;
        if (++broken == 20) break;
    }
    std::cout << "tried " << tried << " damaged clips from seed " << first << ", " << fixed << " fixed, " << broken
              << " counterexamples\n";
    EXPECT_GE(fixed * 2, tried) << "most damaged clips should be repairable";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

}  // namespace
}  // namespace quorvel::test
