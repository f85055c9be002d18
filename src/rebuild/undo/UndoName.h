#pragma once
// Names of undo files. "NAME.undo" beside the file; where that passes the
// 255 bytes a name may have, the name's first bytes (cut at a character),
// "~", 16 hex digits of a hash of the whole name, and ".undo". A run that
// writes an undo file under a name of its own first uses
// ".quorvel-undo-<hash>-<pid>.part", which a later run recognises and
// removes once the process that made it is gone.

#include <cstdint>
#include <string>

namespace quorvel::rebuild {

[[nodiscard]] std::string undoFileName(const std::string& aviPath);

// The name of this run's own copy of the undo file of aviPath.
[[nodiscard]] std::string undoPartName(const std::string& aviPath);

// Removes what runs cut short left of their copies of the undo file of
// aviPath: regular files of the running user, whose process is gone.
void removeUndoLeftovers(const std::string& aviPath);

}  // namespace quorvel::rebuild
