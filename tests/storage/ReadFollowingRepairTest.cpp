// A repair reads the same bytes through the file storage, whose reads follow
// the gaps between them (pages alone across large chunks, streaming across
// small ones, the map advised as it goes), as it reads from memory: the same
// scan and commit over a file of every kind of run gives the same file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>

#include "storage/FileBackend.h"
#include "storage/MemoryBackend.h"
#include "rebuild/classic/IndexCommit.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/run/ScanStart.h"
#include "rebuild/streams/StreamCatalog.h"
#include "support/AviBuilder.h"
#include "support/ClassicPath.h"
#include "support/RebuildStreams.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

// The chunks of a recording that changes its kind of run as it goes, over
// several map windows: raw frames with their audio, runs of tiny chunks,
// MJPEG-sized frames, a long JUNK chunk, invalid data to search past.
Bytes mixedMovi() {
    Bytes movi;
    const auto frames = [&](int count, std::size_t video, std::size_t audio) {
        for (int i = 0; i < count; ++i) {
            append(movi, chunk("00dc", filled(video + std::size_t(i % 3), std::uint8_t(i % 2 ? 0x40 : 0x00))));
            append(movi, chunk("01wb", filled(audio, 0x80)));
        }
    };
    frames(6, 460800, 7680);
    frames(3000, 900, 320);
    frames(20, 52000, 7680);
    append(movi, chunk("JUNK", filled(3 << 20, 0)));
    frames(4, 460800, 7680);
    append(movi, filled(70000, 0x11));  // invalid data, searched in large reads
    frames(2000, 1300, 640);
    frames(3, 300000, 7680);
    return movi;
}

Bytes repair(std::unique_ptr<storage::StreamBackend> file, const std::shared_ptr<Bytes>& memory, const std::string& path) {
    RebuildStreams streams(std::move(file), std::make_unique<storage::MemoryBackend>(std::make_shared<Bytes>()));
    RecordingWindow window;
    classicScanAndCommit(streams, window);
    EXPECT_TRUE(streams.aviFile.flush());
    EXPECT_EQ(window.log.size(), 2u);  // the first line and the invalid data
    return memory ? *memory : readFile(path);
}

TEST(ReadFollowingRepair, TheFileRepairsToTheBytesOfTheSameRepairInMemory) {
    TempDir dir;
    AviParts parts;  // one video stream header: the audio chunks are indexed all the same
    parts.moviChunks = mixedMovi();
    const Bytes damaged = buildAvi(parts);
    ASSERT_GT(damaged.size(), std::size_t(12) << 20);

    const std::string path = dir.file("mixed.avi");
    writeFile(path, damaged);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const Bytes viaFile = repair(std::make_unique<storage::FileBackend>(fd), nullptr, path);

    auto memory = std::make_shared<Bytes>(damaged);
    const Bytes viaMemory = repair(std::make_unique<storage::MemoryBackend>(memory), memory, "");
    EXPECT_GT(viaMemory.size(), damaged.size());  // the index was written
    EXPECT_TRUE(viaFile == viaMemory);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"mixed.avi"});
}

}  // namespace
}  // namespace quorvel::test
