// Faults a repair must survive without losing data: failed writes at every
// write point, a file-size limit, a process killed or interrupted at random
// moments, a file changed behind the tool's back, names that are not files or
// not writable, and a temporary index someone else set up or holds.

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "avi/AviLayout.h"
#include "storage/FileOpen.h"
#include "storage/MemoryBackend.h"
#include "avi/StreamHeaderWalk.h"
#include "storage/Stream.h"
#include "inspect/Inspection.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/run/RepairRun.h"
#include "rebuild/undo/UndoFile.h"
#include "support/AviBuilder.h"
#include "support/ChildProcess.h"
#include "support/FaultyBackend.h"
#include "support/RebuildStreams.h"
#include "support/Recording.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;
namespace fs = std::filesystem;

// The recording with a main header that counts 7 frames.
AviParts miscountedRecording(int frames) {
    AviParts p = recordingParts(frames);
    p.totalFrames = 7;
    return p;
}

// A recording whose index is missing and whose last chunk is cut short.
Bytes damagedRecording(int frames) {
    Bytes file = buildAvi(miscountedRecording(frames));
    file.resize(file.size() - 5);
    return file;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string lastLine(const std::string& text) {
    const auto all = lines(text);
    return all.empty() ? std::string() : all.back();
}

// The repair of `bytes` by one undisturbed run in this process (the inspection,
// then the rebuild with its timing), made on a scratch copy in the current folder.
Bytes undisturbedRepair(const Bytes& bytes) {
    const std::string name = "undisturbed-scratch.avi";
    writeFile(name, bytes);
    const inspect::InspectionResult found = inspect::inspectFile(name);
    EXPECT_TRUE(found.videoFound());
    RecordingWindow w;
    w.name = name;
    EXPECT_EQ(runRebuild(w, RebuildOptions{.keepUndo = false}), RebuildOutcome::Fixed);
    Bytes out = readFile(name);
    fs::remove(name);
    return out;
}

// Deleting the undo file accepts a repair: the next run of a test starts afresh.
void acceptRepair(const std::string& name) { fs::remove(undoFileName(name)); }

std::vector<std::string> withUndo(std::vector<std::string> names, const std::string& file) {
    names.push_back(undoFileName(file));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> fixCommand(std::initializer_list<std::string> names) {
    std::vector<std::string> argv{QUORVEL_CLI_PATH, "fix"};
    argv.insert(argv.end(), names);
    return argv;
}

// ---------------------------------------------------------------------------
// Failed writes through the stream layer.

struct StreamRun {
    bool noMovi = false;        // "Can not find movi list"
    bool fixed = false;         // the run would have said "Fixed OK"
    bool tempFailed = false;    // ... "Can not write temp file"
    bool fileFailed = false;    // ... "Can not write file"
    Bytes avi;
    std::vector<std::string> trace;
    std::uint64_t cycles = 0;
};

// Drives the search, the scan and the commit over two faulty backends, the
// way the rebuild operation does between opening and closing its files.
StreamRun rebuildOverStreams(const Bytes& file, FaultPlan plan) {
    auto planPtr = std::make_shared<FaultPlan>(plan);
    auto aviBytes = std::make_shared<Bytes>(file);
    auto tempBytes = std::make_shared<Bytes>();
    StreamRun run;
    {
        RebuildStreams streams(std::make_unique<FaultyBackend>("avi", aviBytes, planPtr),
                               std::make_unique<FaultyBackend>("temp", tempBytes, planPtr));
        RebuildState& s = streams.state;
        RecordingWindow window;
        // Each cycle moves scanOffset forward or ends the scan; it is below
        // 2^32, so the scan ends.
        std::optional<std::uint32_t> before;
        RepairSteps steps;
        steps.beforeCycle = [&] {
            if (before && s.scanOffset <= *before) {
                ADD_FAILURE() << "cycle " << run.cycles << " went from " << *before << " to " << s.scanOffset;
                return true;
            }
            before = s.scanOffset;
            ++run.cycles;
            return false;
        };
        switch (runRepair(s, streams.aviFile, streams.tempFile, window, steps)) {
            case RepairEnd::InvalidFormat:
            case RepairEnd::NoMoviList:
                run.noMovi = true;
                run.avi = *aviBytes;
                return run;
            case RepairEnd::TempWriteFailed: run.tempFailed = true; break;
            case RepairEnd::FileWriteFailed: run.fileFailed = true; break;
            case RepairEnd::Done: run.fixed = true; break;
            case RepairEnd::Stopped: break;
        }
        // The operation closes both streams on every way out; the destructor
        // flushes, so a failure there must leave the same bytes.
    }
    run.avi = *aviBytes;
    run.trace = planPtr->trace;
    return run;
}

std::optional<std::size_t> firstDifference(const Bytes& a, const Bytes& b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end() && ib == b.end()) return std::nullopt;
    return std::size_t(ia - a.begin());
}

// A whole recording with an old index behind it that is longer than the new
// one: the commit also writes the JUNK over the old index's rest.
Bytes recordingWithLongOldIndex(int frames) {
    AviParts p = miscountedRecording(frames);
    Bytes entries;
    for (int i = 0; i < 2 * frames + 40; ++i) append(entries, cat({fourcc("00dc"), le32(0x10), le32(4), le32(20)}));
    p.tail = chunk("idx1", entries);
    return buildAvi(p);
}

void everyFailedWriteIsReportedAndRecoverable(const Bytes& original);

TEST(WriteFaults, EveryFailedWriteAtEveryPointIsReportedAndRecoverable) {
    // More entries than the stream's 64 KiB write buffer holds, so the
    // temporary index is written out during the scan and copied in two blocks.
    everyFailedWriteIsReportedAndRecoverable(damagedRecording(2600));
}

TEST(WriteFaults, EveryFailedWriteAtEveryPointOverALongerOldIndex) {
    everyFailedWriteIsReportedAndRecoverable(recordingWithLongOldIndex(2600));
}

void everyFailedWriteIsReportedAndRecoverable(const Bytes& original) {
    const StreamRun clean = rebuildOverStreams(original, {});
    ASSERT_TRUE(clean.fixed);
    const Bytes expected = clean.avi;

    const auto& trace = clean.trace;
    auto firstPoint = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].rfind(prefix, 0) == 0) return int(i) + 1;
        }
        return 0;
    };
    const int reservePoint = firstPoint("avi reserve");
    const int firstFileWrite = firstPoint("avi write");
    std::printf("write points of one run: %s\n", ::testing::PrintToString(trace).c_str());
    ASSERT_GT(reservePoint, 0) << "the index region is reserved";
    ASSERT_LT(reservePoint, firstFileWrite) << "before any byte of the file is written";
    ASSERT_GT(firstPoint("temp write"), 0);
    ASSERT_GT(firstPoint("avi sync"), firstFileWrite) << "the commit syncs the file";
    ASSERT_GE(trace.size(), 8u) << ::testing::PrintToString(trace);

    for (const bool sticky : {true, false}) {
        for (const bool partial : {false, true}) {
            for (int k = 1; k <= int(trace.size()); ++k) {
                FaultPlan plan;
                plan.failAt = k;
                plan.sticky = sticky;
                plan.partial = partial;
                const StreamRun r = rebuildOverStreams(original, plan);
                const std::string where = "failing " + trace[std::size_t(k - 1)] + (sticky ? " and after" : " only") +
                                          (partial ? ", half written" : "");
                EXPECT_FALSE(r.fixed) << where;
                EXPECT_TRUE(r.tempFailed || r.fileFailed) << where;
                // The reservation allocates without changing the file: up to
                // the first byte written it is as it was; behind that a second
                // run must repair it.
                const bool fileCouldChange = k > firstFileWrite || (k == firstFileWrite && partial);
                if (!fileCouldChange) {
                    EXPECT_TRUE(r.avi == original) << where << ": the file is as before";
                    EXPECT_TRUE(k < reservePoint || r.fileFailed) << where;
                } else {
                    EXPECT_TRUE(r.fileFailed) << where;
                    const StreamRun again = rebuildOverStreams(r.avi, {});
                    EXPECT_TRUE(again.fixed) << where;
                    EXPECT_EQ(firstDifference(again.avi, expected), std::nullopt)
                        << where << ": a second run repairs it as one run would";
                }
            }
        }
    }
}

