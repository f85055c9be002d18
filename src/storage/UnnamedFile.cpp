/*
 * Tries the folder in TMPDIR, then /tmp, and falls back to a file in memory; release() leaves
 * closing the descriptor to the caller.
 */
#include "storage/UnnamedFile.h"

#include <cstdlib>
#include <initializer_list>
#include <sys/mman.h>

#include "storage/PosixFile.h"

namespace quorvel::storage {

int openUnnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    for (const char* dir : {folder, "/tmp"}) {
        if (!dir || !*dir) continue;
        OpenedFile opened = openUnnamedIn(dir);
        if (opened.fd) return opened.fd.release();
    }
    return ::memfd_create("quorvel-unnamed", MFD_CLOEXEC);
}

}  // namespace quorvel::storage
