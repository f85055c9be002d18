// Writes an AVI file whose movi list holds N tiny chunks (video and audio
// alternating, 2 data bytes each) and no index: the memory benchmark's input.
// With --invalid, 4 bytes of invalid data stand in front of each chunk, so a
// repair adds one "Found invalid data at…" log line per chunk.
//
//   quorvel-many-chunks [--invalid] N OUT.avi

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void id(std::vector<std::uint8_t>& out, const char* s) { out.insert(out.end(), s, s + 4); }

void strl(std::vector<std::uint8_t>& out, const char* type, std::uint32_t rate) {
    id(out, "LIST");
    le32(out, 4 + 8 + 56 + 8 + 40);
    id(out, "strl");
    id(out, "strh");
    le32(out, 56);
    id(out, type);
    out.insert(out.end(), 16, 0);
    le32(out, 1);     // dwScale
    le32(out, rate);  // dwRate
    out.insert(out.end(), 28, 0);
    id(out, "strf");
    le32(out, 40);
    out.insert(out.end(), 40, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool invalid = argc == 4 && std::strcmp(argv[1], "--invalid") == 0;
    if (argc != 3 && !invalid) {
        std::fprintf(stderr, "usage: %s [--invalid] N OUT.avi\n", argv[0]);
        return 2;
    }
    argv += invalid ? 1 : 0;
    const std::uint32_t n = std::uint32_t(std::strtoul(argv[1], nullptr, 10));
    // No 'w' or 'd' in the invalid bytes: the search past them lands on the chunk's id.
    const std::uint8_t garbage[4] = {'z', 'z', 'z', 'z'};
    const std::uint32_t stretch = invalid ? 4 + 10 : 10;
    std::vector<std::uint8_t> hdrl;
    id(hdrl, "avih");
    le32(hdrl, 56);
    hdrl.insert(hdrl.end(), 56, 0);
    strl(hdrl, "vids", 25);
    strl(hdrl, "auds", 8000);

    const std::uint64_t moviBytes = 4 + std::uint64_t(n) * stretch;
    std::vector<std::uint8_t> head;
    id(head, "RIFF");
    le32(head, std::uint32_t(4 + 12 + hdrl.size() + 8 + moviBytes));
    id(head, "AVI ");
    id(head, "LIST");
    le32(head, std::uint32_t(4 + hdrl.size()));
    id(head, "hdrl");
    head.insert(head.end(), hdrl.begin(), hdrl.end());
    id(head, "LIST");
    le32(head, std::uint32_t(moviBytes));
    id(head, "movi");

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fwrite(head.data(), 1, head.size(), out);
    const std::uint8_t video[10] = {'0', '0', 'd', 'c', 2, 0, 0, 0, 0, 1};
    const std::uint8_t audio[10] = {'0', '1', 'w', 'b', 2, 0, 0, 0, 0, 1};
    for (std::uint32_t i = 0; i < n; ++i) {
        if (invalid) std::fwrite(garbage, 1, sizeof garbage, out);
        std::fwrite(i % 2 ? audio : video, 1, 10, out);
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
