#pragma once
// The commit: the only step of a rebuild that writes to the AVI file. It
// writes the new "idx1" chunk where the scan stopped and corrects the header
// counts.

#include <cstdint>

#include "avi/AviLayout.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/streams/CommitResult.h"

namespace quorvel::rebuild {

// The visitor of the header patch: sets dwLength of "vids" blocks to
// videoFrameCount and of "auds" blocks to the audio length of `tally` (what the
// scan indexed of that stream), and writes them back at streamHeaderPos.
// Returns false when a write failed.
[[nodiscard]] bool patchStreamHeader(storage::Stream& aviFile, avi::StreamHeaderBlock& block,
                                     std::uint32_t streamHeaderPos, std::uint32_t videoFrameCount,
                                     const StreamTally& tally);

// Writes the new index where the scan stopped and patches the headers: the
// main header's dwTotalFrames and AVIF_HASINDEX, the movi list size, the stream
// lengths and a writer's placeholders in the stream formats, a "JUNK" header over the rest of a longer old index, and the RIFF
// size when the recorded one does not reach the new index or reaches past the
// end of the file. Before any byte of the AVI file changes, the region of the
// new index is reserved, so that a full disk or a file-size limit leaves the
// file as it was.
[[nodiscard]] CommitResult commitIndex(RebuildState& state);

}  // namespace quorvel::rebuild
