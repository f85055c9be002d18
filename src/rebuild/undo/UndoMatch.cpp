/*
 * Decides whether an AVI file can be the one an undo file describes, in two stages. matchHeader
 * compares device, inode, birth time and size with the header. matchFile repeats that and then
 * walks the regions block by block, comparing the file's bytes with the strings the undo file
 * keeps for them. What passes depends on the expectation, which allowedFor turns into a size range
 * and a set of permitted byte sources. The first mismatch ends the check, and mismatchText words
 * it for the user.
 */
#include "rebuild/undo/UndoMatch.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace quorvel::rebuild {

namespace {

// A Block holds four buffers of this size, so matching a file takes 256 KiB of buffers however
// long its regions are.
constexpr std::size_t kBlock = 64 * 1024;

// The flags are alternatives: a byte passes as soon as one that is set accepts it. allowedFor
// fills this struct by position, so a change in the order of the fields must be made in its braces
// too.
struct Allowed {
    bool rewritten = false;  // bytes the commit writes more than once may hold anything
    bool after = false;
    bool before = false;
    bool original = false;
    bool zeroBehindBefore = false;  // a commit's allocation behind the old end reads as zeros
    std::uint64_t minSize = 0;
    std::uint64_t maxSize = 0;
};

// With an old length of 1000, 1200 before the commit and 1500 after it, AsCommitted takes only
// size 1500, AsPrepared 1200 to 1500, AsRestoring 1000 to 1500 and AsBeforeCommit only 1200.
// checkHeader has these three in ascending order, so no range is empty.
[[nodiscard]] Allowed allowedFor(const UndoHeader& h, UndoExpectation expect) {
    switch (expect) {
        case UndoExpectation::AsCommitted: return {false, true, false, false, false, h.sizeAfter(), h.sizeAfter()};
        case UndoExpectation::AsPrepared: return {true, true, true, false, true, h.sizeBefore(), h.sizeAfter()};
        case UndoExpectation::AsRestoring: return {true, true, true, true, true, h.oldLength(), h.sizeAfter()};
        case UndoExpectation::AsBeforeCommit: break;
    }
    return {false, false, true, false, false, h.sizeBefore(), h.sizeBefore()};
}

// One block of a region: the file's bytes and the undo file's strings there.
struct Block {
    std::vector<std::uint8_t> file, after, before, original;
    Block() : file(kBlock), after(kBlock), before(kBlock), original(kBlock) {}
};

// Reads the part of a string that falls into the current block. The original and before strings
// can be shorter than their region: at offset 65536 with a string of 70000 bytes, only 4464 are
// read. The rest of dst keeps bytes of an earlier block, which the position tests in byteAllowed
// keep out of the comparison.
[[nodiscard]] bool readString(int fd, std::uint64_t stringAt, std::uint64_t stringLength, std::uint64_t offset,
                              std::size_t n, std::vector<std::uint8_t>& dst) {
    const std::size_t have = std::size_t(std::min<std::uint64_t>(n, partBelow(offset, n, stringLength)));
    return have == 0 || storage::readFull(fd, stringAt + offset, dst.data(), have);
}

[[nodiscard]] bool byteAllowed(const Allowed& a, const Block& b, std::uint64_t pos, std::size_t i,
                               const UndoHeader& h) noexcept {
    if (a.after && b.file[i] == b.after[i]) return true;
    if (a.before && pos < h.sizeBefore() && b.file[i] == b.before[i]) return true;
    if (a.original && pos < h.oldLength() && b.file[i] == b.original[i]) return true;
    // Behind the size before the commit there is no before byte to compare with; a zero there
    // means space allocated but not yet written.
    return a.zeroBehindBefore && pos >= h.sizeBefore() && b.file[i] == 0;
}

// Walks the rewritten extents along with the positions checked, which only grow.
class RewrittenCursor {
public:
    // Keeps a reference, so the extents must outlive the cursor.
    explicit RewrittenCursor(const std::vector<UndoExtent>& extents) : extents_(extents) {}
    // Skips extents that end at or before pos and does not go back, so a lower position asked
    // later could be missed. For an extent at 100 of length 50, position 149 is covered and 150
    // moves on. matchFile shares one cursor among its regions, which works because they are in
    // file order.
    [[nodiscard]] bool covers(std::uint64_t pos) noexcept {
        while (next_ < extents_.size() && extents_[next_].pos + extents_[next_].length <= pos) ++next_;
        return next_ < extents_.size() && extents_[next_].pos <= pos;
    }

private:
    const std::vector<UndoExtent>& extents_;
    std::size_t next_ = 0;
};

[[nodiscard]] UndoMatch matchRegion(int undoFd, const UndoHeader& h, const UndoRegion& r, int aviFd,
                                    const Allowed& a, Block& b, RewrittenCursor& rewritten) {
    const std::uint64_t originalLength = partBelow(r.pos, r.length, h.oldLength());
    const std::uint64_t beforeLength = partBelow(r.pos, r.length, h.sizeBefore());
    for (std::uint64_t done = 0; done < r.length;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, r.length - done));
        const std::size_t got = storage::readUpTo(aviFd, r.pos + done, b.file.data(), n);
        // A short read counts as the end of the file only when errno is ENODATA; any other value
        // is a read error and must not pass for a shorter file.
        if (got < n && errno != ENODATA) return UndoMatch::CannotRead;
        // The strings are read for got bytes, not n, as nothing behind the file's end is compared.
        if (!readString(undoFd, r.afterAt, r.length, done, got, b.after) ||
            !readString(undoFd, r.beforeAt, beforeLength, done, got, b.before) ||
            !readString(undoFd, r.originalAt, originalLength, done, got, b.original)) {
            return UndoMatch::CannotRead;
        }
        for (std::size_t i = 0; i < got; ++i) {
            // The cursor is asked only about bytes that byteAllowed turned down. Leaving out the
            // others does no harm, since covers catches up over several extents in one call.
            if (!byteAllowed(a, b, r.pos + done + i, i, h) && !(a.rewritten && rewritten.covers(r.pos + done + i))) {
                return UndoMatch::BytesDiffer;
            }
        }
        if (got < n) break;  // behind the end: the size check allowed that
        done += n;
    }
    return UndoMatch::Matches;
}

}  // namespace

