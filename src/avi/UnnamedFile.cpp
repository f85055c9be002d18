/*
 * Opens a read-write file without a name in $TMPDIR, else in /tmp, else in memory, so there is no
 * name to remove afterwards.
 */
#include "avi/UnnamedFile.h"

#include <cstdlib>
#include <initializer_list>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quorvel::avi {

int openUnnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    for (const char* dir : {folder, "/tmp"}) {
        // An unset or empty TMPDIR is passed over.
        if (!dir || !*dir) continue;
        const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
    }
    return ::memfd_create("quorvel-unnamed", MFD_CLOEXEC);
}

}  // namespace quorvel::avi
