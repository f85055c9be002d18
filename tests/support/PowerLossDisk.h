#pragma once
// A disk that loses power, for tests: installed as the logic's file calls, it
// passes every call on to the real files of one folder and keeps, beside
// them, what the disk would still hold after a power cut: for each file the
// bytes of its last sync, and the writes since; for the folder the names of
// its last sync, and the renames, links and removals since.
//
// Every call that changes the folder or a file in it is a point, numbered
// from 1. With `loseAt(k)` the k-th point and everything after it fails with
// EIO, and nothing of it reaches the disk: power is gone. `recover` then puts
// into the folder what a disk may keep: what was synced, and a chosen subset
// of the writes since each file's last sync (a write torn at any byte), with
// the name changes since the folder's last sync kept up to a chosen one, in
// order (a file system's journal keeps them in order).

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/PosixFile.h"
#include "support/AviBuilder.h"

namespace quorvel::test {

// What survives of the writes and name changes since the last syncs.
enum class Survivors {
    None,    // only what was synced
    All,     // everything written (what a kill leaves)
    Random,  // a random subset, writes torn at random bytes
};

class PowerLossDisk final : public storage::DiskCalls {
public:
    // Takes the folder's regular files as synced, and installs itself.
    explicit PowerLossDisk(const std::string& folder);
    ~PowerLossDisk() override;  // gives the system's calls back
    PowerLossDisk(const PowerLossDisk&) = delete;
    PowerLossDisk& operator=(const PowerLossDisk&) = delete;

    void loseAt(int point) noexcept { loseAt_ = point; }
    [[nodiscard]] int points() const noexcept { return points_; }
    [[nodiscard]] bool powerLost() const noexcept { return loseAt_ > 0 && points_ >= loseAt_; }
    // One line per point: "write clip.avi 40+16", "sync .", "rename a b", ...
    [[nodiscard]] const std::vector<std::string>& trace() const noexcept { return trace_; }

    // The folder as the disk holds it with everything applied, by name; the
    // real folder must hold the same when every change went through the calls.
    [[nodiscard]] std::map<std::string, Bytes> current() const;
    // Uninstalls itself, and puts into the folder what survives the power cut.
    void recover(Survivors survivors, std::mt19937& rng);

    int open(const char* path, int flags, mode_t mode) override;
    ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos) override;
    int ftruncate(int fd, off_t length) override;
    int fallocate(int fd, int mode, off_t pos, off_t length) override;
    int fsync(int fd) override;
    int rename(const char* from, const char* to) override;
    int linkUnnamed(int fd, const char* to) override;
    int unlink(const char* path) override;

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

    struct Change {
        std::uint64_t pos = 0;  // a write's position, or a file's new length
        Bytes bytes;            // a write's bytes
        bool resize = false;    // a truncation or an extension to `pos`
    };
    struct Node {
        Bytes synced;
        std::vector<Change> since;
        unsigned mode = 0600;
    };
    struct NameChange {
        std::string name;
        std::string from;  // a rename's old name; empty for a link or a removal
        Key key{};
        bool remove = false;
    };

    // The calls it replaced, for syncs (a test may make them free).
    [[nodiscard]] storage::DiskCalls& previous() const noexcept;
    // A new point: false when the power is gone (the call must fail).
    [[nodiscard]] bool point(const std::string& what);
    [[nodiscard]] Node* node(int fd);
    [[nodiscard]] bool inFolder(const std::string& path, std::string& leaf) const;
    [[nodiscard]] std::string nameOf(const Key& key) const;
    [[nodiscard]] static Bytes applied(const Node& n);
    static void apply(Bytes& bytes, const Change& c, std::size_t keep);
    void putBack(const std::map<std::string, Key>& names, const std::map<Key, Bytes>& kept);

    std::string folder_;
    Key folderKey_{};
    storage::DiskCalls* previous_;
    bool installed_ = true;
    int points_ = 0;
    int loseAt_ = 0;
    std::vector<std::string> trace_;
    std::map<Key, Node> nodes_;
    std::map<std::string, Key> syncedNames_;
    std::map<std::string, Key> names_;
    std::vector<NameChange> nameChanges_;  // since the folder's last sync
};

}  // namespace quorvel::test
