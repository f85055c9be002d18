// The floor of an index rebuild: the least work a repair of a file without its
// index can do. It walks the chunk headers behind "movi", touches per data
// chunk its header, its first data byte and the byte in front of the next
// offset, and writes the idx1 entries to INDEX_OUT in one write. With --pread
// it makes two positioned reads per chunk instead of using a memory map.
//
//   quorvel-floor [--pread] FILE INDEX_OUT

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Reads through a memory map or with pread; both report bytes past the end as missing.
class Source {
public:
    Source(int fd, std::uint64_t size, bool usePread) : fd_(fd), size_(size), pread_(usePread) {
        if (!pread_ && size_ > 0) {
            void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
            if (m != MAP_FAILED) map_ = static_cast<const std::uint8_t*>(m);
        }
    }
    [[nodiscard]] bool ok() const { return pread_ || map_ != nullptr || size_ == 0; }
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Copies n bytes at pos; false when they are not all in the file.
    bool get(std::uint64_t pos, std::uint8_t* dst, std::size_t n) const {
        if (pos + n > size_) return false;
        if (pread_) return ::pread(fd_, dst, n, off_t(pos)) == ssize_t(n);
        std::memcpy(dst, map_ + pos, n);
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
    bool pread_;
    const std::uint8_t* map_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    bool usePread = false;
    int arg = 1;
    if (argc > 1 && std::string(argv[1]) == "--pread") {
        usePread = true;
        ++arg;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--pread] FILE INDEX_OUT\n", argv[0]);
        return 2;
    }
    const int fd = ::open(argv[arg], O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[arg]);
        return 1;
    }
    const Source src(fd, std::uint64_t(st.st_size), usePread);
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
    std::uint32_t entries = 0;
    std::uint32_t sink = 0;
    std::uint64_t off = 4;
    std::uint8_t h[9];
    for (;;) {
        const std::uint64_t pos = moviStart + off;
        if (!src.get(pos, h, 8)) break;
        const std::uint32_t size = le32(h + 4);
        if (std::memcmp(h, "LIST", 4) == 0) {
            off += 12;
        } else if (std::memcmp(h, "JUNK", 4) == 0) {
            off += 8 + std::uint64_t(size);
        } else if (isDataId(h)) {
            (void)src.get(pos + 8, h + 8, 1);
            const std::uint64_t sum = off + size;
            const std::uint64_t next = sum + (sum & 1) + 8;
            std::uint8_t last;
            if (!src.get(moviStart + next - 1, &last, 1)) break;
            sink += last;
            index.insert(index.end(), h, h + 4);
            putLe32(index, (h[8] & 0x40) == 0 ? 0x10 : 0);
            putLe32(index, std::uint32_t(off));
            putLe32(index, size);
            ++entries;
            off = next;
        } else {
            break;  // idx1, or invalid data: the floor does not resynchronise
        }
    }
    const std::uint32_t bytes = entries * 16;
    std::memcpy(index.data() + 4, &bytes, 4);

    const int out = ::open(argv[arg + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::write(out, index.data(), index.size()) != ssize_t(index.size()) || ::close(out) != 0) {
        std::perror(argv[arg + 1]);
        return 1;
    }
    std::printf("%u entries (%u)\n", entries, sink & 1);
    return 0;
}
