#pragma once
// Byte fixtures built in code: small helpers that lay out chunks the way an
// AVI file holds them, so each test shows the bytes that matter to it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian 32-bit value.
[[nodiscard]] Bytes le32(std::uint32_t v);
// The 4 characters of an id (shorter literals are padded with zero bytes).
[[nodiscard]] Bytes fourcc(std::string_view id);
[[nodiscard]] Bytes cat(std::initializer_list<Bytes> parts);
void append(Bytes& to, const Bytes& more);
[[nodiscard]] Bytes filled(std::size_t n, std::uint8_t value);

// id, size, data; pad byte added when `pad` and the size is odd.
[[nodiscard]] Bytes chunk(std::string_view id, const Bytes& data, bool pad = true);
// "LIST", size, list type, children.
[[nodiscard]] Bytes list(std::string_view type, const Bytes& children);

struct StreamHeaderFields {
    std::string fccType = "vids";
    std::string fccHandler = "MJPG";
    std::uint32_t dwScale = 1;
    std::uint32_t dwRate = 25;
    std::uint32_t dwLength = 0;
    std::uint32_t dwSampleSize = 0;
};

// The 56 bytes of an AVIStreamHeader.
[[nodiscard]] Bytes streamHeader(const StreamHeaderFields& f);
// LIST strl with strh (56 bytes) and a small strf.
[[nodiscard]] Bytes strl(const StreamHeaderFields& f, const Bytes& strf = Bytes(40, 0));
// The 56 bytes of a MainAVIHeader with the given total frames and flags.
[[nodiscard]] Bytes mainHeader(std::uint32_t totalFrames, std::uint32_t flags = 0);

struct AviParts {
    std::vector<StreamHeaderFields> streams{StreamHeaderFields{}};
    Bytes moviChunks{};           // the chunks behind the list type "movi"
    std::uint32_t totalFrames = 0;
    bool moviSizeFromContent = true;  // else moviSize below
    std::uint32_t moviSize = 0;
    Bytes tail{};                 // behind the movi list (for example an idx1 chunk)
};

// RIFF AVI: hdrl (avih + one strl per stream), movi, tail. The RIFF size is right.
[[nodiscard]] Bytes buildAvi(const AviParts& parts);

// Offsets inside a file built by buildAvi.
struct AviOffsets {
    std::uint32_t moviSizeOffset;
    std::uint32_t moviStart;
};
[[nodiscard]] AviOffsets offsetsOf(const AviParts& parts);

[[nodiscard]] std::uint32_t readLE32At(const Bytes& b, std::size_t pos);

// The entries of an idx1 chunk found at file offset pos.
struct IndexEntry {
    std::string ckid;
    std::uint32_t flags;
    std::uint32_t offset;
    std::uint32_t length;
    bool operator==(const IndexEntry&) const = default;
};
[[nodiscard]] std::vector<IndexEntry> readIndexAt(const Bytes& b, std::size_t pos);

[[nodiscard]] Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

}  // namespace quorvel::test
