#pragma once
// Storage in a file, through positioned reads and writes on its descriptor.
// Small reads are served from a read-only shared map of a window of the file
// (up to 2 MiB, moved along as the reads move; 8 MiB while they jump by
// kSparseJump or more, since they touch few of its pages then), so that the scan's many small
// reads cost no system call while the pages mapped, and so the memory, stay
// bounded whatever the size of the file. Large reads, reads that the window
// cannot hold and reads behind the end the file had when the window was
// mapped go to pread. A file that shrinks under the map raises a bus error at
// the bytes it lost: the read that meets it is caught, the map is dropped for
// good, and that read and all later ones go to pread, which reports the new end.
// How the kernel reads the mapped pages follows the reads (ReadFollower): the
// map is marked for random access (a page fault reads its page and no window
// around it, with the few pages a jump is expected to need requested at once)
// until the reads come near one another for long enough, and then without a
// hint (the kernel reads a large window around each fault and the next one
// ahead of the reads). Where the places the reads come to are known ahead
// (expectReads), their pages are requested kKnownAhead places ahead of the
// reads while these do not stream, so that the device has several requests
// at a time to work on.

#include <memory>
#include <string>
#include <vector>

#include "storage/KnownReadAhead.h"
#include "storage/ReadFollower.h"
#include "storage/StreamBackend.h"

namespace quorvel::storage {

class FileBackend final : public StreamBackend, private ReadAheadTarget {
public:
    explicit FileBackend(int fd) noexcept : fd_(fd) {}  // takes ownership of fd
    ~FileBackend() override;
    FileBackend(const FileBackend&) = delete;
    FileBackend& operator=(const FileBackend&) = delete;

    std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) override;
    bool writeAt(std::uint64_t pos, const void* src, std::size_t n) override;
    std::optional<std::uint64_t> size() override;
    bool reserve(std::uint64_t end) override;
    bool sync() override;
    bool readsAreCheap() override;
    void expectReads(std::unique_ptr<KnownReads> reads) override;

    [[nodiscard]] int fd() const noexcept { return fd_; }

private:
    static constexpr std::uint64_t kMapStep = 1 << 20;  // windows begin at multiples of it
    static constexpr std::uint64_t kSparseWindowSteps = 8;  // the window's length, in steps, while reads jump
    static constexpr std::uint64_t kSparseJump = 256 * 1024;  // ... this far
    static constexpr std::size_t kMapReadLimit = 16 * 1024;  // larger reads go to pread
    static constexpr std::uint64_t kProbeLen = 128 << 20;    // the residency map's length

    [[nodiscard]] bool mapped(std::uint64_t pos, std::size_t n) const noexcept {
        return map_ && pos >= mapBase_ && pos - mapBase_ <= mapLen_ && n <= mapLen_ - (pos - mapBase_);
    }
    void mapAround(std::uint64_t pos);
    void unmapFile() noexcept;
    // Nearly every read changes nothing: no other advice, nothing to request.
    void follow(std::uint64_t pos, std::size_t n) noexcept {
        const ReadFollower::Decision d = follower_.onRead(pos, n);
        if (d.fetch.empty() && (d.kind == ReadFollower::Kind::Stream) == sequential_ && !readAhead_.wants(pos)) return;
        adjustReads(pos, d);
    }
    void adjustReads(std::uint64_t pos, const ReadFollower::Decision& d) noexcept;
    std::size_t readForPlaces(std::uint64_t pos, void* dst, std::size_t n) override;
    bool residentPages(std::uint64_t begin, std::uint64_t end, std::vector<unsigned char>& pages) override;
    void request(std::uint64_t begin, std::uint64_t end) override;
    void adviseMap() const noexcept;
    [[nodiscard]] bool copyFromMap(std::uint64_t pos, void* dst, std::size_t n) noexcept;

    int fd_;
    bool mapDisabled_ = false;  // the file cannot be mapped, or shrank under a map
    const std::uint8_t* map_ = nullptr;
    std::uint64_t mapBase_ = 0;  // file offset of map_[0]
    std::uint64_t mapLen_ = 0;
    ReadFollower follower_;
    bool sequential_ = false;  // the map is left to the kernel's read-around, else advised for random access

    KnownReadAhead readAhead_;
    void* probe_ = nullptr;  // a map of the file that is never read: which of its pages are in memory
    std::uint64_t probeBase_ = 0;
    std::uint64_t probeLen_ = 0;
};

}  // namespace quorvel::storage
