#pragma once
// The buffered binary stream the logic reads and writes files through.
//
// Rules the logic relies on:
// - a seek to any position clears the end-of-file state, also beyond the end;
// - a read that cannot deliver all its bytes sets end-of-file and leaves the
//   undelivered bytes of its destination unchanged;
// - a write beyond the end extends the file;
// - positions at or past 2^32 (or a raised limit) lie behind the end: reads there deliver nothing
//   and writes there fail;
// - once a write to the storage failed, the stream is broken: every later
//   write, flush, sync and read fails, so that a failure that a read had to
//   flush out is still reported, and nothing is written on top of it.
//
// The rebuild seeks before nearly every read of a few bytes, so reads go
// through a small window cache filled by one positioned read (or straight to
// storage whose small reads cost no system call, a mapped file), and
// sequential writes gather in a buffer that is written out by flush(), by a
// read or by a write elsewhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "storage/FilePosition.h"
#include "storage/StreamBackend.h"

namespace quorvel::storage {

class Stream {
public:
    static constexpr std::size_t kReadWindow = 4096;
    static constexpr std::size_t kWriteBuffer = 64 * 1024;

    explicit Stream(std::unique_ptr<StreamBackend> backend);
    ~Stream();  // flushes; a failure there is lost, so callers flush first
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void seek(std::uint64_t pos) noexcept {
        pos_ = pos;
        eof_ = false;
    }
    [[nodiscard]] std::uint64_t tell() const noexcept { return pos_; }
    [[nodiscard]] bool eof() const noexcept { return eof_; }

    // Returns the bytes delivered; callers that follow the rules above ignore it.
    std::size_t read(void* dst, std::size_t n);
    [[nodiscard]] bool write(const void* src, std::size_t n);
    [[nodiscard]] bool flush();
    [[nodiscard]] bool sync();
    [[nodiscard]] bool reserve(std::uint64_t end);
    [[nodiscard]] std::optional<std::uint64_t> size();

    // The places the reads will come to, when an index the file holds tells them ahead.
    void expectReads(std::unique_ptr<KnownReads> reads) { backend_->expectReads(std::move(reads)); }

    // Positions at or past the limit lie behind the end (2^32 unless raised,
    // for a file whose layout has 64-bit positions).
    void setPositionLimit(std::uint64_t limit) noexcept { limit_ = limit; }
    [[nodiscard]] std::uint64_t positionLimit() const noexcept { return limit_; }

private:
    std::size_t readThroughCache(std::uint64_t pos, std::uint8_t* dst, std::size_t n);

    std::unique_ptr<StreamBackend> backend_;
    std::uint64_t pos_ = 0;
    std::uint64_t limit_ = kPositionLimit;
    bool eof_ = false;

    std::vector<std::uint8_t> window_;
    std::uint64_t windowPos_ = 0;
    std::size_t windowLen_ = 0;

    std::vector<std::uint8_t> pending_;  // bytes not yet written, starting at pendingPos_
    std::uint64_t pendingPos_ = 0;
    bool writeFailed_ = false;
};

}  // namespace quorvel::storage
