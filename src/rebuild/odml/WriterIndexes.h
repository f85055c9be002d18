#pragma once
// The writer's own OpenDML indexes of one stream, held against the chunks the
// scan found. Writers cut their standard indexes where they like: one per
// segment, across a segment boundary, with an empty one for a segment without
// chunks of the stream. Where the super index and the standard indexes it
// points at list exactly the stream's chunks, readers read the file right, and
// a repair leaves them as they are.

#include <cstdint>
#include <optional>
#include <vector>

#include "avi/OdmlHeaders.h"
#include "avi/OdmlLayout.h"
#include "storage/Stream.h"
#include "rebuild/odml/OdmlCommitFiles.h"
#include "rebuild/state/OdmlScanState.h"

namespace quorvel::rebuild {

// The size field a standard index gives the chunk of `e`: its size, bit 31
// set when it is not a keyframe.
[[nodiscard]] std::uint32_t stdIndexSize(const avi::OdmlTempEntry& e) noexcept;

// Whether `old`, an entry of a standard index whose base is `base`, lists the
// chunk of `e`: its data's place, its size and, for video, its keyframe bit
// (writers differ on the flag of audio chunks, every one of which is a keyframe).
[[nodiscard]] bool stdEntryLists(const avi::AVISTDINDEX_ENTRY& old, std::uint64_t base,
                                 const avi::OdmlTempEntry& e) noexcept;

// The stream number of an entry of the temporary index.
[[nodiscard]] std::size_t streamOf(const avi::OdmlTempEntry& e) noexcept;

// One standard index of the writer's, as its super index entry gives it.
struct WriterStdIndex {
    std::uint64_t pos = 0;        // of its "ix##" id
    std::uint32_t chunkSize = 0;  // the whole chunk, header included
    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0;       // the chunks' sizes summed
    std::uint32_t duration = 0;    // as the super index records it
};

// The standard indexes that the super index in `space` names for `stream`,
// when they list exactly its chunks (the temporary index's entries of that
// stream, `streamChunks` of them), in order; each must be an index chunk the
// scan stepped over. Nothing when anything differs.
[[nodiscard]] std::optional<std::vector<WriterStdIndex>> writerStdIndexes(const OdmlCommitFiles& files,
                                                                         const avi::IndexSpace& space,
                                                                         std::size_t stream,
                                                                         std::uint64_t streamChunks);

}  // namespace quorvel::rebuild
