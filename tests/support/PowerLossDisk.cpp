/*
 * Carries out file calls on a real folder while keeping a model of what a power cut would leave of
 * it. Files are known by device and inode in nodes_, so their bytes follow them through renames,
 * and names_ maps the folder's names to them. A change first passes point(), which may refuse it,
 * then runs for real, and is noted in the model once it has succeeded. fsync() folds a file's
 * noted changes into its synced bytes, or the folder's names into syncedNames_. recover() starts
 * from that synced state, replays a choice of later changes and lets putBack() write the result.
 */
#include "support/PowerLossDisk.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::test {

namespace fs = std::filesystem;

namespace {

std::pair<std::uint64_t, std::uint64_t> keyOf(const struct stat& st) {
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

int powerGone() {
    errno = EIO;
    return -1;
}

}  // namespace

// Trailing slashes go because inFolder() compares a path's parent with folder_ as text, and a
// parent path carries none.
PowerLossDisk::PowerLossDisk(const std::string& folder)
    : folder_(fs::absolute(folder).lexically_normal().string()) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0) throw std::runtime_error("no folder " + folder_);
    folderKey_ = keyOf(st);
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string path = entry.path().string();
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        Node& n = nodes_[keyOf(st)];
        n.synced = readFile(path);
        n.mode = st.st_mode & 07777;
        names_[entry.path().filename().string()] = keyOf(st);
    }
    syncedNames_ = names_;
    // Installed last: a constructor that throws runs no destructor, so nothing would give the
    // calls back after an earlier install.
    previous_ = storage::setDiskCalls(this);
}

PowerLossDisk::~PowerLossDisk() {
    if (installed_) storage::setDiskCalls(previous_);
}

storage::DiskCalls& PowerLossDisk::previous() const noexcept {
    static storage::DiskCalls system;
    return previous_ ? *previous_ : system;
}

// The count rises before the test, so the chosen point itself fails: with loseAt(3) the third call
// makes points_ 3 and is refused. The refused call is still in the trace.
bool PowerLossDisk::point(const std::string& what) {
    ++points_;
    trace_.push_back(what);
    return !powerLost();
}

// Looks the file up by inode, so a descriptor opened before a rename still finds its node. Null
// means the model does not follow this file, and callers then pass the call on without counting a
// point.
PowerLossDisk::Node* PowerLossDisk::node(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return nullptr;
    const auto it = nodes_.find(keyOf(st));
    return it == nodes_.end() ? nullptr : &it->second;
}

bool PowerLossDisk::inFolder(const std::string& path, std::string& leaf) const {
    const fs::path p = fs::absolute(path).lexically_normal();
    leaf = p.filename().string();
    return p.parent_path().string() == folder_ && !leaf.empty();
}

std::string PowerLossDisk::nameOf(const Key& key) const {
    for (const auto& [name, k] : names_) {
        if (k == key) return name;
    }
    return "(unnamed)";
}

int PowerLossDisk::open(const char* path, int flags, mode_t mode) {
    std::string leaf;
    // O_TMPFILE shares bits with O_DIRECTORY on Linux, so all of its bits must match; a plain
    // non-zero test would also catch an ordinary folder open.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (fs::absolute(path).lexically_normal().string() != folder_ &&
            fs::absolute(path).lexically_normal().string() != folder_ + "/") {
            return DiskCalls::open(path, flags, mode);
        }
        if (!point("unnamed file")) return powerGone();
        const int fd = DiskCalls::open(path, flags, mode);
        struct stat st {};
        // The node gets no entry in names_ until linkUnnamed() adds one, so a power cut before
        // that leaves the file out of what recover() puts back.
        if (fd >= 0 && ::fstat(fd, &st) == 0) nodes_[keyOf(st)] = Node{};
        return fd;
    }
    struct stat st {};
    if (!(flags & O_CREAT) || !inFolder(path, leaf) || ::lstat(path, &st) == 0) {
        return DiskCalls::open(path, flags, mode);
    }
    if (!point("create " + leaf)) return powerGone();
    const int fd = DiskCalls::open(path, flags, mode);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && !nodes_.count(keyOf(st))) {
        nodes_[keyOf(st)] = Node{};
        names_[leaf] = keyOf(st);
        // A creation is pending until the folder is synced: a sync of the file saves its bytes but
        // not its name.
        nameChanges_.push_back({leaf, "", keyOf(st), false});
    }
    return fd;
}

