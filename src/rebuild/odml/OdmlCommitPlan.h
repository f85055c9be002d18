#pragma once
// What the commit of an OpenDML file will write, worked out from the scan and
// the file before its first write: which standard indexes stay (a writer's own
// that lists exactly the chunks, per segment or as its super index cuts them)
// and where the new ones go, where the first segment's idx1 goes, the tail
// behind the last data chunk and the JUNK chunks over what lies behind it,
// each segment's end, and the header counts. Every size it plans holds in 32
// bits, or there is no plan.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "avi/AviLayout.h"
#include "avi/OdmlHeaders.h"
#include "avi/OdmlLayout.h"
#include "rebuild/odml/OdmlCommitFiles.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/streams/FormatFill.h"

namespace quorvel::rebuild {

inline constexpr std::uint32_t kStdIndexHeader = avi::kChunkHeaderSize + avi::OdmlIndexHeader::kSize;

// One standard index: a stream's chunks in segments segFirst..segLast.
struct PlannedIndex {
    std::size_t stream = 0;
    std::size_t segFirst = 0;
    std::size_t segLast = 0;
    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint64_t base = 0;
    char ckid[4] = {};
    bool kept = false;  // a writer's own at `pos`
    std::uint64_t pos = 0;
    std::uint32_t keptChunkSize = 0;  // of a writer's own named by its super index
    std::uint32_t duration = 0;       // for the super index entry
    [[nodiscard]] std::uint32_t chunkSize() const noexcept {
        return keptChunkSize != 0 ? keptChunkSize : kStdIndexHeader + 8 * chunks;
    }
};

struct StreamPlan {
    std::vector<PlannedIndex> indexes;
    bool unindexed = false;  // its super index has no room (or none is there)
    // The writer's super index and standard indexes hold every chunk: they
    // stay as they are; `bySegment` is the plan should they have to go.
    bool writers = false;
    std::vector<PlannedIndex> bySegment;
    avi::StreamHeaderBlock block;
    bool haveBlock = false;
    std::optional<std::uint32_t> dwLength;  // to write, for a video or audio stream
    std::vector<FieldFill> fills;           // a writer's placeholders, as `block` holds them filled
};

struct OdmlCommitPlan {
    std::uint64_t fileSize = 0;  // before the commit
    avi::OdmlHeaders headers;
    std::vector<StreamPlan> streams;  // as the header walk finds them
    // Every stream of several segments reaches its chunks through a super
    // index: only then does the main header send readers to the index.
    bool allIndexed = true;

    // The tail, at appendPos behind the last data chunk: the new standard
    // indexes, then (one segment only) idx1, all under one JUNK chunk up to
    // coverEnd while it is written.
    std::uint64_t appendPos = 0;
    bool needTail = false;
    std::uint64_t tailEnd = 0;
    std::vector<std::pair<std::size_t, std::size_t>> newIndexes;  // (stream, index), in tail order
    std::uint64_t coverEnd = 0;

    // The first segment's idx1: in the tail, where the old one was, or in the
    // gap in front of the second segment (up to gapEnd).
    std::optional<std::uint64_t> idx1Pos;
    std::uint64_t idx1Entries = 0;
    bool idx1InTail = false;
    bool rewriteOldIdx1 = false;  // the old one, where it is, does not list the chunks
    // Rewritten there, a JUNK header at its end goes over the rest of a longer
    // old one up to idx1RestJunkEnd (0: none).
    std::uint64_t idx1RestJunkEnd = 0;
    std::optional<std::uint64_t> idx1ContentEnd;  // where the content ends when the old one ended it
    std::optional<std::uint64_t> gapEnd;

    // A JUNK chunk from contentEnd over what the file still holds behind the content.
    std::uint64_t contentEnd = 0;
    bool filler = false;
    std::vector<std::uint64_t> segEnds;  // where each segment ends
    std::uint64_t writtenEnd = 0;        // the file's size after the commit

    std::optional<std::uint32_t> dmlhTotal;  // when the file has a dmlh
    std::uint32_t firstSegmentFrames = 0;    // for the main header

    [[nodiscard]] const PlannedIndex& newIndex(std::size_t i) const {
        return streams[newIndexes[i].first].indexes[newIndexes[i].second];
    }
};

// The temporary index's entries of `ix`: the first and the count of all
// streams' entries in its segments.
[[nodiscard]] std::uint64_t entriesOf(const OdmlScan& o, const PlannedIndex& ix, std::uint64_t& first);

// Reads the file and the temporary index of `files`; `headers` are the
// header list's OpenDML parts as the file holds them now. Nothing when a size
// would not hold in 32 bits or the file cannot be read.
[[nodiscard]] std::optional<OdmlCommitPlan> planOdmlCommit(RebuildState& state, const avi::OdmlHeaders& headers,
                                                         const OdmlCommitFiles& files);

}  // namespace quorvel::rebuild
