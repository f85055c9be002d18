#include "rebuild/undo/UndoFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/FileBackend.h"
#include "avi/FileOpen.h"
#include "rebuild/undo/UndoLayout.h"

namespace quorvel::rebuild {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// FNV-1a, 64 bits: it tells changed bytes from unchanged ones, nothing more.
class Checksum {
public:
    void add(const void* data, std::size_t n) noexcept {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3ull;
    }
    void add64(std::uint64_t v) noexcept {
        std::uint8_t raw[8];
        storeLE64(raw, v);
        add(raw, 8);
    }
    [[nodiscard]] std::uint64_t value() const noexcept { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

[[nodiscard]] std::string errnoText(int e) { return std::strerror(e); }

[[nodiscard]] bool readFull(int fd, std::uint64_t pos, void* dst, std::size_t n) {
    auto* out = static_cast<char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, out + done, n - done, off_t(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += std::size_t(r);
    }
    return true;
}

[[nodiscard]] bool writeFull(int fd, std::uint64_t pos, const void* src, std::size_t n) {
    const auto* in = static_cast<const char*>(src);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, in + done, n - done, off_t(pos + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        done += std::size_t(w);
    }
    return true;
}

[[nodiscard]] bool syncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The checksum of the regions of `file` as they are now.
[[nodiscard]] std::uint64_t regionsChecksum(avi::Stream& file, const std::vector<UndoFile::Region>& regions) {
    Checksum sum;
    std::vector<std::uint8_t> block(kBlock);
    for (const UndoFile::Region& r : regions) {
        sum.add64(r.pos);
        sum.add64(r.length);
        for (std::uint64_t done = 0; done < r.length;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, r.length - done));
            file.seek(r.pos + done);
            const std::size_t got = file.read(block.data(), n);
            sum.add(block.data(), got);
            if (got < n) break;  // behind the end: the size tells that apart
            done += n;
        }
    }
    return sum.value();
}

// Opens a name that must hold a regular file or nothing: never through a
// link, never a FIFO or device. -1 with errno; ENOENT when there is nothing.
[[nodiscard]] int openRegularOnly(const std::string& name, int flags) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    const int fd = ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// An undo file read and checked: its header and its records, with the
// offset of each record's saved bytes in the undo file.
struct ReadUndo {
    UndoHeader header;
    struct Record {
        std::uint64_t pos;
        std::uint64_t length;
        std::uint64_t savedAt;
    };
    std::vector<Record> records;
};

[[nodiscard]] bool readUndo(int fd, ReadUndo& out) {
    if (!readFull(fd, 0, out.header.bytes.data(), UndoHeader::kSize)) return false;
    const UndoHeader& h = out.header;
    if (std::memcmp(h.bytes.data(), UndoHeader::kMagic, 8) != 0 || h.version() != UndoHeader::kVersion) return false;
    if (h.state() < std::uint32_t(UndoState::Prepared) || h.state() > std::uint32_t(UndoState::Restoring)) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const auto fileSize = std::uint64_t(st.st_size);
    Checksum sum;
    std::vector<std::uint8_t> block(kBlock);
    std::uint64_t at = UndoHeader::kSize;
    for (std::uint32_t i = 0; i < h.regionCount(); ++i) {
        UndoRegionRecord rec;
        if (at + UndoRegionRecord::kSize > fileSize || !readFull(fd, at, rec.bytes.data(), rec.bytes.size())) {
            return false;
        }
        sum.add(rec.bytes.data(), rec.bytes.size());
        at += UndoRegionRecord::kSize;
        const std::uint64_t saved = savedLength(rec.pos(), rec.length(), h.oldLength());
        if (saved > fileSize - at) return false;
        out.records.push_back({rec.pos(), rec.length(), at});
        for (std::uint64_t done = 0; done < saved;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, saved - done));
            if (!readFull(fd, at + done, block.data(), n)) return false;
            sum.add(block.data(), n);
            done += n;
        }
        at += saved;
    }
    return at == fileSize && sum.value() == h.payloadChecksum();
}

// The new undo file, written piece by piece behind its header.
class UndoWriter {
public:
    explicit UndoWriter(int fd) : fd_(fd) { buffer_.reserve(kBlock); }
    [[nodiscard]] bool put(const void* data, std::size_t n) {
        sum_.add(data, n);
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (n > 0) {
            const std::size_t take = std::min(n, kBlock - buffer_.size());
            buffer_.insert(buffer_.end(), p, p + take);
            p += take;
            n -= take;
            if (buffer_.size() == kBlock && !flush()) return false;
        }
        return true;
    }
    [[nodiscard]] bool flush() {
        if (buffer_.empty()) return true;
        if (!writeFull(fd_, at_, buffer_.data(), buffer_.size())) return false;
        at_ += buffer_.size();
        buffer_.clear();
        return true;
    }
    [[nodiscard]] std::uint64_t checksum() const noexcept { return sum_.value(); }

private:
    int fd_;
    std::uint64_t at_ = UndoHeader::kSize;
    std::vector<std::uint8_t> buffer_;
    Checksum sum_;
};

