// Fuzzes the undo file. A repair of the input's AVI bytes (behind a small
// head) makes a genuine undo file; the head then damages it (bytes flipped,
// 64-bit fields set to all ones, another state), and, when asked, gives it
// checksums and the file's identity again so that the checks behind those
// are reached. Then either `undo` runs on it, or a second repair follows and
// then `undo`. A second repair of the repaired file changes nothing, so it
// writes nothing and leaves the undo file alone; when asked, the AVI file and
// the undo file are first put back as a repair killed before its commit
// leaves them (the original bytes, the undo file prepared), so that the second
// repair has bytes to write and merges the undo file. Whatever the undo file
// holds:
// - a refusal leaves the AVI file and the undo file byte for byte as they were;
// - a restore gives exactly what the undo file's records say, and removes it;
// - a repair that changes nothing writes nothing: both files stay as they were;
// - a merge by a repair restores what the merged undo file alone restores;
// - no other file appears in the folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FuzzFile.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/state/CollectingWindow.h"
#include "rebuild/undo/UndoChecksum.h"
#include "rebuild/undo/UndoFile.h"
#include "rebuild/undo/UndoLayout.h"
#include "rebuild/undo/UndoMatch.h"
#include "rebuild/undo/UndoReader.h"

using namespace quorvel;
using rebuild::UndoHeader;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes readAll(const std::string& path) {
    Bytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    std::uint8_t block[65536];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) out.insert(out.end(), block, block + n);
    ::close(fd);
    return out;
}

void writeAll(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fuzz::check(fd >= 0, "open for writing");
    fuzz::check(::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()), "write");
    ::close(fd);
}

std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = dir ? ::readdir(dir) : nullptr) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.insert(name);
    }
    if (dir) ::closedir(dir);
    return out;
}

rebuild::RebuildOutcome repair(const std::string& path, rebuild::RebuildReport* report = nullptr) {
    std::vector<std::string> log;
    rebuild::CollectingWindow window(log);
    window.file = path;
    return rebuild::runRebuild(window, {}, report);
}

std::uint64_t field(const Bytes& b, std::size_t at) { return rebuild::loadLE64(&b[at]); }

// The checksums and identity of a valid undo file, for bytes that may not be.
void fixUp(Bytes& undo, const std::string& aviPath) {
    const int fd = ::open(aviPath.c_str(), O_RDONLY | O_CLOEXEC);
    rebuild::FileIdentity id;
    fuzz::check(fd >= 0 && rebuild::identityOf(fd, id), "identity");
    ::close(fd);
    rebuild::storeLE64(&undo[UndoHeader::kDeviceAt], id.device);
    rebuild::storeLE64(&undo[UndoHeader::kInodeAt], id.inode);
    rebuild::storeLE64(&undo[UndoHeader::kBirthTimeAt], id.birthTime);
    rebuild::UndoChecksum sum;
    sum.add(undo.data() + UndoHeader::kSize, undo.size() - UndoHeader::kSize);
    rebuild::storeLE64(&undo[UndoHeader::kPayloadChecksumAt], sum.value());
    UndoHeader h;
    std::copy(undo.begin(), undo.begin() + UndoHeader::kSize, h.bytes.begin());
    rebuild::storeLE64(&undo[UndoHeader::kHeaderChecksumAt], rebuild::headerChecksumOf(h));
}

// The genuine undo file as a repair killed before its commit leaves it: prepared.
void asBeforeCommit(Bytes& undo) {
    rebuild::storeLE32(&undo[UndoHeader::kStateAt], std::uint32_t(rebuild::UndoState::Prepared));
    UndoHeader h;
    std::copy(undo.begin(), undo.begin() + UndoHeader::kSize, h.bytes.begin());
    rebuild::storeLE64(&undo[UndoHeader::kHeaderChecksumAt], rebuild::headerChecksumOf(h));
}

// What the records of `undo` say `file` becomes: each region's original
// bytes written back, the file cut to its old length.
bool modelRestore(const Bytes& undo, Bytes& file) {
    if (undo.size() < UndoHeader::kSize) return false;
    const std::uint64_t oldLength = field(undo, UndoHeader::kOldLengthAt);
    const std::uint64_t sizeBefore = field(undo, UndoHeader::kSizeBeforeAt);
    const std::uint64_t rewritten = field(undo, UndoHeader::kRewrittenCountAt);
    if (rewritten > (undo.size() - UndoHeader::kSize) / 16) return false;
    std::uint64_t at = UndoHeader::kSize + 16 * rewritten;
    for (std::uint64_t i = 0; i < field(undo, UndoHeader::kRegionCountAt); ++i) {
        if (undo.size() - at < 16) return false;
        const std::uint64_t pos = field(undo, at), length = field(undo, at + 8);
        at += 16;
        const std::uint64_t original = rebuild::partBelow(pos, length, oldLength);
        const std::uint64_t before = rebuild::partBelow(pos, length, sizeBefore);
        const std::uint64_t left = undo.size() - at;
        if (original > left || before > left - original || length > left - original - before) return false;
        // A region wholly past the old length (a new index behind the file's
        // end, which a file put back before the commit does not reach) gives
        // back no bytes: the cut to the old length restores it.
        if (original > 0) {
            if (pos > file.size() || original > file.size() - pos) return false;
            std::copy(undo.begin() + long(at), undo.begin() + long(at + original), file.begin() + long(pos));
        }
        at += original + before + length;
    }
    if (oldLength > file.size()) return false;
    file.resize(oldLength);
    return true;
}

