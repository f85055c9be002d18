// Drops the page cache's copy of each FILE, so that the next reader of it
// reads from storage: its dirty pages are written first, then the kernel is
// told that none of its pages are needed (posix_fadvise POSIX_FADV_DONTNEED).
//
//   quorvel-drop-pages FILE...

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY);
        if (fd < 0) {
            std::perror(argv[i]);
            status = 1;
            continue;
        }
        const int synced = ::fdatasync(fd);
        const int rc = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (synced != 0 || rc != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], std::strerror(synced != 0 ? errno : rc));
            status = 1;
        }
        ::close(fd);
    }
    return status;
}