ssize_t PowerLossDisk::pwrite(int fd, const void* src, std::size_t n, off_t pos) {
    Node* target = node(fd);
    if (!target) return DiskCalls::pwrite(fd, src, n, pos);
    struct stat st {};
    (void)::fstat(fd, &st);
    if (!point("write " + nameOf(keyOf(st)) + " " + std::to_string(pos) + "+" + std::to_string(n))) {
        return powerGone();
    }
    const ssize_t w = DiskCalls::pwrite(fd, src, n, pos);
    if (w > 0) {
        const auto* p = static_cast<const std::uint8_t*>(src);
        target->since.push_back({std::uint64_t(pos), Bytes(p, p + w), false});
    }
    return w;
}

int PowerLossDisk::ftruncate(int fd, off_t length) {
    Node* target = node(fd);
    if (!target) return DiskCalls::ftruncate(fd, length);
    if (!point("truncate to " + std::to_string(length))) return powerGone();
    const int rc = DiskCalls::ftruncate(fd, length);
    if (rc == 0) target->since.push_back({std::uint64_t(length), {}, true});
    return rc;
}

int PowerLossDisk::fallocate(int fd, int mode, off_t pos, off_t length) {
    Node* target = node(fd);
    if (!target) return DiskCalls::fallocate(fd, mode, pos, length);
    if (!point("allocate " + std::to_string(pos) + "+" + std::to_string(length))) return powerGone();
    const int rc = DiskCalls::fallocate(fd, mode, pos, length);
    struct stat st {};
    // Mode 0 grows a file only where the range passes its end, so the real size is read back:
    // allocating 40+16 in a file of 100 bytes leaves 100, while 90+20 makes it 110.
    if (rc == 0 && mode == 0 && ::fstat(fd, &st) == 0) target->since.push_back({std::uint64_t(st.st_size), {}, true});
    return rc;
}

int PowerLossDisk::fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return previous().fsync(fd);
    if (S_ISDIR(st.st_mode) && keyOf(st) == folderKey_) {
        if (!point("sync folder")) return powerGone();
        const int rc = previous().fsync(fd);
        if (rc == 0) {
            syncedNames_ = names_;
            nameChanges_.clear();
        }
        return rc;
    }
    Node* target = node(fd);
    if (!target) return previous().fsync(fd);
    if (!point("sync " + nameOf(keyOf(st)))) return powerGone();
    const int rc = previous().fsync(fd);
    if (rc == 0) {
        // Folds the pending changes into the synced bytes before clearing them; a failed sync
        // leaves them pending.
        target->synced = applied(*target);
        target->since.clear();
    }
    return rc;
}

int PowerLossDisk::rename(const char* from, const char* to) {
    std::string a, b;
    if (!inFolder(from, a) || !inFolder(to, b)) return DiskCalls::rename(from, to);
    if (!point("rename " + a + " " + b)) return powerGone();
    const int rc = DiskCalls::rename(from, to);
    if (rc == 0 && names_.count(a)) {
        const Key key = names_[a];
        names_.erase(a);
        // If b already named a file, its node stays in nodes_, since a recovery that loses this
        // rename must still find the old bytes under b.
        names_[b] = key;
        nameChanges_.push_back({b, a, key, false});
    }
    return rc;
}

int PowerLossDisk::linkUnnamed(int fd, const char* to) {
    std::string leaf;
    struct stat st {};
    if (!inFolder(to, leaf) || ::fstat(fd, &st) != 0) return DiskCalls::linkUnnamed(fd, to);
    if (!point("link " + leaf)) return powerGone();
    const int rc = DiskCalls::linkUnnamed(fd, to);
    if (rc == 0) {
        names_[leaf] = keyOf(st);
        nameChanges_.push_back({leaf, "", keyOf(st), false});
    }
    return rc;
}

int PowerLossDisk::unlink(const char* path) {
    std::string leaf;
    if (!inFolder(path, leaf)) return DiskCalls::unlink(path);
    if (!point("remove " + leaf)) return powerGone();
    const int rc = DiskCalls::unlink(path);
    if (rc == 0) {
        // Only the name goes. The node stays because syncedNames_ may still point at it and the
        // removal can be lost.
        names_.erase(leaf);
        nameChanges_.push_back({leaf, "", {}, true});
    }
    return rc;
}

