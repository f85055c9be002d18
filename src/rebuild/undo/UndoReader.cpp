/*
 * Opens an undo file and turns it into checked contents. openUndoFile refuses by kind, owner,
 * links and mode before it hands out a descriptor. readUndoContents then checks the header, lets
 * the caller judge it, and walks the rewritten extents and the regions in one forward pass, whose
 * checksum is compared at the very end. `out` is filled along the way, so it may be used only when
 * the returned Status is ok.
 */
#include "rebuild/undo/UndoReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "rebuild/undo/UndoChecksum.h"

namespace quorvel::rebuild {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// No file position reaches this; offsets stay positive as off_t.
constexpr std::uint64_t kLargestLimit = std::uint64_t(1) << 62;

[[nodiscard]] std::string kindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "something else";
}

// Reads a file from an offset on in blocks, adding every byte to a checksum.
class SequentialReader {
public:
    SequentialReader(int fd, std::uint64_t at) : fd_(fd), at_(at), block_(kBlock) {}
    // Position and checksum move on only after a full read, so at() and checksum() describe the
    // same bytes.
    [[nodiscard]] bool read(void* dst, std::size_t n) {
        if (!storage::readFull(fd_, at_, dst, n)) return false;
        sum_.add(dst, n);
        at_ += n;
        return true;
    }
    // Reads the bytes instead of jumping over them, because the payload checksum covers the
    // strings as well as the records.
    [[nodiscard]] bool skip(std::uint64_t n) {
        while (n > 0) {
            const std::size_t take = std::size_t(std::min<std::uint64_t>(n, kBlock));
            if (!read(block_.data(), take)) return false;
            n -= take;
        }
        return true;
    }
    [[nodiscard]] std::uint64_t at() const noexcept { return at_; }
    [[nodiscard]] std::uint64_t checksum() const noexcept { return sum_.value(); }

private:
    int fd_;
    std::uint64_t at_;
    std::vector<std::uint8_t> block_;
    UndoChecksum sum_;
};

// The largest length a repair can leave a file of `length` bytes with.
[[nodiscard]] constexpr std::uint64_t grownAtMost(std::uint64_t length) noexcept {
    // The constant lets small files grow by more than their own measure: 1000 bytes may become
    // 4000 + 1048576 = 1052576.
    return length > kLargestLimit ? kLargestLimit : 4 * length + (std::uint64_t(1) << 20);
}

// Needs a fileSize of at least the header's size, or the subtractions below would wrap;
// readUndoContents makes sure of that. Magic and version come first, since the other fields mean
// something only in a layout this code knows.
[[nodiscard]] Status checkHeader(const UndoHeader& h, std::uint64_t fileSize) {
    if (std::memcmp(h.bytes.data(), UndoHeader::kMagic, sizeof UndoHeader::kMagic) != 0) {
        return Status::failure("not an undo file");
    }
    if (h.version() != UndoHeader::kVersion) return Status::failure("an undo file of another version");
    // The header checksum leaves the state out, so its range is tested separately.
    if (h.state() < std::uint32_t(UndoState::Prepared) || h.state() > std::uint32_t(UndoState::Restoring) ||
        h.headerChecksum() != headerChecksumOf(h)) {
        return Status::failure("a damaged undo file (its header)");
    }
    if (h.oldLength() > h.sizeBefore() || h.sizeBefore() > h.sizeAfter() || h.sizeAfter() > kLargestLimit ||
        h.positionLimit() > kLargestLimit) {
        return Status::failure("a damaged undo file (its lengths)");
    }
    const std::uint64_t room = (fileSize - UndoHeader::kSize) / UndoRegionRecord::kSize;
    // Comparing the second count with the room left by the first avoids a sum that could wrap. The
    // limit also bounds what the vectors reserve later, before a single record has been read.
    if (h.regionCount() > room || h.rewrittenCount() > room - h.regionCount()) {
        return Status::failure("a damaged undo file (more records than it can hold)");
    }
    // A repair adds its new indexes, never more than a few times what the
    // file held; the strings of disjoint regions below sizeAfter hold at most
    // three times that many bytes.
    if (h.sizeAfter() > grownAtMost(h.sizeBefore()) || h.sizeBefore() > grownAtMost(h.oldLength())) {
        return Status::failure("a damaged undo file (its lengths grow more than a repair makes a file grow)");
    }
    // The product cannot wrap, as both counts together fit into room.
    const std::uint64_t strings = fileSize - UndoHeader::kSize - (h.regionCount() + h.rewrittenCount()) * UndoRegionRecord::kSize;
    if (strings / 3 > h.sizeAfter()) return Status::failure("a damaged undo file (larger than what it claims to hold)");
    return {};
}

// The extents the commit rewrites: sorted, apart, inside the file.
[[nodiscard]] Status readRewritten(SequentialReader& in, const UndoHeader& h, std::vector<UndoExtent>& out) {
    out.clear();
    out.reserve(std::size_t(h.rewrittenCount()));
    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < h.rewrittenCount(); ++i) {
        UndoRegionRecord rec;
        if (!in.read(rec.bytes.data(), rec.bytes.size())) return Status::failure("a damaged undo file (cut short)");
        const UndoExtent e{rec.pos(), rec.length()};
        // The test of pos against sizeAfter has to come before the subtraction, which would wrap
        // otherwise. With a sizeAfter of 1000, an extent at 900 may have length 100 but not 101.
        // Extents may touch, as pos may equal the end before it.
        if (e.length == 0 || e.pos < end || e.pos > h.sizeAfter() || e.length > h.sizeAfter() - e.pos) {
            return Status::failure(
                "a damaged undo file (its rewritten extents overlap, are out of order or lie outside the file)");
        }
        end = e.pos + e.length;
        out.push_back(e);
    }
    return {};
}

}  // namespace

