#pragma once
// After a repair's commit is planned and before its first byte: the walks that
// found the file's structure run again over the file as the commit would leave
// it, and must find what they found before. In a damaged head a walk can go
// astray and read a field the commit writes (a stream header's dwLength) as a
// chunk size; a pad byte can fall inside a chunk header the scan read; a
// header field can lie where the new idx1 goes. The next repair would then
// find another file: a repair that is no fixed point. Such a file is left as
// it is, with a line that says why.

#include <optional>
#include <string>

#include "rebuild/run/CommitStep.h"
#include "rebuild/state/RebuildState.h"

namespace quorvel::rebuild {

// The line for a run that leaves the file as it is, or nothing when the walks
// read over `preview`'s result what they read over the file. `state` is the
// one the scan left and the preview ran on; its streams are moved, not
// changed.
[[nodiscard]] std::optional<std::string> ownWritesMisread(RebuildState& state, CommitPreview& preview);

}  // namespace quorvel::rebuild