// The smallest file the fault fuzzer found that a failed flush, swallowed by
// the read of the main header, ended as fixed: a movi list that ends the file.
TEST(WriteFaults, TheFuzzersSmallestFileAtEveryPoint) {
    const Bytes file = cat({fourcc("RIFF"), le32(0x1100), fourcc("AVI "), fourcc("LIST"), le32(0), fourcc("movi")});
    const StreamRun clean = rebuildOverStreams(file, {});
    ASSERT_TRUE(clean.fixed);
    for (int k = 1; k <= int(clean.trace.size()); ++k) {
        FaultPlan plan;
        plan.failAt = k;
        plan.sticky = false;
        const StreamRun r = rebuildOverStreams(file, plan);
        EXPECT_FALSE(r.fixed) << "failing " << clean.trace[std::size_t(k - 1)];
    }
}

TEST(WriteFaults, AFailedWriteThatAReadFlushesOutBreaksTheStream) {
    auto plan = std::make_shared<FaultPlan>();
    plan->failAt = 1;
    plan->sticky = false;  // the storage would take the next write
    auto bytes = std::make_shared<Bytes>(100, 'a');
    storage::Stream s(std::make_unique<FaultyBackend>("f", bytes, plan));
    ASSERT_TRUE(s.write("xyz", 3));  // buffered
    s.seek(50);
    std::uint8_t b = 0;
    s.read(&b, 1);  // flushes the three bytes, which fails
    EXPECT_TRUE(s.eof());
    EXPECT_FALSE(s.write("q", 1));
    EXPECT_FALSE(s.flush());
    EXPECT_FALSE(s.sync());
    EXPECT_EQ(*bytes, Bytes(100, 'a')) << "nothing is written on top of the failure";
}

