// The floor of an index rebuild: the least work a repair of a file without its
// index can do. It walks the chunk headers behind the first "movi" to the end
// of the file with 64-bit positions, through every OpenDML segment (the RIFF
// and LIST headers of each are 12 bytes to step into; idx1, ix## and JUNK
// chunks are stepped over by their size), touches per data chunk its header,
// its first data byte and the byte in front of the next offset, and writes the
// entries to INDEX_OUT in one write: idx1 entries for the chunks of the first
// segment and standard index entries (offset from the segment's "movi", size)
// for every chunk. Its reads show the least each way of reading costs:
//   (default)  a memory map of the whole file, the kernel reading around each
//              fault as it does for a map without hints;
//   --pread    two positioned reads per chunk;
//   --follow   the repair's own storage (FileBackend), its reads following the
//              distance to the next byte needed.
//
//   quorvel-floor [--pread | --follow] FILE INDEX_OUT

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "storage/FileBackend.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool isDataId(const std::uint8_t* id) {
    if (!isDigit(id[0]) || !isDigit(id[1])) return false;
    return (id[2] == 'd' && (id[3] == 'b' || id[3] == 'c')) || (id[2] == 'w' && id[3] == 'b');
}

enum class Reads { map, pread, follow };

// Reads through a memory map, with pread or through the repair's storage; all
// report bytes past the end as missing.
class Source {
public:
    Source(int fd, std::uint64_t size, Reads reads)
        : fd_(fd), size_(size), pread_(reads == Reads::pread) {
        if (reads == Reads::follow) {
            backend_ = std::make_unique<quorvel::storage::FileBackend>(::dup(fd));
        } else if (!pread_ && size_ > 0) {
            void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
            if (m != MAP_FAILED) map_ = static_cast<const std::uint8_t*>(m);
        }
    }
    [[nodiscard]] bool ok() const { return pread_ || backend_ || map_ != nullptr || size_ == 0; }
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Copies n bytes at pos; false when they are not all in the file.
    bool get(std::uint64_t pos, std::uint8_t* dst, std::size_t n) {
        if (pos + n > size_) return false;
        if (backend_) return backend_->readAt(pos, dst, n) == n;
        if (pread_) return ::pread(fd_, dst, n, off_t(pos)) == ssize_t(n);
        std::memcpy(dst, map_ + pos, n);
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
    bool pread_;
    const std::uint8_t* map_ = nullptr;
    std::unique_ptr<quorvel::storage::FileBackend> backend_;
};

}  // namespace

int main(int argc, char** argv) {
    Reads reads = Reads::map;
    int arg = 1;
    if (argc > 1 && std::string(argv[1]) == "--pread") {
        reads = Reads::pread;
        ++arg;
    } else if (argc > 1 && std::string(argv[1]) == "--follow") {
        reads = Reads::follow;
        ++arg;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--pread | --follow] FILE INDEX_OUT\n", argv[0]);
        return 2;
    }
    const int fd = ::open(argv[arg], O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[arg]);
        return 1;
    }
    Source src(fd, std::uint64_t(st.st_size), reads);
    if (!src.ok()) {
        std::perror("mmap");
        return 1;
    }

    // The movi list among the top-level chunks.
    std::uint64_t moviStart = 0;
    std::uint8_t head[12];
    for (std::uint64_t p = 12; src.get(p, head, 12);) {
        const std::uint32_t size = le32(head + 4);
        if (std::memcmp(head, "LIST", 4) == 0 && std::memcmp(head + 8, "movi", 4) == 0) {
            moviStart = p + 8;
            break;
        }
        p += 8 + std::uint64_t(size) + (size & 1);
    }
    if (moviStart == 0) {
        std::fprintf(stderr, "%s: no movi list\n", argv[arg]);
        return 1;
    }

    std::vector<std::uint8_t> index{'i', 'd', 'x', '1', 0, 0, 0, 0};
    std::vector<std::uint8_t> stdIndex;
    std::uint32_t entries = 0;
    std::uint64_t chunks = 0;
    std::uint32_t sink = 0;
    std::uint64_t segmentMovi = moviStart;  // of the "movi" fourcc of the segment being walked
    bool firstSegment = true;
    std::uint64_t pos = moviStart + 4;
    std::uint8_t h[12];
    for (;;) {
        if (!src.get(pos, h, 8)) break;
        const std::uint32_t size = le32(h + 4);
        if (std::memcmp(h, "RIFF", 4) == 0) {
            firstSegment = false;
            pos += 12;
        } else if (std::memcmp(h, "LIST", 4) == 0) {
            if (src.get(pos + 8, h + 8, 4) && std::memcmp(h + 8, "movi", 4) == 0) segmentMovi = pos + 8;
            pos += 12;
        } else if (std::memcmp(h, "JUNK", 4) == 0 || std::memcmp(h, "idx1", 4) == 0 ||
                   (h[0] == 'i' && h[1] == 'x')) {
            pos += 8 + std::uint64_t(size) + (size & 1);
        } else if (isDataId(h)) {
            (void)src.get(pos + 8, h + 8, 1);
            const std::uint64_t next = pos + 8 + std::uint64_t(size) + (size & 1);
            std::uint8_t last;
            if (!src.get(next - 1, &last, 1)) break;
            sink += last;
            const bool key = (h[8] & 0x40) == 0;
            if (firstSegment) {
                index.insert(index.end(), h, h + 4);
                putLe32(index, key ? 0x10 : 0);
                putLe32(index, std::uint32_t(pos - moviStart));
                putLe32(index, size);
                ++entries;
            }
            putLe32(stdIndex, std::uint32_t(pos + 8 - segmentMovi));
            putLe32(stdIndex, key ? size : size | 0x80000000u);
            ++chunks;
            pos = next;
        } else {
            break;  // invalid data: the floor does not resynchronise
        }
    }
    const std::uint32_t bytes = entries * 16;
    std::memcpy(index.data() + 4, &bytes, 4);
    index.insert(index.end(), stdIndex.begin(), stdIndex.end());

    const int out = ::open(argv[arg + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::write(out, index.data(), index.size()) != ssize_t(index.size()) || ::close(out) != 0) {
        std::perror(argv[arg + 1]);
        return 1;
    }
    std::printf("%llu chunks, %u in the first segment (%u)\n", static_cast<unsigned long long>(chunks), entries,
                sink & 1);
    return 0;
}