// One region of the new undo file and where its old bytes come from.
struct Piece {
    std::uint64_t pos;
    std::uint64_t length;
    bool fromEarlierUndo;
    std::uint64_t savedAt;  // in the earlier undo file
};

// The new regions' parts that no earlier region covers.
[[nodiscard]] std::vector<Piece> uncovered(const std::vector<avi::WrittenExtent>& regions,
                                           const std::vector<ReadUndo::Record>& earlier) {
    std::vector<Piece> out;
    for (const avi::WrittenExtent& r : regions) {
        std::uint64_t cur = r.pos;
        const std::uint64_t end = r.pos + r.length;
        while (cur < end) {
            std::uint64_t upTo = end;
            bool covered = false;
            for (const ReadUndo::Record& e : earlier) {
                if (cur >= e.pos && cur < e.pos + e.length) {
                    covered = true;
                    upTo = std::min(end, e.pos + e.length);
                    break;
                }
                if (e.pos > cur) upTo = std::min(upTo, e.pos);
            }
            if (!covered) out.push_back({cur, upTo - cur, false, 0});
            cur = upTo;
        }
    }
    return out;
}

void setHeaderState(UndoHeader& h, UndoState state, std::uint64_t afterLength, std::uint64_t checksum) {
    avi::storeLE32(&h.bytes[UndoHeader::kStateAt], std::uint32_t(state));
    storeLE64(&h.bytes[UndoHeader::kAfterLengthAt], afterLength);
    storeLE64(&h.bytes[UndoHeader::kRegionsChecksumAt], checksum);
}

// Writes the header fields from the state on, then syncs.
[[nodiscard]] bool rewriteState(int fd, UndoState state, std::uint64_t afterLength, std::uint64_t checksum) {
    UndoHeader h;
    setHeaderState(h, state, afterLength, checksum);
    return writeFull(fd, UndoHeader::kStateAt, &h.bytes[UndoHeader::kStateAt], 4) &&
           writeFull(fd, UndoHeader::kAfterLengthAt, &h.bytes[UndoHeader::kAfterLengthAt], 16) && ::fsync(fd) == 0;
}

}  // namespace

std::string undoFileName(const std::string& aviPath) { return aviPath + ".undo"; }

UndoFile::UndoFile(std::string aviPath, std::string name, int fd, std::vector<Region> regions, bool merged,
                   std::uint64_t sizeBefore, std::uint64_t checksumBefore)
    : aviPath_(std::move(aviPath)), name_(std::move(name)), fd_(fd), regions_(std::move(regions)), merged_(merged), sizeBefore_(sizeBefore),
      checksumBefore_(checksumBefore) {}

UndoFile::~UndoFile() {
    if (fd_ >= 0) ::close(fd_);
}

