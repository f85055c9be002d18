#include "avi/OdmlHeaders.h"

#include <algorithm>
#include <cstring>

#include "avi/AviLayout.h"
#include "avi/ChunkId.h"
#include "avi/OdmlLayout.h"
#include "avi/StreamReads.h"

namespace quorvel::avi {

namespace {

struct ChunkAt {
    ChunkId id;
    std::uint32_t size = 0;
};

[[nodiscard]] bool readChunkAt(storage::Stream& file, std::uint64_t pos, ChunkAt& c) {
    file.seek(pos);
    readChunkId(file, c.id);
    readSize(file, c.size);
    return !file.eof();
}

// An id that a commit cut short left on its way from `from` to `to`: the
// first bytes of `to`, the rest of `from` (both ids themselves included).
[[nodiscard]] bool isOnTheWay(const ChunkId& id, const char* from, const char* to) noexcept {
    for (int k = 0; k <= 4; ++k) {
        if (std::memcmp(id.data(), to, std::size_t(k)) == 0 &&
            std::memcmp(id.data() + k, from + k, std::size_t(4 - k)) == 0) {
            return true;
        }
    }
    return false;
}

// How well a chunk of a strl list serves as its super index space (0: not
// at all); the first of the highest rank is the space. Room for an entry
// first, then room for an index header, an "indx" before a reserved JUNK
// each time, last an "indx" too small for its header. A commit turns an
// "indx" without room for the stream's entries into JUNK and names the JUNK
// it fills "indx": neither changes which space ranks first, so the next
// repair finds the space this one used. A JUNK too small for an index header
// is no room a writer reserved.
[[nodiscard]] int spaceRank(const ChunkId& id, std::uint32_t size) noexcept {
    const IndexSpace space{0, size};
    const int room = space.slotCount() > 0 ? 2 : space.holdsHeader() ? 1 : 0;
    if (id.is("indx")) return 1 + 2 * room;
    const bool junk = isOnTheWay(id, "JUNK", "indx") || isOnTheWay(id, "indx", "JUNK");
    return junk && room > 0 ? 2 * room : 0;
}

// The sub-chunks of the strl list whose data runs from `from` to `end`.
StreamListInfo readStreamList(storage::Stream& file, std::uint64_t from, std::uint64_t end) {
    StreamListInfo info;
    int spaceRankNow = 0;
    for (std::uint64_t p = from; p + kChunkHeaderSize <= end;) {
        ChunkAt c;
        if (!readChunkAt(file, p, c)) break;
        if (c.id.is("strh")) info.streamHeaderPos = p + kChunkHeaderSize;
        const bool fits = p + kChunkHeaderSize + c.size <= end;
        const int rank = fits ? spaceRank(c.id, c.size) : 0;
        if (rank > spaceRankNow) {
            const bool isIndx = c.id.is("indx");
            info.superIndex = IndexSpace{p, c.size, !isIndx, !isIndx && c.id.is("JUNK")};
            spaceRankNow = rank;
        }
        p += std::uint64_t(kChunkHeaderSize) + c.size + (c.size & 1);
    }
    return info;
}

}  // namespace

bool OdmlHeaders::hasSuperIndex() const noexcept {
    return std::any_of(streams.begin(), streams.end(), [](const StreamListInfo& s) {
        return s.superIndex && !s.superIndex->isJunk && s.superIndex->slotCount() > 0;
    });
}

OdmlHeaders readOdmlHeaders(storage::Stream& file) {
    OdmlHeaders out;
    const std::uint64_t fileSize = file.size().value_or(0);
    ChunkAt hdrl;
    if (!readChunkAt(file, kHeaderListOffset, hdrl) || !hdrl.id.is("LIST")) return out;
    const std::uint64_t end = std::min<std::uint64_t>(kHeaderListOffset + kChunkHeaderSize + hdrl.size, fileSize);
    for (std::uint64_t p = kHeaderListOffset + 12; p + 12 <= end;) {
        ChunkAt c;
        if (!readChunkAt(file, p, c)) break;
        ChunkId type;
        readChunkId(file, type);
        if (c.id.is("LIST") && type.is("strl") && out.streams.size() < 100) {
            out.streams.push_back(readStreamList(file, p + 12, std::min<std::uint64_t>(p + 8 + c.size, end)));
        }
        if (isOnTheWay(c.id, "JUNK", "LIST") && type.is("odml") && c.size >= 4 + 8 + 4) {
            ChunkAt dmlh;
            if (readChunkAt(file, p + 12, dmlh) && dmlh.id.is("dmlh") && dmlh.size >= 4 &&
                (c.id.is("LIST") || dmlh.size == ODMLExtendedAVIHeader::kSize)) {
                out.dmlhDataPos = p + 20;
                if (!c.id.is("LIST")) out.odmlJunkPos = p;
            }
        }
        p += std::uint64_t(kChunkHeaderSize) + c.size + (c.size & 1);
    }
    return out;
}

}  // namespace quorvel::avi