TEST(WriteFaults, AReservationAllocatesWithoutChangingTheFile) {
    TempDir dir;
    writeFile("f.avi", Bytes(1000, 'a'));
    auto opened = storage::openRegularFile("f.avi", storage::OpenMode::ReadWrite);
    ASSERT_TRUE(opened.stream);
    ASSERT_TRUE(opened.stream->reserve(1 << 20));
    EXPECT_EQ(opened.stream->size(), 1000u) << "a run killed now leaves the file as it was";
    opened.stream->seek(5000);
    ASSERT_TRUE(opened.stream->write("idx1", 4));
    ASSERT_TRUE(opened.stream->sync());
    EXPECT_EQ(fs::file_size("f.avi"), 5004u);
}

// ---------------------------------------------------------------------------
// Every loop over file data ends: sizes that wrap past 2^32 or point back,
// put in every place of a small file in turn.

TEST(Termination, HostileSizesInEveryPlaceEndEveryLoop) {
    const Bytes base = damagedRecording(3);
    std::size_t walks = 0, scans = 0;
    for (std::size_t at = 0; at + 4 <= base.size(); ++at) {
        const auto back = [&](std::uint32_t to) { return std::uint32_t(to - std::uint32_t(at) - 8); };
        for (const std::uint32_t size : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFF8u, 0xFFFFFFFCu,
                                         0xFFFFFFFFu, back(std::uint32_t(at)), back(16), back(88)}) {
            Bytes bytes = base;
            const Bytes field = le32(size);
            std::copy(field.begin(), field.end(), bytes.begin() + long(at));
            const std::string where = "size " + std::to_string(size) + " at " + std::to_string(at);

            // The header walk: strictly forward, each visit a block inside the file.
            storage::Stream file(std::make_unique<storage::MemoryBackend>(std::make_shared<Bytes>(bytes)));
            std::uint32_t lastPos = 0;
            std::size_t visits = 0;
            (void)avi::StreamHeaderWalk(file, [&](avi::StreamHeaderBlock&, std::uint32_t pos) {
                EXPECT_GT(pos, lastPos) << where;
                EXPECT_LE(pos + 64u, bytes.size()) << where;
                lastPos = pos;
                return ++visits < bytes.size();
            });
            EXPECT_LE(visits, bytes.size() / 12) << where;
            ++walks;

            // The movi search, the scan with its resynchronisation, the commit.
            const StreamRun r = rebuildOverStreams(bytes, {});
            EXPECT_FALSE(r.tempFailed || r.fileFailed) << where;
            EXPECT_LE(r.cycles, bytes.size()) << where;
            EXPECT_GE(r.avi.size(), bytes.size()) << where;
            ++scans;
        }
    }
    EXPECT_GT(walks, 5000u);
    EXPECT_EQ(scans, walks);
}

// ---------------------------------------------------------------------------
// A real file-size limit, in a child process.