UndoPrepared UndoFile::prepare(const std::string& aviPath, avi::Stream& aviFile,
                               const std::vector<avi::WrittenExtent>& regions, std::uint64_t insertedAtStart) {
    UndoPrepared result;
    const std::string name = undoFileName(aviPath);
    const std::string part = name + ".part";
    const std::optional<std::uint64_t> size = aviFile.size();
    if (!size) {
        result.error = "cannot read the size of the file";
        return result;
    }

    // An earlier repair's undo file: merged in when it still matches the file.
    ReadUndo earlier;
    int earlierFd = openRegularOnly(name, O_RDONLY);
    if (earlierFd < 0 && errno != ENOENT) {
        result.error = name + " is not a regular file or cannot be opened (" + errnoText(errno) +
                       "); nothing was changed";
        return result;
    }
    struct Closer {
        int& fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closeEarlier{earlierFd};
    if (earlierFd >= 0) {
        if (!readUndo(earlierFd, earlier)) {
            result.error = name + " is damaged or not an undo file; nothing was changed";
            return result;
        }
        const auto state = UndoState(earlier.header.state());
        if (state == UndoState::Restoring) {
            result.error = "an undo of this file was interrupted: run the undo again; nothing was changed";
            return result;
        }
        if (state == UndoState::Committed) {
            std::vector<Region> kept;
            for (const auto& r : earlier.records) kept.push_back({r.pos, r.length});
            if (*size != earlier.header.afterLength() ||
                regionsChecksum(aviFile, kept) != earlier.header.regionsChecksum()) {
                result.error = name + " does not match the file, which changed after the repair it belongs to; "
                               "delete it to accept that repair; nothing was changed";
                return result;
            }
        }
    }
    // Inserted room and an earlier repair's positions do not mix.
    if (earlierFd >= 0 && (insertedAtStart != 0 || earlier.header.insertedAtStart() != 0)) {
        result.error = name + " of an earlier repair is there: delete it to accept that repair; nothing was changed";
        return result;
    }
    const std::uint64_t oldLength = earlierFd >= 0 ? earlier.header.oldLength() : *size;

    std::vector<Piece> pieces;
    for (const auto& r : earlier.records) pieces.push_back({r.pos, r.length, true, r.savedAt});
    for (const Piece& p : uncovered(regions, earlier.records)) pieces.push_back(p);
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.pos < b.pos; });

    // Written under a second name and renamed over the first once synced: the
    // undo file's name always holds a whole undo file.
    struct stat st {};
    if (::lstat(part.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || ::unlink(part.c_str()) != 0) {  // a leftover of a run cut short
            result.error = part + " is in the way; nothing was changed";
            return result;
        }
    }
    const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd < 0) {
        result.error = "cannot create " + part + ": " + errnoText(errno) + "; nothing was changed";
        return result;
    }
    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(part.c_str());
        result.error = "cannot write " + name + ": " + errnoText(e) + "; nothing was changed";
        return std::move(result);
    };

    UndoWriter writer(fd);
    std::vector<std::uint8_t> block(kBlock);
    for (const Piece& p : pieces) {
        UndoRegionRecord rec;
        storeLE64(&rec.bytes[UndoRegionRecord::kPosAt], p.pos);
        storeLE64(&rec.bytes[UndoRegionRecord::kLengthAt], p.length);
        if (!writer.put(rec.bytes.data(), rec.bytes.size())) return fail(errno);
        const std::uint64_t saved = savedLength(p.pos, p.length, oldLength);
        for (std::uint64_t done = 0; done < saved;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, saved - done));
            bool ok;
            if (p.fromEarlierUndo) {
                ok = readFull(earlierFd, p.savedAt + done, block.data(), n);
            } else {
                aviFile.seek(p.pos + done);
                ok = aviFile.read(block.data(), n) == n;
            }
            if (!ok) return fail(EIO);
            if (!writer.put(block.data(), n)) return fail(errno);
            done += n;
        }
    }
    if (!writer.flush()) return fail(errno);

    std::vector<Region> kept;
    for (const Piece& p : pieces) kept.push_back({p.pos, p.length});
    const std::uint64_t checksumBefore = regionsChecksum(aviFile, kept);

    UndoHeader h;
    std::memcpy(h.bytes.data(), UndoHeader::kMagic, 8);
    avi::storeLE32(&h.bytes[UndoHeader::kVersionAt], UndoHeader::kVersion);
    setHeaderState(h, UndoState::Prepared, 0, 0);
    storeLE64(&h.bytes[UndoHeader::kOldLengthAt], oldLength);
    avi::storeLE32(&h.bytes[UndoHeader::kRegionCountAt], std::uint32_t(pieces.size()));
    storeLE64(&h.bytes[UndoHeader::kPayloadChecksumAt], writer.checksum());
    storeLE64(&h.bytes[UndoHeader::kInsertedAt], insertedAtStart);
    if (!writeFull(fd, 0, h.bytes.data(), h.bytes.size())) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::rename(part.c_str(), name.c_str()) != 0) return fail(errno);
    if (!syncFolderOf(name)) {
        // The undo file may not survive a crash: the repair must not start.
        const int e = errno;
        ::close(fd);
        result.error = "cannot sync the folder of " + name + ": " + errnoText(e) + "; nothing was changed";
        // The name now holds the new file; a merged one still restores the
        // file as it is, a new one is simply not needed.
        if (earlierFd < 0) ::unlink(name.c_str());
        return result;
    }
    result.file.reset(new UndoFile(aviPath, name, fd, std::move(kept), earlierFd >= 0, *size, checksumBefore));
    return result;
}

bool UndoFile::markCommitted(avi::Stream& aviFile) {
    const std::optional<std::uint64_t> size = aviFile.size();
    if (!size) return false;
    return rewriteState(fd_, UndoState::Committed, *size, regionsChecksum(aviFile, regions_));
}