// The tail, read from the last byte back: flags (merge, fix the checksums,
// set the state, rewind the file before the merge), the number of mutations and
// a state, then the mutations of the undo file (offset, xor; xor 0 sets 8
// bytes to all ones). The rest in front of it is the AVI file, so that an AVI
// file alone is a seed.
struct Head {
    bool merge, fixChecksums, setState, rewind;
    std::uint32_t state;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> mutations;
};

std::size_t parseTail(const std::uint8_t* data, std::size_t size, Head& h) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[size - 1];
    h.merge = flags & 1;
    h.fixChecksums = flags & 2;
    h.setState = flags & 4;
    h.rewind = flags & 8;
    h.state = data[size - 2] & 3;
    const std::size_t count = data[size - 2] >> 4;
    if (size < 2 + 5 * count) return 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* m = data + size - 2 - 5 * (i + 1);
        h.mutations.push_back({rebuild::loadLE32(m), m[4]});
    }
    return 2 + 5 * count;
}

void mutate(const Head& head, Bytes& undo, const std::string& aviPath) {
    for (const auto& [offset, x] : head.mutations) {
        const std::size_t at = offset % undo.size();
        if (x != 0) {
            undo[at] ^= x;
        } else {
            for (std::size_t i = at; i < std::min(undo.size(), at + 8); ++i) undo[i] = 0xFF;
        }
    }
    if (head.setState) rebuild::storeLE32(&undo[UndoHeader::kStateAt], head.state);
    if (head.fixChecksums) fixUp(undo, aviPath);
}

// An undo run that refused left everything as it was; one that restored gave `expected`.
void checkRestore(const std::string& path, const std::string& undoName, const Bytes& file, const Bytes& undo,
                  const Bytes* expected, const std::set<std::string>& before) {
    const rebuild::RestoreResult r = rebuild::restoreFromUndo(path);
    fuzz::check(r.outcome != rebuild::RestoreOutcome::Failed, "no restore fails on a sound disk");
    const std::string folder = path.substr(0, path.rfind('/'));
    if (r.outcome == rebuild::RestoreOutcome::Restored) {
        fuzz::check(expected != nullptr && readAll(path) == *expected, "a restore gives what the records say");
        fuzz::check(::access(undoName.c_str(), F_OK) != 0, "a restore removes the undo file");
        fuzz::check(entries(folder) == std::set<std::string>{"input.avi"}, "no other file appears");
        return;
    }
    fuzz::check(readAll(path) == file, "a refused restore leaves the file as it was");
    fuzz::check(readAll(undoName) == undo, "a refused restore leaves the undo file as it was");
    fuzz::check(entries(folder) == before, "no other file appears");
}

// A second repair of `file` (written over the AVI file in place, so that it
// stays the file the undo file names) with the damaged `undo` beside it.
void checkMerge(const std::string& path, const std::string& undoName, const Bytes& file, const Bytes& undo,
                const std::set<std::string>& before) {
    writeAll(path, file);
    Bytes expected = file;
    const bool restorable = modelRestore(undo, expected);
    rebuild::RebuildReport report;
    const rebuild::RebuildOutcome second = repair(path, &report);
    const std::string folder = path.substr(0, path.rfind('/'));
    if (second != rebuild::RebuildOutcome::Fixed || report.unchanged) {
        // Refused, ended before its commit, or nothing to change: nothing written.
        fuzz::check(readAll(path) == file && readAll(undoName) == undo, "a repair that wrote nothing changes nothing");
        fuzz::check(entries(folder) == before, "no other file appears");
        // The undo file is the damaged one still: `undo` on it as on any other.
        checkRestore(path, undoName, file, undo, restorable ? &expected : nullptr, before);
        return;
    }
    fuzz::check(restorable, "a merged undo file was a sound one");
    fuzz::check(report.undoFile == undoName, "a merging repair keeps the undo file");
    checkRestore(path, undoName, readAll(path), readAll(undoName), &expected, entries(folder));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Head head;
    const std::size_t tail = parseTail(data, size, head);
    if (tail == 0) return 0;
    static fuzz::FuzzFile input;
    fuzz::InFolder here(input.folder());
    const std::string path = input.path();
    const std::string undoName = rebuild::undoFileName(path);
    input.write(data, size - tail);
    const Bytes original = readAll(path);
    const rebuild::RebuildOutcome first = repair(path);
    if (first == rebuild::RebuildOutcome::Fixed && ::access(undoName.c_str(), F_OK) != 0) {
        fuzz::check(readAll(path) == original, "a repair that keeps no undo file changes nothing");
    }
    if (first != rebuild::RebuildOutcome::Fixed || ::access(undoName.c_str(), F_OK) != 0) {
        ::unlink(undoName.c_str());
        return 0;
    }
    const Bytes fixed = readAll(path);
    Bytes undo = readAll(undoName);
    if (head.mutations.empty() && !head.setState) {
        checkRestore(path, undoName, fixed, undo, &original, {});
        return 0;
    }
    if (head.merge && head.rewind) asBeforeCommit(undo);
    mutate(head, undo, path);
    writeAll(undoName, undo);
    const std::set<std::string> before = entries(input.folder());
    if (!head.merge) {
        Bytes expected = fixed;
        const bool restorable = modelRestore(undo, expected);
        checkRestore(path, undoName, fixed, undo, restorable ? &expected : nullptr, before);
    } else {
        checkMerge(path, undoName, head.rewind ? original : fixed, undo, before);
    }
    ::unlink(undoName.c_str());
    return 0;
}