// Leaving out the state lets a commit be marked with one small write that does not invalidate this
// sum. The three ranges rely on the state lying directly before the old length and the checksum
// directly before the birth time; a field put into either gap would go unchecked.
std::uint64_t headerChecksumOf(const UndoHeader& h) noexcept {
    UndoChecksum sum;
    sum.add(&h.bytes[0], UndoHeader::kStateAt);
    sum.add(&h.bytes[UndoHeader::kOldLengthAt], UndoHeader::kHeaderChecksumAt - UndoHeader::kOldLengthAt);
    sum.add(&h.bytes[UndoHeader::kBirthTimeAt], UndoHeader::kSize - UndoHeader::kBirthTimeAt);
    return sum.value();
}

OpenedUndo openUndoFile(const std::string& name, storage::FileAccess access) {
    OpenedUndo out;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
        // A missing file is no failure: the status stays ok and fd empty, so callers have to look
        // at `missing` before they use fd.
        out.missing = errno == ENOENT;
        if (!out.missing) out.status = Status::failure(name + " cannot be read: " + storage::errnoText(errno));
        return out;
    }
    // lstat describes the name itself, so a link shows as a link, and a FIFO or device found here
    // is refused before any open.
    if (!S_ISREG(st.st_mode)) {
        out.status = Status::failure(name + " is " + kindOf(st) + ", not a regular file: it is not used");
        return out;
    }
    storage::OpenedFile opened =
        storage::openFile(name, {access, storage::FileLinks::OwnFileOnly, storage::FileCreation::Existing, storage::FileLock::None});
    if (!opened.fd) {
        std::string refusal;
        switch (opened.error) {
            case EPERM: refusal = name + " belongs to another user"; break;
            case EMLINK: refusal = name + " has more than one name (a hard link)"; break;
            case ELOOP: refusal = name + " is a symbolic link, not a regular file"; break;
            default: refusal = name + " cannot be opened: " + storage::errnoText(opened.error); break;
        }
        out.status = Status::failure(refusal + ": it is not used; see where it comes from, and delete it");
        return out;
    }
    // Asks the open descriptor, not the name, so the mode is that of the file that will be read
    // even if the name changed hands since lstat. Mode 0644 passes, 0664 is refused for its group
    // write bit.
    if (::fstat(opened.fd.get(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        out.status = Status::failure(name + " can be written by other users: it is not used; see where it comes "
                                     "from, and delete it");
        return out;
    }
    out.fd = std::move(opened.fd);
    return out;
}

Status readUndoContents(int fd, UndoContents& out, const std::function<Status(const UndoHeader&)>& beforeRecords) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Status::failure("cannot be read: " + storage::errnoText(errno));
    const auto fileSize = std::uint64_t(st.st_size);
    if (fileSize < UndoHeader::kSize || !storage::readFull(fd, 0, out.header.bytes.data(), UndoHeader::kSize)) {
        return Status::failure("not an undo file");
    }
    const UndoHeader& h = out.header;
    if (Status wrong = checkHeader(h, fileSize); !wrong.ok()) return wrong;
    if (beforeRecords) {
        if (Status wrong = beforeRecords(h); !wrong.ok()) return wrong;
    }

    // Starts right behind the header and reads in the order of the layout, rewritten extents
    // first. Each byte from here on must go through `in`, or the checksum at the end would not
    // agree.
    SequentialReader in(fd, UndoHeader::kSize);
    if (Status wrong = readRewritten(in, h, out.rewritten); !wrong.ok()) return wrong;
    out.regions.clear();
    out.regions.reserve(std::size_t(h.regionCount()));
    std::uint64_t end = 0;  // of the region before
    for (std::uint64_t i = 0; i < h.regionCount(); ++i) {
        UndoRegionRecord rec;
        if (!in.read(rec.bytes.data(), rec.bytes.size())) return Status::failure("a damaged undo file (cut short)");
        UndoRegion r{rec.pos(), rec.length(), 0, 0, 0};
        if (r.length == 0 || r.pos < end || r.pos > h.sizeAfter() || r.length > h.sizeAfter() - r.pos ||
            r.pos + r.length > h.positionLimit()) {
            return Status::failure(
                "a damaged undo file (its records overlap, are out of order or lie outside the file)");
        }
        end = r.pos + r.length;
        // The record is read, so at() is where its strings begin: original, before, after, without
        // gaps. For a region at 900 of length 300, with an old length of 1000 and 1100 before the
        // commit, they take 100, 200 and 300 bytes. From 5000 on they start at 5000, 5100 and 5300
        // and end at 5600, where the next record follows.
        r.originalAt = in.at();
        r.beforeAt = r.originalAt + partBelow(r.pos, r.length, h.oldLength());
        r.afterAt = r.beforeAt + partBelow(r.pos, r.length, h.sizeBefore());
        // Each string is at most sizeAfter bytes, so this cannot wrap.
        if (r.afterAt + r.length > fileSize) return Status::failure("a damaged undo file (cut short)");
        if (!in.skip(r.afterAt + r.length - in.at())) return Status::failure("a damaged undo file (cut short)");
        out.regions.push_back(r);
    }
    // The walk must end exactly at the file's end, so appended bytes are refused even though the
    // checksum would not cover them.
    if (in.at() != fileSize) return Status::failure("a damaged undo file (bytes behind its last record)");
    // Only now are the regions collected above known to be what was written; until here they had
    // passed the range checks alone.
    if (in.checksum() != h.payloadChecksum()) return Status::failure("a damaged undo file (its checksum)");
    return {};
}

}  // namespace quorvel::rebuild
