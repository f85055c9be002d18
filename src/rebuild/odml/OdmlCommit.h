#pragma once
// The commit of an OpenDML file: standard indexes per stream and segment
// (a writer's own that holds exactly the right entries stays; the others are
// written behind the last data chunk, inside the last segment's movi), each
// stream's super index in its reserved space, the first segment's idx1, the
// segment sizes so that the segments tile the file, and the header counts.
// No byte of a chunk the scan found moves.

#include "rebuild/state/RebuildState.h"
#include "rebuild/streams/CommitResult.h"

namespace quorvel::rebuild {

// Before any byte of the AVI file changes, the space the commit writes in is
// reserved. The writes are ordered so that a run cut short anywhere is
// repeated exactly by the next run: the region behind the last data chunk is
// first made one JUNK chunk, its first 8 bytes are written last.
[[nodiscard]] CommitResult commitOdml(RebuildState& state);

}  // namespace quorvel::rebuild
