#pragma once
// What a repair reported as done promises, tried on a file: `check` of the
// result says healthy, a second repair changes no byte, and undo gives the
// input back byte for byte. Works in the current directory, as a repair does.

#include <string>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct PromiseResult {
    bool fixed = false;   // the first repair ended with "Fixed OK"; only then is anything promised
    std::string broken;   // the first promise that failed, with what was seen; empty when all held
};

// Repairs the file at `path` as `quorvel-cli fix` does (inspection first, an
// undo file kept) and tries the promises; the file ends as it began.
[[nodiscard]] PromiseResult tryRepairPromises(const std::string& path);

// The promises of the repair that made the file at `path` out of `input`, its
// undo file beside it: the first that failed, or empty. Undoes the repair.
[[nodiscard]] std::string brokenPromise(const std::string& path, const Bytes& input);

// The same promises through `quorvel-cli` run as processes, as a user runs it,
// after a `fix` that made the file at `path` out of `input`: `check` exits 0
// with "Verdict: healthy" and no byte to change, a second `fix` ends with
// "Fixed OK" and changes no byte, and `undo` gives the input back and takes
// its undo file away. The first that failed, or empty.
[[nodiscard]] std::string brokenCliPromise(const std::string& path, const Bytes& input);

}  // namespace quorvel::test