TEST(WriteFaults, FileSizeLimitInAChildProcess) {
    TempDir dir;
    const Bytes original = damagedRecording(300);
    const Bytes expected = undisturbedRepair(original);
    const std::uint64_t entries = 600 - 1;  // the last audio chunk is cut
    const std::uint64_t tempFull = 8 + 16 * entries;
    const std::uint64_t indexEnd = expected.size();
    ASSERT_LT(tempFull, original.size());
    ASSERT_GT(indexEnd, original.size());

    struct Case {
        std::uint64_t limit;
        const char* line;
    };
    const Case cases[] = {
        {0, kLineCannotWriteTemp},
        {7, kLineCannotWriteTemp},
        {tempFull - 1, kLineCannotWriteTemp},
        {tempFull, kLineCannotWriteFile},
        {original.size() - 1, kLineCannotWriteFile},
        {original.size(), kLineCannotWriteFile},
        {indexEnd - 17, kLineCannotWriteFile},
        {indexEnd - 1, kLineCannotWriteFile},
        {indexEnd, kLineFixed},
        {indexEnd + 4096, kLineFixed},
    };
    for (const Case& c : cases) {
        writeFile("clip.avi", original);
        ChildOptions o;
        o.fileSizeLimit = c.limit;
        // The commit's own writes; the undo file under a limit is the undo tests' part.
        const ChildResult r = runChild(fixCommand({"--no-undo", "clip.avi"}), o);
        const std::string label = "limit " + std::to_string(c.limit);
        EXPECT_EQ(lastLine(r.out), c.line) << label << "\n" << r.out << r.err;
        EXPECT_EQ(r.exitStatus, c.line == kLineFixed ? 0 : 1) << label;
        EXPECT_EQ(readFile("clip.avi"), c.line == kLineFixed ? expected : original) << label;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"}) << label << ": no ~temp.idx remains";
    }
}

// ---------------------------------------------------------------------------
// Killed and interrupted at random moments.

// A file big enough that a run takes some milliseconds.
Bytes longRecording() { return damagedRecording(40000); }

TEST(Interruptions, KilledAtRandomMomentsASecondRunRepairsAsOneRunWould) {
    TempDir dir;
    const Bytes original = longRecording();
    const Bytes expected = undisturbedRepair(original);

    double runSeconds = 1e9;  // the faster of two runs: the first may meet cold caches
    for (int i = 0; i < 2; ++i) {
        writeFile("clip.avi", original);
        const ChildResult timed = runChild(fixCommand({"clip.avi"}));
        acceptRepair("clip.avi");
        ASSERT_EQ(timed.exitStatus, 0) << timed.out << timed.err;
        runSeconds = std::min(runSeconds, timed.seconds);
    }

    // Anywhere in the run, and more often near its end, where the commit writes.
    // Runs vary on a loaded machine: a kill that came after the run had ended
    // draws the next moments from a shorter run, and trials go on (up to a
    // bound) until enough kills landed inside one.
    std::mt19937 random(20261221);
    double span = runSeconds;
    int killedWhileRunning = 0, leftChanged = 0, leftTempIndex = 0;
    constexpr int kKills = 32;
    for (int i = 0; i < 4 * kKills && (i < kKills || killedWhileRunning < kKills / 4); ++i) {
        acceptRepair("clip.avi");
        writeFile("clip.avi", original);
        ChildOptions o;
        const double moment = i % 2 ? std::uniform_real_distribution<double>(0.8 * span, 1.05 * span)(random)
                                    : std::uniform_real_distribution<double>(0.0, 1.1 * span)(random);
        o.signalAfter = std::chrono::microseconds(long(moment * 1e6));
        o.signal = SIGKILL;
        const ChildResult killed = runChild(fixCommand({"clip.avi"}), o);
        if (killed.termSignal == SIGKILL) {
            ++killedWhileRunning;
            if (readFile("clip.avi") != original) ++leftChanged;  // killed inside the commit
            if (fs::exists(avi::TempIndexFile::kName)) ++leftTempIndex;
        } else {
            span = std::min(span, killed.seconds);
        }

        const ChildResult again = runChild(fixCommand({"clip.avi"}));
        const std::string label = "kill after " + std::to_string(o.signalAfter->count()) + " us";
        EXPECT_EQ(again.exitStatus, 0) << label << "\n" << again.out << again.err;
        EXPECT_EQ(lastLine(again.out), kLineFixed) << label;
        EXPECT_TRUE(readFile("clip.avi") == expected) << label << ": a second run gives one run's result";
        EXPECT_EQ(dir.entries(), withUndo({"clip.avi"}, "clip.avi")) << label;
    }
    EXPECT_GE(killedWhileRunning, kKills / 4) << "many kills land inside a run of " << runSeconds << " s";
    RecordProperty("killed_while_running", killedWhileRunning);
    RecordProperty("left_file_changed", leftChanged);
    RecordProperty("left_temp_index", leftTempIndex);
    EXPECT_EQ(leftTempIndex, 0) << "a killed run leaves no ~temp.idx: its temporary index has no name";
    std::printf("kills inside a run: %d of %d; of these, file changed after %d, ~temp.idx left after %d; run %.3f s\n",
                killedWhileRunning, kKills, leftChanged, leftTempIndex, runSeconds);
}