void UndoFile::settleAfterFailure() {
    avi::OpenResult opened = avi::openRegularFile(aviPath_, avi::OpenMode::ReadOnly);
    if (!opened.stream) return;
    const std::optional<std::uint64_t> size = opened.stream->size();
    if (!size || *size != sizeBefore_ || regionsChecksum(*opened.stream, regions_) != checksumBefore_) return;
    if (!merged_) {
        ::unlink(name_.c_str());
        (void)syncFolderOf(name_);
        return;
    }
    (void)rewriteState(fd_, UndoState::Committed, sizeBefore_, checksumBefore_);
}

namespace {

// The last step of a restore: the file is back, the undo file goes.
RestoreResult removeUndoFile(const std::string& aviPath, const std::string& name) {
    RestoreResult result;
    result.outcome = RestoreOutcome::Failed;
    if (::unlink(name.c_str()) != 0) {
        result.message = "cannot remove " + name + ": " + errnoText(errno);
        return result;
    }
    (void)syncFolderOf(name);
    result.outcome = RestoreOutcome::Restored;
    result.message = aviPath + " is back as it was before the repair";
    return result;
}

}  // namespace

RestoreResult restoreFromUndo(const std::string& aviPath) {
    RestoreResult result;
    const std::string name = undoFileName(aviPath);
    // What a repair cut short while it wrote its undo file leaves: it had not
    // begun to change the file.
    struct stat partSt {};
    const std::string part = name + ".part";
    if (::lstat(part.c_str(), &partSt) == 0 && S_ISREG(partSt.st_mode)) ::unlink(part.c_str());
    const int undoFd = openRegularOnly(name, O_RDWR);
    if (undoFd < 0) {
        if (errno == ENOENT) {
            result.outcome = RestoreOutcome::NoUndoFile;
            result.message = "no undo file " + name;
        } else {
            result.outcome = RestoreOutcome::Refused;
            result.message = name + " is not a regular file or cannot be opened: " + errnoText(errno);
        }
        return result;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeUndo{undoFd};
    result.outcome = RestoreOutcome::Refused;
    ReadUndo undo;
    if (!readUndo(undoFd, undo)) {
        result.message = name + " is damaged or not an undo file; nothing was changed";
        return result;
    }

    struct stat st {};
    if (::stat(aviPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.message = "cannot open " + aviPath + " as a regular file; nothing was changed";
        return result;
    }
    const int fd = ::open(aviPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        result.message = "cannot open " + aviPath + " for writing; nothing was changed";
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    avi::Stream file(std::make_unique<avi::FileBackend>(fd));

    const std::uint64_t inserted = undo.header.insertedAtStart();
    if (inserted != 0 && UndoState(undo.header.state()) == UndoState::Restoring &&
        std::uint64_t(st.st_size) + inserted == undo.header.oldLength()) {
        // A restore cut short after it took the inserted room out: done but for the undo file.
        return removeUndoFile(aviPath, name);
    }
    if (UndoState(undo.header.state()) == UndoState::Committed) {
        std::vector<UndoFile::Region> regions;
        for (const auto& r : undo.records) regions.push_back({r.pos, r.length});
        if (file.size() != undo.header.afterLength()) {
            result.message = aviPath + " changed after the repair (its size is not the one the repair left); "
                             "nothing was changed";
            return result;
        }
        if (regionsChecksum(file, regions) != undo.header.regionsChecksum()) {
            result.message = aviPath + " changed after the repair (the bytes the repair wrote are not as it "
                             "left them); nothing was changed";
            return result;
        }
    }

    result.outcome = RestoreOutcome::Failed;
    if (!rewriteState(undoFd, UndoState::Restoring, undo.header.afterLength(), undo.header.regionsChecksum())) {
        result.message = "cannot write " + name + ": " + errnoText(errno);
        result.outcome = RestoreOutcome::Refused;
        return result;
    }
    std::vector<std::uint8_t> block(kBlock);
    const std::uint64_t oldLength = undo.header.oldLength();
    for (const auto& r : undo.records) {
        const std::uint64_t saved = savedLength(r.pos, r.length, oldLength);
        for (std::uint64_t done = 0; done < saved;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, saved - done));
            if (!readFull(undoFd, r.savedAt + done, block.data(), n)) {
                result.message = "cannot read " + name;
                return result;
            }
            file.seek(r.pos + done);
            if (!file.write(block.data(), n)) {
                result.message = "cannot write " + aviPath;
                return result;
            }
            done += n;
        }
    }
    if (!file.flush() || ::ftruncate(fd, off_t(oldLength)) != 0 || !file.sync() ||
        (inserted != 0 && (::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, off_t(inserted)) != 0 || ::fsync(fd) != 0))) {
        result.message = "cannot write " + aviPath + ": " + errnoText(errno);
        return result;
    }
    return removeUndoFile(aviPath, name);
}

}  // namespace quorvel::rebuild
