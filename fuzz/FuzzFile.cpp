#include "FuzzFile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel::fuzz {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

namespace {

// Removes every entry of the folder open as `dir` (files only: the runs make
// no folders), then the folder. Only system calls: it runs in a child forked
// from a process with threads.
void emptyAndRemove(int dir, const char* folder) {
    alignas(8) char buf[4096];
    for (long got; (got = ::syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0;) {
        for (long at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
            const char* name = d->d_name;
            if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) ::unlinkat(dir, name, 0);
            at += d->d_reclen;
        }
    }
    ::close(dir);
    ::rmdir(folder);
}

// libFuzzer ends a run that found something with _Exit (after an abort, a
// sanitizer report, a timeout or an out-of-memory), so no destructor runs. A
// child that outlives the fuzzer removes the folder when the pipe to it
// closes, which happens however the fuzzer ends.
void removeWhenTheFuzzerEnds(const std::string& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fds[2];
    check(dir >= 0 && ::pipe2(fds, O_CLOEXEC) == 0, "open the fuzz folder and a pipe");
    const pid_t child = ::fork();
    check(child >= 0, "fork the fuzz folder's remover");
    if (child == 0) {
        ::setsid();  // a Ctrl-C to the fuzzer's terminal does not end it first
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGTERM, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        ::close(fds[1]);
        char byte;
        while (::read(fds[0], &byte, 1) != 0) {
        }
        emptyAndRemove(dir, folder.c_str());
        ::_exit(0);
    }
    ::close(fds[0]);
    ::close(dir);
    // fds[1] stays open in the fuzzer alone (close-on-exec) until it ends.
}

}  // namespace

FuzzFile::FuzzFile() {
    struct stat st {};
    const char* base = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/quorvel-fuzz-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    folder_ = tmpl;
    path_ = folder_ + "/input.avi";
    removeWhenTheFuzzerEnds(folder_);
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
