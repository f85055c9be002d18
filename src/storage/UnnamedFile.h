#pragma once
// A temporary file without a name: it never shows in a folder and goes away
// with its last descriptor, however the process ends.

namespace quorvel::storage {

// A descriptor open for reading and writing on an unnamed file in $TMPDIR (or
// /tmp), private to its owner; in memory where no such folder takes one.
// Returns -1 when neither can be had.
[[nodiscard]] int openUnnamedFile();

}  // namespace quorvel::storage
