#pragma once
// What a repair reported as done promises, tried on a file: `check` of the
// result says healthy, a second repair changes no byte (nor the undo file),
// and undo gives the input back byte for byte; a repair that changed nothing
// keeps no undo file. Works in the current directory, as a repair does.

#include <string>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct PromiseResult {
    bool fixed = false;   // the first repair ended with "Fixed OK"; only then is anything promised
    std::string broken;   // the first promise that failed, with what was seen; empty when all held
};

// Repairs the file at `path` as `quorvel-cli fix` does (inspection first, an
// undo file kept) and tries the promises; the file ends as it began.
// With keepSync, the repair and the check keep audio and video in sync.
[[nodiscard]] PromiseResult tryRepairPromises(const std::string& path, bool keepSync = false);

// The promises of the repair that made the file at `path` out of `input`, its
// undo file beside it (none when it equals `input`): the first that failed,
// or empty. Undoes the repair.
[[nodiscard]] std::string brokenPromise(const std::string& path, const Bytes& input, bool keepSync = false);

// Where a second repair's result `twice` first differs from the first's, or empty.
[[nodiscard]] std::string changedBytes(const Bytes& repaired, const Bytes& twice);

}  // namespace quorvel::test
