/*
 * Names the kind of a file from its folder status and its first twelve bytes. The signatures are
 * tried in turn against one small buffer, and whatever cannot be opened, read or recognised comes
 * out as a file of another kind.
 */
#include "cli/FileType.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::cli {

namespace {

constexpr FileType kMp4{"mp4", "an MP4/MOV file"};
constexpr FileType kMatroska{"matroska", "a Matroska/WebM file"};
constexpr FileType kWave{"wave", "a RIFF WAVE sound file"};
constexpr FileType kJpeg{"jpeg", "a JPEG picture"};
constexpr FileType kPng{"png", "a PNG picture"};
constexpr FileType kEmpty{"empty", "an empty file"};
constexpr FileType kFolder{"folder", "a folder"};
constexpr FileType kOther{"other", "a file of another kind"};

// The length test comes first, so a short file is never compared with buffer bytes that were not
// read.
bool at(const unsigned char* b, std::size_t n, std::size_t pos, const char* magic, std::size_t len) {
    return n >= pos + len && std::memcmp(b + pos, magic, len) == 0;
}

}  // namespace

FileType fileTypeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kFolder;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return kOther;
    unsigned char b[12] = {};
    const ssize_t got = ::read(fd, b, sizeof b);
    ::close(fd);
    // A failed read gives n = 0, so no signature matches and kOther results; only a read of
    // exactly 0 bytes means empty.
    const std::size_t n = got > 0 ? std::size_t(got) : 0;
    if (got == 0) return kEmpty;
    if (at(b, n, 4, "ftyp", 4) || at(b, n, 4, "moov", 4) || at(b, n, 4, "mdat", 4)) return kMp4;
    if (at(b, n, 0, "\x1a\x45\xdf\xa3", 4)) return kMatroska;
    // RIFF is also how an AVI file begins, so the form type at bytes 8 to 11 has to decide.
    if (at(b, n, 0, "RIFF", 4) && at(b, n, 8, "WAVE", 4)) return kWave;
    if (at(b, n, 0, "\xff\xd8\xff", 3)) return kJpeg;
    if (at(b, n, 0, "\x89PNG\r\n\x1a\n", 8)) return kPng;
    return kOther;
}

}  // namespace quorvel::cli
