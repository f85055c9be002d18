/*
 * Keeps one input file at a fixed path in a folder of its own: write() fills it, the code under
 * test opens it by name, and read() returns what is there afterwards. Failed setup calls go
 * through check() and abort.
 */
#include "FuzzFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::fuzz {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

FuzzFile::FuzzFile() {
    struct stat st {};
    const char* base = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    // mkdtemp replaces the six X's in place, so it needs this writable string, which then holds
    // the real folder name.
    std::string tmpl = std::string(base) + "/quorvel-fuzz-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    folder_ = tmpl;
    path_ = folder_ + "/input.avi";
}

// rmdir only removes an empty folder, so the files go first; a missing one just makes its unlink
// fail.
FuzzFile::~FuzzFile() {
    ::unlink(path_.c_str());
    ::unlink((path_ + ".undo").c_str());  // a repair's undo file
    ::unlink((folder_ + "/~temp.idx").c_str());
    ::rmdir(folder_.c_str());
}

// The old directory is opened before the chdir, so going back needs no path.
InFolder::InFolder(const std::string& folder) : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    check(previous_ >= 0 && ::chdir(folder.c_str()) == 0, "chdir into the fuzz folder");
}

InFolder::~InFolder() {
    check(::fchdir(previous_) == 0, "chdir back");
    ::close(previous_);
}

void FuzzFile::write(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open input file");
    std::size_t done = 0;
    // One write may take fewer bytes than asked, so each pass continues at done; with size 0 the
    // truncated file stays empty.
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        check(w > 0, "write input file");
        done += std::size_t(w);
    }
    ::close(fd);
}

std::string FuzzFile::read() const {
    std::string out;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "reopen input file");
    char buf[65536];
    ssize_t r;
    while ((r = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, std::size_t(r));
    ::close(fd);
    return out;
}

}  // namespace quorvel::fuzz
