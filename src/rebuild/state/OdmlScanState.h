#pragma once
// What the scan of an OpenDML file learns, beside the entries it appends to
// the temporary index: the segments with their counts, the index chunks it
// stepped over (a bounded number), and where the last data chunk ends.
// Counters per segment and stream, nothing per chunk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "avi/OdmlHeaders.h"

namespace quorvel::rebuild {

enum class FileLayout { Classic, OpenDml };

// What one segment holds of one stream.
struct SegmentStreamTally {
    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint64_t firstChunkPos = 0;
    std::uint64_t lastChunkEnd = 0;  // behind its data (no pad)
    char ckid[4] = {};               // the id of its first chunk
};

struct OdmlSegment {
    std::uint64_t riffPos = 0;       // "RIFF" (0 for the first segment)
    std::uint64_t moviListType = 0;  // "movi"
    std::uint32_t recordedRiffSize = 0;
    bool headerLost = false;  // its header was destroyed; the commit writes one
    std::uint64_t firstEntry = 0;  // of the temporary index
    std::uint64_t entries = 0;
    std::uint32_t videoFrames = 0;
    std::uint64_t dataEnd = 0;  // behind its last data chunk, pad included (0: none)
    std::vector<SegmentStreamTally> streams;  // by stream number, as far as seen
};

// An "ix##" chunk the scan stepped over.
struct OldStdIndex {
    std::uint64_t pos = 0;
    std::uint32_t size = 0;
    std::uint32_t stream = 0;
};

struct OdmlScan {
    std::uint64_t pos = 0;  // of the id the next cycle reads
    std::uint64_t fileSize = 0;
    // A scan started again as a segment scan behind a classic one: the invalid
    // data in front of here has had its log line already.
    std::uint64_t reportedUntil = 0;
    bool over = false;
    // The OpenDML parts of the header list, read when the scan begins. A
    // commit that lays the list out anew reads its own copy again.
    avi::OdmlHeaders headers;
    std::vector<OdmlSegment> segments;
    // The writer's standard indexes, at most kMaxOldStdIndexes (4 MiB): far more
    // than segments times streams of any real file, so that a file made of
    // tiny index chunks cannot make the scan grow. Those left out are stepped
    // over all the same; their segments get new standard indexes.
    static constexpr std::size_t kMaxOldStdIndexes = std::size_t(1) << 18;
    std::vector<OldStdIndex> oldStdIndexes;
    // Where the super indexes put an "ix##" chunk, and where the first
    // segment's recorded movi size puts its idx1, among the index chunks that
    // end the file, sorted: no chunk runs across one. At most
    // kMaxNamedIndexes + 1 (32 KiB).
    static constexpr std::size_t kMaxNamedIndexes = 4096;
    std::vector<std::uint64_t> keptIndexes;
    // The segment header that made the file OpenDML: no chunk runs across it.
    std::optional<std::uint64_t> layoutHeader;
    // The first segment's idx1: the last one, whole in the file, behind its data chunks.
    std::optional<std::uint64_t> oldIdx1Pos;
    std::uint32_t oldIdx1Size = 0;
    std::uint64_t junkBehindIdx1End = 0;  // of a JUNK chunk right behind it, its pad byte between (0: none)
    std::uint64_t entryCount = 0;
    std::uint64_t lastDataEnd = 0;   // behind the last data chunk, pad included
    std::uint64_t trustedEnd = 0;    // behind the last chunk the scan took or stepped over
    // Where invalid data began exactly at the end the last segment records: its
    // successor's header may have been destroyed there.
    std::optional<std::uint64_t> lostHeaderAt;
};

}  // namespace quorvel::rebuild
