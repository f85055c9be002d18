#pragma once
// The files a command works on: the names given, with each folder replaced by
// the AVI files in it (names ending in "avi", any case), in name order; with
// `recursive` those of its sub-folders too.

#include <string>
#include <vector>

namespace quorvel::cli {

struct ListedFile {
    std::string path;
    std::string error;  // a folder that cannot be read: why; the path is the folder
    bool inFolder = false;  // found in a folder, not named
};

[[nodiscard]] std::vector<ListedFile> listFiles(const std::vector<std::string>& names, bool recursive);

// Whether the name's last three characters are "avi" in any case.
[[nodiscard]] bool hasAviName(const std::string& name);

}  // namespace quorvel::cli