bool identityOf(int fd, FileIdentity& out) {
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so a rename of the file
    // meanwhile makes no difference.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE | STATX_BTIME, &sx) != 0) return false;
    // The major number goes into the upper 32 bits: major 8, minor 1 gives 0x800000001.
    out.device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    out.inode = sx.stx_ino;
    out.birthTime = (sx.stx_mask & STATX_BTIME) != 0
                        ? std::uint64_t(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec
                        : 0;
    out.size = sx.stx_size;
    return true;
}

UndoExpectation expectationOf(UndoState state) noexcept {
    switch (state) {
        case UndoState::Committed: return UndoExpectation::AsCommitted;
        case UndoState::Restoring: return UndoExpectation::AsRestoring;
        case UndoState::Prepared: break;
    }
    return UndoExpectation::AsPrepared;
}

UndoMatch matchHeader(const UndoHeader& h, int aviFd, UndoExpectation expect) {
    FileIdentity id;
    if (!identityOf(aviFd, id)) return UndoMatch::CannotRead;
    // Identity comes before size, so that a replaced file is reported as another file and not as
    // one that changed.
    if (id.device != h.device() || id.inode != h.inode() || id.birthTime != h.birthTime()) return UndoMatch::OtherFile;
    const Allowed a = allowedFor(h, expect);
    if (id.size < a.minSize || id.size > a.maxSize) return UndoMatch::SizeDiffers;
    return UndoMatch::Matches;
}

// A failure has two possible sources. When `match` is still Matches, the undo file itself is at
// fault and the Status says why; otherwise the Status text is only a filler and mismatchText has
// the reason.
Status readUndoFor(int undoFd, int aviFd, UndoContents& out, UndoMatch& match) {
    match = UndoMatch::Matches;
    return readUndoContents(undoFd, out, [&](const UndoHeader& h) {
        match = matchHeader(h, aviFd, expectationOf(UndoState(h.state())));
        return match == UndoMatch::Matches ? Status() : Status::failure("does not match the file");
    });
}

UndoMatch matchFile(int undoFd, const UndoContents& undo, int aviFd, UndoExpectation expect) {
    const UndoHeader& h = undo.header;
    const Allowed a = allowedFor(h, expect);
    // The caller may expect something other than what the undo file's state implied in
    // readUndoFor, AsBeforeCommit for instance, so identity and size are checked again for this
    // expectation.
    if (const UndoMatch m = matchHeader(h, aviFd, expect); m != UndoMatch::Matches) return m;
    Block block;
    RewrittenCursor rewritten(undo.rewritten);
    for (const UndoRegion& r : undo.regions) {
        const UndoMatch m = matchRegion(undoFd, h, r, aviFd, a, block, rewritten);
        if (m != UndoMatch::Matches) return m;
    }
    return UndoMatch::Matches;
}

std::string mismatchText(UndoMatch match, const std::string& aviPath) {
    switch (match) {
        case UndoMatch::Matches: return {};
        case UndoMatch::OtherFile:
            return aviPath + " is not the file the undo file was made for (another file of that name)";
        case UndoMatch::SizeDiffers:
            return aviPath + " changed after the repair (its size is not the one the repair left)";
        case UndoMatch::BytesDiffer:
            return aviPath + " changed after the repair (the bytes the repair wrote are not as it left them)";
        case UndoMatch::CannotRead: break;
    }
    // Uses errno as it stands now, so a caller has to ask for this text before another call
    // changes it.
    return "cannot read " + aviPath + ": " + storage::errnoText(errno);
}

}  // namespace quorvel::rebuild