TEST(Interruptions, AStopSignalAtRandomMomentsLeavesTheFileAsItWas) {
    TempDir dir;
    const Bytes original = longRecording();
    const Bytes expected = undisturbedRepair(original);
    double runSeconds = 1e9;
    for (int i = 0; i < 2; ++i) {
        writeFile("clip.avi", original);
        runSeconds = std::min(runSeconds, runChild(fixCommand({"clip.avi"})).seconds);
        acceptRepair("clip.avi");
    }

    // A stop is honoured only while the scan runs, the first part of a run;
    // the syncs behind it can take most of a run on a loaded machine. A signal
    // that came after the scan draws the next moments from a shorter span, and
    // trials go on (up to a bound) until a few stops landed inside the scan.
    std::mt19937 random(7);
    double span = 1.1 * runSeconds;
    int stopped = 0;
    for (int i = 0; i < 64 && (i < 12 || stopped < 3); ++i) {
        writeFile("clip.avi", original);
        ChildOptions o;
        o.signalAfter = std::chrono::microseconds(long(std::uniform_real_distribution<double>(0.0, span)(random) * 1e6));
        o.signal = (i % 2 == 0) ? SIGINT : SIGTERM;
        const ChildResult r = runChild(fixCommand({"clip.avi"}), o);
        const std::string label = "signal after " + std::to_string(o.signalAfter->count()) + " us";
        const Bytes after = readFile("clip.avi");
        if (r.exitStatus == 130) {
            ++stopped;
            EXPECT_EQ(lastLine(r.out), kLineInterrupted) << label;
            EXPECT_TRUE(after == original) << label << ": a stop leaves the file byte for byte";
        } else if (r.exitStatus == 0) {
            EXPECT_EQ(lastLine(r.out), kLineFixed) << label;  // the signal came after the last cycle
            EXPECT_TRUE(after == expected) << label;
            span = std::max(1e-4, 0.7 * std::min(span, double(o.signalAfter->count()) * 1e-6));
        } else {
            // Before the handlers were installed: the default action ends it untouched.
            EXPECT_EQ(r.termSignal, o.signal) << label << "\n" << r.out << r.err;
            EXPECT_TRUE(after == original) << label;
        }
        EXPECT_EQ(dir.entries(), r.exitStatus == 0 ? withUndo({"clip.avi"}, "clip.avi")
                                                   : std::vector<std::string>{"clip.avi"})
            << label;
        acceptRepair("clip.avi");
    }
    EXPECT_GE(stopped, 3);
    std::printf("stopped inside a run: %d; run %.3f s\n", stopped, runSeconds);
}

// ---------------------------------------------------------------------------
// The file changed by another program between the inspection and the rebuild.

