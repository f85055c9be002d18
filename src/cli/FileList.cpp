#include "cli/FileList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace quorvel::cli {

namespace fs = std::filesystem;

namespace {

bool isFolder(const std::string& name) {
    std::error_code ec;
    return fs::is_directory(fs::status(name, ec));
}

// The folder's AVI files (and with `recursive` those below it, not through
// links to folders), sorted by name; a folder that cannot be read adds an entry with the error.
void addFolder(const std::string& folder, bool recursive, std::vector<ListedFile>& out) {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        out.push_back({folder, "cannot read the folder: " + ec.message()});
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code kindError;
        const std::string path = (fs::path(folder) / e.path().filename()).string();
        if (e.is_directory(kindError) && !e.is_symlink(kindError)) {
            if (recursive) folders.push_back(path);
        } else if (hasAviName(e.path().filename().string())) {
            files.push_back(path);
        }
    }
    if (ec) out.push_back({folder, "cannot read the folder: " + ec.message()});
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    // Files and sub-folders merged by name: the order a sorted listing shows.
    std::size_t f = 0, d = 0;
    while (f < files.size() || d < folders.size()) {
        if (d == folders.size() || (f < files.size() && files[f] < folders[d])) {
            out.push_back({files[f++], {}, true});
        } else {
            addFolder(folders[d++], recursive, out);
        }
    }
}

}  // namespace

bool hasAviName(const std::string& name) {
    if (name.size() < 3) return false;
    std::string tail = name.substr(name.size() - 3);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == "avi";
}

std::vector<ListedFile> listFiles(const std::vector<std::string>& names, bool recursive) {
    std::vector<ListedFile> out;
    for (const std::string& name : names) {
        if (isFolder(name)) {
            addFolder(name, recursive, out);
        } else {
            out.push_back({name, {}});
        }
    }
    return out;
}

}  // namespace quorvel::cli
