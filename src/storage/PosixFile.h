#pragma once
// The one set of file calls under the logic: how a regular file is opened,
// whole positioned reads and writes, syncs of a file and of its folder, the
// lock on a recording, and the text of an errno.
//
// Every call that changes what a disk keeps (an open that may create, a
// write, a truncation, an allocation, a sync, a rename, a link, an unlink)
// goes through `DiskCalls`. The system's own calls serve unless a test
// installs its own, to watch each write and sync or to make the storage
// "lose power" at one of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quorvel::storage {

class DiskCalls {
public:
    virtual ~DiskCalls() = default;
    // Each returns what the system call of its name returns, with errno.
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t pwrite(int fd, const void* src, std::size_t n, off_t pos);
    virtual int ftruncate(int fd, off_t length);
    virtual int fallocate(int fd, int mode, off_t pos, off_t length);
    virtual int fsync(int fd);  // a file, or a folder opened with O_DIRECTORY
    virtual int rename(const char* from, const char* to);
    // Gives the unnamed file `fd` (made by openUnnamedIn) the name `to`; fails
    // with EEXIST when the name is taken.
    virtual int linkUnnamed(int fd, const char* to);
    virtual int unlink(const char* path);
};

// The calls in use.
[[nodiscard]] DiskCalls& diskCalls() noexcept;
// Makes `calls` the calls in use (nullptr: the system's own) and returns the
// ones it replaces. For tests; not meant to change while files are open.
DiskCalls* setDiskCalls(DiskCalls* calls) noexcept;

// An owned descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }
    [[nodiscard]] int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

enum class FileAccess { Read, ReadWrite };

enum class FileLinks {
    // A name the user gave (the recording): a symbolic link there is followed.
    Follow,
    // A file Quorvel makes or empties (the temporary index, an undo file): a
    // symbolic link at the name is refused (ELOOP), and so is a file with more
    // than one name (EMLINK) or of another owner (EPERM), so that nothing
    // written to it lands in another file.
    OwnFileOnly,
};

enum class FileCreation {
    Existing,       // the file must exist
    CreateOrOpen,   // made (OpenRequest::mode) when missing, else opened as it is
    CreateOnly,     // made (OpenRequest::mode); EEXIST when the name is taken
};

// The lock on a recording, an open-file-description lock on the whole file:
// it conflicts with any other descriptor's lock on that file, in this process
// or another, and lasts until the descriptor is closed. Where the file system
// has no such locks the file is opened without one.
enum class FileLock { None, Shared, Exclusive };

struct OpenRequest {
    FileAccess access = FileAccess::Read;
    FileLinks links = FileLinks::Follow;
    FileCreation creation = FileCreation::Existing;
    FileLock lock = FileLock::None;
    mode_t mode = 0600;  // of a file made, before the umask
};

struct OpenedFile {
    UniqueFd fd;     // empty on failure
    int error = 0;   // errno of the failure
    // The lock was refused: another run holds the file (error is EWOULDBLOCK).
    bool locked = false;
};

// Opens a regular file, never blocking: a directory (EISDIR), FIFO, socket or
// device (EINVAL) is refused, and never opened at all where it can be seen
// first; an empty name is ENOENT. The descriptor is close-on-exec and blocking.
[[nodiscard]] OpenedFile openFile(const std::string& path, const OpenRequest& request);

// An unnamed regular file in `folder`, private to its owner unless `mode`
// says otherwise (before the umask), for reading and writing; it goes away
// with its last descriptor unless linkUnnamed names it.
[[nodiscard]] OpenedFile openUnnamedIn(const std::string& folder, mode_t mode = 0600);

// Takes `lock` on the whole file, without waiting; false with errno
// (EWOULDBLOCK when another descriptor holds a conflicting lock).
[[nodiscard]] bool lockFile(int fd, FileLock lock);

// Reads or writes exactly n bytes at pos, retrying interrupted and short
// calls. A read that meets the end of the file first fails with ENODATA; a
// write that the disk takes no byte of fails with ENOSPC.
[[nodiscard]] bool readFull(int fd, std::uint64_t pos, void* dst, std::size_t n);
// Up to n bytes at pos: fewer only at the end of the file or on an error.
[[nodiscard]] std::size_t readUpTo(int fd, std::uint64_t pos, void* dst, std::size_t n);
[[nodiscard]] bool writeFull(int fd, std::uint64_t pos, const void* src, std::size_t n);

[[nodiscard]] bool truncateFile(int fd, std::uint64_t length);

enum class FileAllocation {
    KeepSize,  // the blocks behind the end, the length unchanged (EOPNOTSUPP where the file system cannot)
    Extend,    // the length too, with zeros written where the file system cannot allocate
};
// Allocates [pos, pos + length) of the file, retrying interrupted calls; false with errno.
[[nodiscard]] bool allocateFile(int fd, std::uint64_t pos, std::uint64_t length, FileAllocation how);
[[nodiscard]] bool syncFile(int fd);
// Syncs the folder that holds `path` ("." for a bare name), so that a name
// made, changed or removed there lasts.
[[nodiscard]] bool syncFolderOf(const std::string& path);
[[nodiscard]] bool renameFile(const std::string& from, const std::string& to);
// Names the unnamed file `fd` (from openUnnamedIn) `to`; EEXIST when the name is taken.
[[nodiscard]] bool linkUnnamedFile(int fd, const std::string& to);
[[nodiscard]] bool removeFile(const std::string& path);

// The folder part of a path: "." for a bare name, "/" for one in the root.
[[nodiscard]] std::string folderOf(const std::string& path);
// The system's text for an errno.
[[nodiscard]] std::string errnoText(int error);

}  // namespace quorvel::storage