TEST(ChangedFile, BetweenTheInspectionAndTheRebuild) {
    TempDir dir;
    const Bytes original = damagedRecording(6);
    AviParts noVideo;
    noVideo.streams = {StreamHeaderFields{"txts", "none", 1, 25, 0, 0}};
    noVideo.moviChunks = chunk("00dc", filled(12, 0));

    const std::uint32_t moviStart = readLE32At(original, 16) + 24 + 4;
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* line;                 // the last log line
        std::optional<Bytes> fileAfter;   // nothing: the file is gone or is no file
    };
    const Bytes cutInMovi(original.begin(), original.begin() + moviStart + 4 + 8 + 20 + 8 + 3);
    const Case cases[] = {
        {"emptied", [] { writeFile("clip.avi", {}); }, kLineInvalidFormat, Bytes{}},
        {"cut to 15 bytes", [&] { fs::resize_file("clip.avi", 15); }, kLineInvalidFormat,
         Bytes(original.begin(), original.begin() + 15)},
        {"cut inside hdrl", [&] { fs::resize_file("clip.avi", 100); }, kLineNoMoviList,
         Bytes(original.begin(), original.begin() + 100)},
        {"cut inside movi", [&] { writeFile("clip.avi", cutInMovi); }, kLineFixed, std::nullopt},
        {"replaced by a WAVE file", [] { writeFile("clip.avi", cat({fourcc("RIFF"), le32(4), fourcc("WAVE")})); },
         kLineInvalidFormat, cat({fourcc("RIFF"), le32(4), fourcc("WAVE")})},
        {"video stream gone", [&] { writeFile("clip.avi", buildAvi(noVideo)); }, kLineFixed, std::nullopt},
        {"deleted", [] { fs::remove("clip.avi"); }, kLineWriteProtect, std::nullopt},
        {"replaced by a folder", [] {
             fs::remove("clip.avi");
             fs::create_directory("clip.avi");
         }, kLineWriteProtect,
         std::nullopt},
        {"replaced by a FIFO", [] {
             fs::remove("clip.avi");
             ::mkfifo("clip.avi", 0600);
         }, kLineWriteProtect,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("clip.avi", original);
        const inspect::InspectionResult found = inspect::inspectFile("clip.avi");
        EXPECT_TRUE(found.videoFound());
        c.change();
        RecordingWindow w;
        w.name = "clip.avi";
        (void)runRebuild(w);
        EXPECT_FALSE(w.log.empty()) << c.name;
        if (!w.log.empty()) {
            EXPECT_EQ(w.log.back(), c.line) << c.name;
        }
        EXPECT_TRUE(w.rebuildEnabled && !w.stopEnabled) << c.name;
        if (c.fileAfter) {
            EXPECT_EQ(readFile("clip.avi"), *c.fileAfter) << c.name;
        }
        const auto left = dir.entries();
        EXPECT_EQ(std::count(left.begin(), left.end(), avi::TempIndexFile::kName), 0) << c.name;
        fs::remove_all("clip.avi");
        acceptRepair("clip.avi");
    }

    // Cut inside movi: the index lands on the audio chunk the cut went through.
    writeFile("clip.avi", cutInMovi);
    RecordingWindow w;
    w.name = "clip.avi";
    ASSERT_EQ(runRebuild(w), RebuildOutcome::Fixed);
    const auto index = readIndexAt(readFile("clip.avi"), moviStart + 4 + 28);
    EXPECT_EQ(index, (std::vector<IndexEntry>{{"00dc", 0x10, 4, 20}}));
}

// Another program that cuts or appends to the file while the scan runs (a
// recorder still writing does not ask for the lock): the run stops before its
// first byte and leaves the file as the other program made it, without an
// undo file.
TEST(ChangedFile, CutOrGrownDuringTheScanStopsTheRun) {
    TempDir dir;
    const Bytes original = damagedRecording(50);
    const std::uint32_t moviStart = readLE32At(original, 16) + 24 + 4;
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "grown" : "cut");
        writeFile("clip.avi", original);
        RecordingWindow w;
        w.name = "clip.avi";
        w.onPump = [&](RecordingWindow&, int pump) {
            if (pump != 10) return;
            if (grow) {
                std::FILE* f = std::fopen("clip.avi", "ab");
                const Bytes more = filled(100000, 'x');
                std::fwrite(more.data(), 1, more.size(), f);
                std::fclose(f);
            } else {
                fs::resize_file("clip.avi", moviStart + 200);
            }
        };
        Bytes left = original;
        if (grow) {
            append(left, filled(100000, 'x'));
        } else {
            left.resize(moviStart + 200);
        }
        EXPECT_EQ(runRebuild(w), RebuildOutcome::StillWritten);
        EXPECT_EQ(w.log.back(), kLineStillWritten);
        EXPECT_TRUE(readFile("clip.avi") == left) << "nothing written over what the other program wrote";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
    }
}

// ---------------------------------------------------------------------------
// Names that are not files, not readable or not writable, and unusual names.

