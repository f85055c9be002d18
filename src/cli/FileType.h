#pragma once
// What a file that is not an AVI file is, where its first bytes tell it at a
// glance: for a line that says what was given instead.

#include <string>

namespace quorvel::cli {

struct FileType {
    const char* name;  // for JSON: "mp4", "matroska", "wave", "jpeg", "png", "empty", "folder", "other"
    const char* text;  // for people: "an MP4/MOV file", ...
};

// Reads at most the first 12 bytes of the file at path.
[[nodiscard]] FileType fileTypeOf(const std::string& path);

}  // namespace quorvel::cli
