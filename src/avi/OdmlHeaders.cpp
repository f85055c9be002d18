#include "avi/OdmlHeaders.h"

#include <algorithm>
#include <cstring>

#include "avi/AviLayout.h"
#include "avi/ChunkId.h"
#include "avi/StreamReads.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

constexpr std::uint64_t kHeaderListPos = 12;
constexpr std::uint32_t kDmlhDataSize = 248;

struct ChunkAt {
    ChunkId id;
    std::uint32_t size = 0;
};

[[nodiscard]] bool readChunkAt(Stream& file, std::uint64_t pos, ChunkAt& c) {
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

// The sub-chunks of the strl list whose data runs from `from` to `end`.
StreamListInfo readStreamList(Stream& file, std::uint64_t from, std::uint64_t end) {
    StreamListInfo info;
    for (std::uint64_t p = from; p + kChunkHeaderSize <= end;) {
        ChunkAt c;
        if (!readChunkAt(file, p, c)) break;
        if (c.id.is("strh")) info.streamHeaderPos = p + kChunkHeaderSize;
        const bool fits = p + kChunkHeaderSize + c.size <= end;
        // The space is the first "indx" that holds an index header, else the
        // first reserved JUNK that does, else the first "indx": an "indx" too
        // small for its header is room for none, so a JUNK a layout reserved
        // beside it is the room. A JUNK too small for an index header is no
        // room a writer reserved.
        const bool holds = c.size >= IndexSpace::kHeaderSize;
        const std::optional<IndexSpace>& now = info.superIndex;
        if (fits && c.id.is("indx") && (!now || (holds && (now->isJunk || !now->holdsHeader())))) {
            info.superIndex = IndexSpace{p, c.size, false, false};
        } else if (fits && (isOnTheWay(c.id, "JUNK", "indx") || isOnTheWay(c.id, "indx", "JUNK")) && holds &&
                   (!now || !now->holdsHeader())) {
            info.superIndex = IndexSpace{p, c.size, true, c.id.is("JUNK")};
        }
        p += std::uint64_t(kChunkHeaderSize) + c.size + (c.size & 1);
    }
    return info;
}

}  // namespace

bool OdmlHeaders::hasSuperIndex() const noexcept {
    return std::any_of(streams.begin(), streams.end(), [](const StreamListInfo& s) {
        return s.superIndex && !s.superIndex->isJunk && s.superIndex->slots() > 0;
    });
}

OdmlHeaders readOdmlHeaders(Stream& file) {
    OdmlHeaders out;
    const std::uint64_t fileSize = file.size().value_or(0);
    ChunkAt hdrl;
    if (!readChunkAt(file, kHeaderListPos, hdrl) || !hdrl.id.is("LIST")) return out;
    const std::uint64_t end = std::min<std::uint64_t>(kHeaderListPos + kChunkHeaderSize + hdrl.size, fileSize);
    for (std::uint64_t p = kHeaderListPos + 12; p + 12 <= end;) {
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
                (c.id.is("LIST") || dmlh.size == kDmlhDataSize)) {
                out.dmlhDataPos = p + 20;
                if (!c.id.is("LIST")) out.odmlJunkPos = p;
            }
        }
        p += std::uint64_t(kChunkHeaderSize) + c.size + (c.size & 1);
    }
    return out;
}

}  // namespace quorvel::rebuild