TEST(Names, ThingsThatAreNotRegularFilesAreNeverOpened) {
    TempDir dir;
    fs::create_directory("folder.avi");
    ASSERT_EQ(::mkfifo("fifo.avi", 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dir.file("socket.avi").c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::create_symlink("/dev/null", "device.avi");
    fs::create_symlink("fifo.avi", "link-to-fifo.avi");
    fs::create_symlink("nowhere.avi", "dangling.avi");
    const std::vector<std::string> before = dir.entries();

    for (const std::string name : {"folder.avi", "fifo.avi", "socket.avi", "device.avi", "link-to-fifo.avi",
                                   "dangling.avi", "missing.avi"}) {
        const ChildResult cli = runChild(fixCommand({name}));
        // A folder stands for the AVI files in it (none here); a name that
        // leads nowhere has an exit status of its own.
        const bool folder = name == "folder.avi";
        const bool missing = name == "missing.avi" || name == "dangling.avi";
        EXPECT_EQ(cli.exitStatus, folder || missing ? 4 : 3) << name << "\n" << cli.out << cli.err;
        EXPECT_EQ(cli.out, folder ? "" : "File Format: Unknow\nVideo Length: 0:0:0\n") << name;
        EXPECT_NE(cli.err.find(folder ? "no AVI file" : "cannot open"), std::string::npos)
            << name << ": " << cli.err;

        RecordingWindow w;  // the window's path: the rebuild itself refuses it too
        w.name = name;
        EXPECT_EQ(runRebuild(w), RebuildOutcome::CannotOpenFile) << name;
        EXPECT_EQ(w.log, std::vector<std::string>{kLineWriteProtect}) << name;
        EXPECT_EQ(dir.entries(), before) << name << ": nothing created, no ~temp.idx";
    }
    ::close(sock);
    EXPECT_TRUE(fs::is_fifo("fifo.avi"));
    EXPECT_FALSE(fs::exists("nowhere.avi"));
}

// Gives the folder to the unprivileged user the children run as.
void shareWithNobody(const TempDir& dir) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.path().c_str(), kNobodyId, kNobodyId), 0);
    }
}

TEST(Names, ReadOnlyAndUnreadableFilesAreLeftAlone) {
    TempDir dir;
    shareWithNobody(dir);
    const Bytes original = damagedRecording(6);
    ChildOptions asNobody;
    asNobody.unprivileged = true;

    // Owned by someone else (or, without root, by us) and not writable.
    writeFile("readonly.avi", original);
    ASSERT_EQ(::chmod("readonly.avi", 0444), 0);
    writeFile("unreadable.avi", original);
    ASSERT_EQ(::chmod("unreadable.avi", 0222), 0);

    const ChildResult ro = runChild(fixCommand({"readonly.avi"}), asNobody);
    EXPECT_EQ(ro.exitStatus, 1) << ro.out << ro.err;
    EXPECT_EQ(lines(ro.out), std::vector<std::string>{kLineWriteProtect});
    EXPECT_EQ(readFile("readonly.avi"), original);

    const ChildResult unreadable = runChild(fixCommand({"unreadable.avi"}), asNobody);
    EXPECT_EQ(unreadable.exitStatus, 3) << unreadable.out << unreadable.err;
    EXPECT_EQ(unreadable.out, "File Format: Unknow\nVideo Length: 0:0:0\n");
    EXPECT_NE(unreadable.err.find("Permission denied"), std::string::npos) << unreadable.err;

    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"readonly.avi", "unreadable.avi"}));
    ASSERT_EQ(::chmod("unreadable.avi", 0644), 0);
    EXPECT_EQ(readFile("unreadable.avi"), original);
}

