/*
 * Derives the names that belong to an AVI file's undo file and clears away part files whose
 * process is gone. The final name and the part name both stay in the AVI file's folder. Where a
 * hash is used, it covers the base name alone, so it does not depend on how the folder was
 * written. undoPartName and removeUndoLeftovers share partPrefixOf, which is how a later run finds
 * the parts of this AVI file and no others.
 */
#include "rebuild/undo/UndoName.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/PosixFile.h"
#include "rebuild/undo/UndoChecksum.h"

namespace quorvel::rebuild {

namespace {

constexpr const char* kSuffix = ".undo";
constexpr const char* kPartPrefix = ".quorvel-undo-";
constexpr const char* kPartSuffix = ".part";

struct SplitPath {
    std::string folder;  // with its trailing slash; empty for a bare name
    std::string base;
};

// "dir/a.avi" gives "dir/" and "a.avi", so folder + name is a valid path with or without a folder.
[[nodiscard]] SplitPath split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

[[nodiscard]] std::string hex16(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

[[nodiscard]] std::string nameHash(const std::string& base) {
    UndoChecksum sum;
    sum.add(base.data(), base.size());
    return hex16(sum.value());
}

// The first bytes of `text`, at most `n`, not ending inside a UTF-8 sequence.
[[nodiscard]] std::string cutAtCharacter(const std::string& text, std::size_t n) {
    // text[n] is the first byte dropped. If it is a continuation byte, the cut lies inside a
    // character and moves back to its lead byte: with a three-byte character at 9 to 11, a cut at
    // 10 becomes 9.
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

[[nodiscard]] std::string partPrefixOf(const std::string& aviPath) {
    return kPartPrefix + nameHash(split(aviPath).base) + "-";
}

}  // namespace

std::string undoFileName(const std::string& aviPath) {
    const SplitPath p = split(aviPath);
    const std::size_t suffix = std::char_traits<char>::length(kSuffix);
    // With a NAME_MAX of 255 and five bytes of suffix, a base of up to 250 bytes stays whole. A
    // longer one keeps at most 233 bytes, followed by 17 of "~" and hash and the suffix, 255
    // together.
    if (p.base.size() + suffix <= NAME_MAX) return aviPath + kSuffix;
    const std::string hash = "~" + nameHash(p.base);
    return p.folder + cutAtCharacter(p.base, NAME_MAX - suffix - hash.size()) + hash + kSuffix;
}

std::string undoPartName(const std::string& aviPath) {
    return split(aviPath).folder + partPrefixOf(aviPath) + std::to_string(::getpid()) + kPartSuffix;
}

void removeUndoLeftovers(const std::string& aviPath) {
    const SplitPath p = split(aviPath);
    const std::string prefix = partPrefixOf(aviPath);
    const std::string folder = p.folder.empty() ? "." : p.folder;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string suffix = kPartSuffix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The <= asks for at least one character between prefix and suffix, where the process id
        // stands.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        char* end = nullptr;
        const long pid = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 only probes. ESRCH alone proves the process gone; EPERM, for one, means that it
        // exists under another user.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // its run may still be at work
        struct stat st {};
        const std::string path = p.folder + name;
        // lstat does not follow a link, so a symbolic link with a matching name is left alone.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        (void)storage::removeFile(path);
    }
    ::closedir(dir);
}

}  // namespace quorvel::rebuild
