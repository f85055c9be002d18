/*
 * Lays out the body of a new undo file, from the header's end onwards. planPieces merges the
 * regions of an earlier undo file with the parts of this commit that those do not cover;
 * writePieces then writes the rewritten extents and, for each piece, a record and its byte
 * strings. All of it passes through one BlockWriter, which keeps the write position and the
 * checksum, so the order of the put calls is the file's layout.
 */
#include "rebuild/undo/UndoWriter.h"

#include <algorithm>
#include <cerrno>

#include "rebuild/undo/UndoChecksum.h"

namespace quorvel::rebuild {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Gathers what it is given into blocks written one after the other.
class BlockWriter {
public:
    explicit BlockWriter(int fd) : fd_(fd) { buffer_.reserve(kBlock); }
    // Full blocks go out at once and the rest stays buffered until flush: 100000 bytes put into an
    // empty buffer write 65536 and keep 34464. The checksum takes in the bytes before they are
    // written.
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
        if (!storage::writeFull(fd_, at_, buffer_.data(), buffer_.size())) return false;
        at_ += buffer_.size();
        buffer_.clear();
        return true;
    }
    [[nodiscard]] std::uint64_t checksum() const noexcept { return sum_.value(); }

private:
    int fd_;
    std::uint64_t at_ = UndoHeader::kSize;
    std::vector<std::uint8_t> buffer_;
    UndoChecksum sum_;
};

enum class Source { File, After, Earlier };

// Copies `length` bytes of a piece from one source, starting at the piece's
// first byte (Earlier: at `earlierAt` in the earlier undo file).
[[nodiscard]] bool copyString(BlockWriter& out, const UndoPiece& p, std::uint64_t length, Source source,
                              const UndoSources& from, std::vector<std::uint8_t>& block) {
    for (std::uint64_t done = 0; done < length;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, length - done));
        bool ok = false;
        switch (source) {
            case Source::File: ok = storage::readFull(from.fileFd, p.pos + done, block.data(), n); break;
            case Source::Earlier: ok = storage::readFull(from.earlierFd, p.earlier->originalAt + done, block.data(), n); break;
            case Source::After:
                from.after->seek(p.pos + done);
                ok = from.after->read(block.data(), n) == n;
                // A short read from the stream is given an errno here, as writePieces promises one
                // on failure.
                if (!ok) errno = EIO;
                break;
        }
        if (!ok || !out.put(block.data(), n)) return false;
        done += n;
    }
    return true;
}

}  // namespace

std::vector<UndoPiece> planPieces(const std::vector<storage::WrittenExtent>& written,
                                  const std::vector<UndoRegion>& earlier) {
    std::vector<UndoPiece> fresh;
    std::size_t j = 0;
    // j carries over from one extent to the next, as both lists are in file order. An extent from
    // 100 to 300 with an earlier region from 150 to 200 gives fresh pieces 100 to 150 and 200 to
    // 300.
    for (const storage::WrittenExtent& w : written) {
        std::uint64_t cur = w.pos;
        const std::uint64_t end = w.pos + w.length;
        while (cur < end) {
            while (j < earlier.size() && earlier[j].pos + earlier[j].length <= cur) ++j;
            if (j < earlier.size() && earlier[j].pos <= cur) {
                cur = std::min(end, earlier[j].pos + earlier[j].length);  // kept already
                continue;
            }
            const std::uint64_t upTo = j < earlier.size() ? std::min(end, earlier[j].pos) : end;
            fresh.push_back({cur, upTo - cur, nullptr});
            cur = upTo;
        }
    }
    std::vector<UndoPiece> out;
    out.reserve(fresh.size() + earlier.size());
    std::size_t f = 0;
    for (const UndoRegion& e : earlier) {
        while (f < fresh.size() && fresh[f].pos < e.pos) out.push_back(fresh[f++]);
        // Each earlier region is kept whole, touched by this commit or not. The piece points into
        // `earlier`, which must outlive it unchanged.
        out.push_back({e.pos, e.length, &e});
    }
    out.insert(out.end(), fresh.begin() + long(f), fresh.end());
    return out;
}

bool writePieces(int fd, const std::vector<storage::WrittenExtent>& rewritten, const std::vector<UndoPiece>& pieces,
                 const UndoSources& from, std::uint64_t& checksum) {
    BlockWriter out(fd);
    auto putRecord = [&](std::uint64_t pos, std::uint64_t length) {
        UndoRegionRecord rec;
        storeLE64(&rec.bytes[UndoRegionRecord::kPosAt], pos);
        storeLE64(&rec.bytes[UndoRegionRecord::kLengthAt], length);
        return out.put(rec.bytes.data(), rec.bytes.size());
    };
    for (const storage::WrittenExtent& e : rewritten) {
        if (!putRecord(e.pos, e.length)) return false;
    }
    std::vector<std::uint8_t> block(kBlock);
    for (const UndoPiece& p : pieces) {
        if (!putRecord(p.pos, p.length)) return false;
        // An earlier region's original bytes come from the earlier undo file, since the file may
        // hold repaired ones there. With oldLength 1000 and sizeBefore 1200, a piece at 900 of
        // length 400 gets strings of 100, 300 and 400 bytes: original, before and after the
        // commit.
        const std::uint64_t original = partBelow(p.pos, p.length, from.oldLength);
        if (!copyString(out, p, original, p.earlier ? Source::Earlier : Source::File, from, block) ||
            !copyString(out, p, partBelow(p.pos, p.length, from.sizeBefore), Source::File, from, block) ||
            !copyString(out, p, p.length, Source::After, from, block)) {
            return false;
        }
    }
    // The last, partly filled block is still in memory. `checksum` is set just when everything was
    // written, and no sync is made here.
    if (!out.flush()) return false;
    checksum = out.checksum();
    return true;
}

}  // namespace quorvel::rebuild
