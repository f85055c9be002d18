/*
 * Builds small AVI files in memory from the inside out: numbers and four-character codes are
 * joined into chunks, chunks into lists, and buildAvi wraps the lists in the RIFF form. The
 * builders share no state and return new byte vectors, so a test can alter any piece before it is
 * wrapped. The readers go the other way and throw when the bytes or the file are not there, which
 * ends a test at once.
 */
#include "support/AviBuilder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorvel::test {

// Low byte first, whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
Bytes le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// A shorter id is filled up with zero bytes and a longer one is cut to four, so the result never
// shifts the fields behind it.
Bytes fourcc(std::string_view id) {
    Bytes b(4, 0);
    for (std::size_t i = 0; i < id.size() && i < 4; ++i) b[i] = std::uint8_t(id[i]);
    return b;
}

// `more` must be another vector than `to`, as insert may not read from the vector it grows.
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
}

Bytes filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

Bytes chunk(std::string_view id, const Bytes& data, bool pad) {
    // The size field counts neither the 8-byte header nor the pad byte: 3 bytes of data give size
    // 3 and 12 bytes in all.
    Bytes out = cat({fourcc(id), le32(std::uint32_t(data.size())), data});
    if (pad && data.size() % 2 == 1) out.push_back(0);
    return out;
}

// The size includes the four bytes of the type, so an empty list has size 4 and takes 12 bytes.
Bytes list(std::string_view type, const Bytes& children) {
    return cat({fourcc("LIST"), le32(std::uint32_t(4 + children.size())), fourcc(type), children});
}

Bytes streamHeader(const StreamHeaderFields& f) {
    return cat({fourcc(f.fccType), fourcc(f.fccHandler),
                le32(0),              // dwFlags
                le32(0),              // wPriority, wLanguage
                le32(0),              // dwInitialFrames
                le32(f.dwScale), le32(f.dwRate),
                le32(0),              // dwStart
                le32(f.dwLength),
                le32(0x10000),        // dwSuggestedBufferSize
                le32(0xFFFFFFFF),     // dwQuality
                le32(f.dwSampleSize),
                le32(0), le32(0)});   // rcFrame
}

Bytes strl(const StreamHeaderFields& f, const Bytes& strf) {
    return list("strl", cat({chunk("strh", streamHeader(f)), chunk("strf", strf)}));
}

// The total frames are the fifth field, 16 bytes into the data; tests that change them by offset
// depend on this order.
Bytes mainHeader(std::uint32_t totalFrames, std::uint32_t flags) {
    return cat({le32(40000),  // dwMicroSecPerFrame
                le32(0),      // dwMaxBytesPerSec
                le32(0),      // dwPaddingGranularity
                le32(flags), le32(totalFrames),
                le32(0),      // dwInitialFrames
                le32(1),      // dwStreams
                le32(0),      // dwSuggestedBufferSize
                le32(320), le32(240), le32(0), le32(0), le32(0), le32(0)});
}

namespace {

Bytes headerList(const AviParts& parts) {
    Bytes streams;
    for (const auto& s : parts.streams) append(streams, strl(s));
    return list("hdrl", cat({chunk("avih", mainHeader(parts.totalFrames)), streams}));
}

}  // namespace

Bytes buildAvi(const AviParts& parts) {
    Bytes movi = list("movi", parts.moviChunks);
    // Overwrites only the size field behind "LIST", so the list can claim more or less than it
    // holds. The RIFF size below still counts the real bytes.
    if (!parts.moviSizeFromContent) {
        const Bytes size = le32(parts.moviSize);
        std::copy(size.begin(), size.end(), movi.begin() + 4);
    }
    Bytes form = cat({fourcc("AVI "), headerList(parts), movi, parts.tail});
    return cat({fourcc("RIFF"), le32(std::uint32_t(form.size())), form});
}

// Must follow the layout of buildAvi: 12 bytes of RIFF header, then the header list, then the
// `movi` list. Its size field lies 4 bytes in and its type 8.
AviOffsets offsetsOf(const AviParts& parts) {
    const auto hdrl = std::uint32_t(headerList(parts).size());
    const std::uint32_t moviListAt = 12 + hdrl;
    return {moviListAt + 4, moviListAt + 8};
}

std::uint32_t readLE32At(const Bytes& b, std::size_t pos) {
    if (pos + 4 > b.size()) throw std::out_of_range("readLE32At");
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
    // fit after shifting by 24.
    return std::uint32_t(b[pos]) | std::uint32_t(b[pos + 1]) << 8 | std::uint32_t(b[pos + 2]) << 16 |
           std::uint32_t(b[pos + 3]) << 24;
}

std::vector<IndexEntry> readIndexAt(const Bytes& b, std::size_t pos) {
    if (pos + 8 > b.size() || std::string(b.begin() + long(pos), b.begin() + long(pos) + 4) != "idx1") {
        throw std::runtime_error("no idx1 chunk at " + std::to_string(pos));
    }
    const std::uint32_t size = readLE32At(b, pos + 4);
    std::vector<IndexEntry> out;
    // Stops at the declared size or the end of the bytes, whichever comes first, and drops an
    // incomplete entry: a size of 40 gives two entries.
    for (std::size_t p = pos + 8; p + 16 <= pos + 8 + size && p + 16 <= b.size(); p += 16) {
        out.push_back({std::string(b.begin() + long(p), b.begin() + long(p) + 4), readLE32At(b, p + 4),
                       readLE32At(b, p + 8), readLE32At(b, p + 12)});
    }
    return out;
}

Bytes readFile(const std::string& path) {
    // Opened at its end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path);
    // One read of the whole file: a byte at a time is slow under the sanitizers.
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("cannot read " + path);
    Bytes bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    // An existing file is emptied and keeps its inode, so no old tail remains behind shorter
    // content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace quorvel::test