// A write past the end fills the gap with zeros: 4 bytes at 14 in a file of 10 make it 18, with 10
// to 13 zero. With keep 0 it returns first, so a write torn to nothing does not lengthen the file.
void PowerLossDisk::apply(Bytes& bytes, const Change& c, std::size_t keep) {
    if (c.resize) {
        bytes.resize(std::size_t(c.pos));
        return;
    }
    if (keep == 0) return;
    if (bytes.size() < c.pos + keep) bytes.resize(std::size_t(c.pos + keep));
    std::copy(c.bytes.begin(), c.bytes.begin() + long(keep), bytes.begin() + long(c.pos));
}

Bytes PowerLossDisk::applied(const Node& n) {
    Bytes bytes = n.synced;
    for (const Change& c : n.since) apply(bytes, c, c.bytes.size());
    return bytes;
}

std::map<std::string, Bytes> PowerLossDisk::current() const {
    std::map<std::string, Bytes> out;
    for (const auto& [name, key] : names_) out[name] = applied(nodes_.at(key));
    return out;
}

void PowerLossDisk::recover(Survivors survivors, std::mt19937& rng) {
    if (installed_) storage::setDiskCalls(previous_);
    installed_ = false;
    std::map<Key, Bytes> kept;
    for (const auto& [key, n] : nodes_) {
        Bytes bytes = n.synced;
        for (const Change& c : n.since) {
            std::size_t keep = c.bytes.size();
            if (survivors == Survivors::None) continue;
            if (survivors == Survivors::Random) {
                // Each change is dropped or kept on its own, so a later write can survive an
                // earlier one that is lost. About a third of the kept writes are torn: of 16
                // bytes, the first 0 to 15 stay.
                if (rng() % 2 == 0) continue;
                if (!c.resize && !c.bytes.empty() && rng() % 3 == 0) keep = rng() % c.bytes.size();  // torn
            }
            apply(bytes, c, keep);
        }
        kept[key] = std::move(bytes);
    }
    std::size_t changes = 0;
    if (survivors == Survivors::All) changes = nameChanges_.size();
    // The + 1 lets the kept prefix reach from none to all: with 3 changes it is 0, 1, 2 or 3 long.
    if (survivors == Survivors::Random) changes = rng() % (nameChanges_.size() + 1);
    std::map<std::string, Key> names = syncedNames_;
    for (std::size_t i = 0; i < changes; ++i) {
        const NameChange& c = nameChanges_[i];
        if (!c.from.empty()) names.erase(c.from);
        if (c.remove) {
            names.erase(c.name);
        } else {
            names[c.name] = c.key;
        }
    }

    putBack(names, kept);
}

// Files keep their inodes where they still have one, as on a disk that lost
// power: each is moved aside under its inode number, then given its names
// and its bytes again in place.
void PowerLossDisk::putBack(const std::map<std::string, Key>& names, const std::map<Key, Bytes>& kept) {
    // Lies inside the folder so that moving files in and out is a rename on one file system, which
    // keeps the inode.
    const fs::path aside = fs::path(folder_) / ".power-loss-aside";
    fs::create_directory(aside);
    struct stat st {};
    for (const auto& entry : fs::directory_iterator(folder_)) {
        if (entry.path() == aside) continue;
        const fs::path held = aside / std::to_string(::lstat(entry.path().c_str(), &st) == 0 ? st.st_ino : 0);
        if (S_ISREG(st.st_mode) && !fs::exists(held)) {
            fs::rename(entry.path(), held);
        } else {
            fs::remove_all(entry.path());
        }
    }
    std::map<Key, std::string> written;
    for (const auto& [name, key] : names) {
        const std::string path = folder_ + "/" + name;
        // Names that share an inode become hard links again instead of separate copies.
        if (const auto it = written.find(key); it != written.end()) {
            if (::link(it->second.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
            continue;
        }
        const fs::path held = aside / std::to_string(key.second);
        if (fs::exists(held) && ::stat(held.c_str(), &st) == 0 && keyOf(st) == key) fs::rename(held, path);
        const Bytes& bytes = kept.at(key);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, nodes_.at(key).mode);
        const bool ok = fd >= 0 && ::ftruncate(fd, off_t(bytes.size())) == 0 &&
                        (bytes.empty() || ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
        if (fd >= 0) ::close(fd);
        if (!ok) throw std::runtime_error("cannot write " + path);
        written[key] = path;
    }
    // Files still held here have no surviving name, so they go as well.
    fs::remove_all(aside);
}

}  // namespace quorvel::test