// A read-only current folder that holds the file: the temporary index goes to
// the temporary folder; the undo file, which must lie beside the file, cannot
// be made, so the repair does not start, unless it is told to keep none.
TEST(Names, AFolderWhereTheTempIndexCannotBeMade) {
    TempDir dir;
    const Bytes original = damagedRecording(6);
    writeFile("clip.avi", original);
    ASSERT_EQ(::chmod("clip.avi", 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);  // readable, not writable, by the child
    ChildOptions asNobody;
    asNobody.unprivileged = true;
    const ChildResult r = runChild(fixCommand({"clip.avi"}), asNobody);
    const ChildResult noUndo = runChild(fixCommand({"--no-undo", "clip.avi"}), asNobody);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_EQ(lastLine(r.out), kLineCannotCreateTemp);
    EXPECT_NE(r.err.find("cannot create an undo file"), std::string::npos) << r.err;
    EXPECT_EQ(noUndo.exitStatus, 0) << noUndo.out << noUndo.err;
    EXPECT_EQ(lastLine(noUndo.out), kLineFixed);
    EXPECT_TRUE(readFile("clip.avi") == undisturbedRepair(original));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

TEST(Names, SpacesNonAsciiAndLeadingDashes) {
    TempDir dir;
    const Bytes original = damagedRecording(6);
    const Bytes expected = undisturbedRepair(original);
    for (const std::string name : {"my clip.avi", " leading and trailing .avi", "vidéo 動画 ü.avi", "-clip.avi",
                                   "--.avi", "-", "a\tb\nc.avi"}) {
        writeFile(name, original);
        const ChildResult r = runChild(fixCommand({"--", name}));
        EXPECT_EQ(r.exitStatus, 0) << name << "\n" << r.out << r.err;
        EXPECT_EQ(lastLine(r.out), kLineFixed) << name;
        EXPECT_TRUE(readFile(name) == expected) << name;
        EXPECT_TRUE(fs::is_regular_file(undoFileName(name))) << name;
        fs::remove(name);
        acceptRepair(name);
        EXPECT_TRUE(dir.entries().empty()) << name;
    }

    // Without "--" a leading dash is an option, and the file is not touched.
    writeFile("-clip.avi", original);
    const ChildResult r = runChild(fixCommand({"-clip.avi"}));
    EXPECT_EQ(r.exitStatus, 2) << r.out << r.err;
    EXPECT_EQ(readFile("-clip.avi"), original);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"-clip.avi"});
}

// ---------------------------------------------------------------------------
// The temporary index: never through a link, never shared.

TEST(TempIndexSafety, ASymbolicLinkNamedTempIndexIsNotFollowed) {
    TempDir dir;
    const Bytes original = damagedRecording(6);
    const Bytes victim = {'k', 'e', 'e', 'p'};
    for (const bool dangling : {false, true}) {
        writeFile("clip.avi", original);
        if (!dangling) writeFile("victim.txt", victim);
        fs::create_symlink(dangling ? "created-through-link" : "victim.txt", avi::TempIndexFile::kName);
        const ChildResult r = runChild(fixCommand({"clip.avi"}));
        // The temporary index has no name: the link is left as it is.
        EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        EXPECT_EQ(lastLine(r.out), kLineFixed);
        EXPECT_TRUE(fs::is_symlink(avi::TempIndexFile::kName));
        if (dangling) {
            EXPECT_FALSE(fs::exists("created-through-link"));
        } else {
            EXPECT_EQ(readFile("victim.txt"), victim);
        }
        fs::remove(avi::TempIndexFile::kName);
        fs::remove("victim.txt");
        acceptRepair("clip.avi");
    }
}

// Two runs on two files of one folder, the second started while the first
// holds its temporary index: each has its own, and both repair their file.
TEST(TempIndexSafety, TwoRunsInTheSameFolderEachHaveTheirOwn) {
    TempDir dir;
    // More entries than the stream buffers, so that the first run's
    // temporary index already holds some of them on disk.
    const Bytes original = damagedRecording(2200);
    const Bytes expected = undisturbedRepair(original);
    const Bytes other = damagedRecording(4);
    const Bytes otherExpected = undisturbedRepair(other);
    writeFile("first.avi", original);
    writeFile("second.avi", other);

    ChildResult second;
    RecordingWindow w;
    w.name = "first.avi";
    w.onPump = [&](RecordingWindow&, int pump) {
        if (pump == 4200) second = runChild(fixCommand({"second.avi"}));
    };
    EXPECT_EQ(runRebuild(w), RebuildOutcome::Fixed);
    EXPECT_EQ(second.exitStatus, 0) << second.out << second.err;
    EXPECT_EQ(lastLine(second.out), kLineFixed);
    EXPECT_TRUE(readFile("second.avi") == otherExpected);
    EXPECT_TRUE(readFile("first.avi") == expected);
    std::vector<std::string> both = withUndo({"first.avi", "second.avi"}, "first.avi");
    both.push_back("second.avi.undo");
    std::sort(both.begin(), both.end());
    EXPECT_EQ(dir.entries(), both);
}

}  // namespace
}  // namespace quorvel::rebuild
