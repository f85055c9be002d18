/*
 * Walks an OpenDML file on disk twice and gathers what its indexes claim: first the RIFF segments
 * by their sizes, taking idx1 from the first one, then the header list with each stream's super
 * index. The standard indexes those point at fill the chunk list, which is sorted by position and
 * cut at the second RIFF to judge idx1. Positions in the result are absolute file offsets, so a
 * test can compare them with the builder's layout through chunksOf.
 */
#include "support/OdmlCheck.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace quorvel::test {

namespace {

std::string idOf(const Bytes& b, std::size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }

std::uint64_t le64At(const Bytes& b, std::size_t at) {
    return std::uint64_t(readLE32At(b, at)) | std::uint64_t(readLE32At(b, at + 4)) << 32;
}

}  // namespace

std::vector<IndexedChunk> chunksOf(const OdmlFileLayout& layout) {
    std::vector<IndexedChunk> out;
    for (const OdmlChunk& c : layout.chunks) out.push_back({c.stream, c.pos, c.size, c.key});
    return out;
}

OdmlView viewOdml(const std::string& path) {
    OdmlView v;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) throw std::runtime_error("cannot open " + path);
        std::fseek(f, 0, SEEK_END);
        v.fileSize = std::uint64_t(ftello(f));
        std::fclose(f);
    }
    // Segments by their sizes.
    v.moviInsideEachRiff = true;
    std::uint64_t firstMovi = 0;
    // Trailing bytes that are no RIFF header end the walk with segmentsTile still false.
    for (std::uint64_t p = 0; p + 12 <= v.fileSize;) {
        const Bytes h = readFileAt(path, p, 12);
        if (idOf(h, 0) != "RIFF") break;
        v.riffPos.push_back(p);
        const std::uint64_t end = p + 8 + readLE32At(h, 4);
        // The movi list inside: walk the RIFF's chunks.
        bool sawMovi = false;
        for (std::uint64_t q = p + 12; q + 12 <= end && q + 12 <= v.fileSize;) {
            const Bytes c = readFileAt(path, q, 12);
            const std::uint32_t size = readLE32At(c, 4);
            if (idOf(c, 0) == "LIST" && idOf(c, 8) == "movi") {
                sawMovi = true;
                // The idx1 offsets count from the "movi" type, not from the list's id: a list at
                // 2048 gives the base 2056, and an offset of 4 then means a chunk at 2060.
                if (firstMovi == 0) firstMovi = q + 8;
                if (q + 8 + size > end) v.moviInsideEachRiff = false;
            }
            if (idOf(c, 0) == "idx1" && v.riffPos.size() == 1) {
                v.idx1Entries = size / 16;
                const Bytes e = readFileAt(path, q + 8, size);
                std::vector<IndexedChunk> idx1;
                for (std::size_t i = 0; i + 16 <= e.size(); i += 16) {
                    // The stream number is the two digits of the chunk id, so "01wb" is stream 1;
                    // flag 0x10 marks a keyframe.
                    idx1.push_back({(e[i] - '0') * 10 + (e[i + 1] - '0'), firstMovi + readLE32At(e, i + 8),
                                    readLE32At(e, i + 12), (readLE32At(e, i + 4) & 0x10) != 0});
                }
                v.chunks = idx1;  // compared below, once the standard indexes are read
            }
            // Odd sizes are padded to even: 9 bytes of data advance the walk by 18.
            q += 8 + size + (size & 1);
        }
        if (!sawMovi) v.moviInsideEachRiff = false;
        p = end;
        if (p == v.fileSize) v.segmentsTile = true;
    }
    const std::vector<IndexedChunk> idx1 = v.chunks;
    v.chunks.clear();

    // Header list.
    const Bytes hdrlHead = readFileAt(path, 12, 12);
    const std::uint32_t hdrlSize = readLE32At(hdrlHead, 4);
    const Bytes hdrl = readFileAt(path, 12, 8 + hdrlSize);
    // The copy begins at file byte 12 with the LIST header, so avih's id is at 12 and its data at
    // 20; that puts the flags at 32 and the frame total at 36.
    v.avihFlags = readLE32At(hdrl, 12 + 8 + 12);
    v.avihTotalFrames = readLE32At(hdrl, 12 + 8 + 16);
    int stream = 0;
    for (std::size_t p = 12; p + 12 <= hdrl.size();) {
        const std::uint32_t size = readLE32At(hdrl, p + 4);
        if (idOf(hdrl, p) == "LIST" && idOf(hdrl, p + 8) == "strl") {
            std::uint32_t length = 0;
            std::uint32_t inUse = 0;
            for (std::size_t q = p + 12; q + 8 <= p + 8 + size;) {
                const std::uint32_t s = readLE32At(hdrl, q + 4);
                if (idOf(hdrl, q) == "strh") {
                    length = readLE32At(hdrl, q + 8 + 32);
                    v.strhPos.push_back(12 + q + 8);
                }
                if (idOf(hdrl, q) == "indx") {
                    v.indxPos.push_back(12 + q);
                    const std::uint32_t n = readLE32At(hdrl, q + 8 + 4);
                    inUse = n;
                    for (std::uint32_t e = 0; e < n; ++e) {
                        // A super index has 24 bytes of fields behind its 8 byte chunk header,
                        // then 16 byte entries, so entry 2 starts at q + 64.
                        const std::uint64_t ixPos = le64At(hdrl, q + 32 + 16 * e);
                        for (const StdIndexEntry& c : readStdIndex(path, ixPos)) {
                            v.chunks.push_back({stream, c.chunkPos, c.size, c.key});
                        }
                    }
                }
                q += 8 + s + (s & 1);
            }
            v.dwLength.push_back(length);
            // A stream without an indx adds 0 here, which keeps both vectors in step with the
            // stream numbers.
            v.superEntries.push_back(inUse);
            ++stream;
        }
        if (idOf(hdrl, p) == "LIST" && idOf(hdrl, p + 8) == "odml" && idOf(hdrl, p + 12) == "dmlh") {
            v.dmlhTotalFrames = readLE32At(hdrl, p + 20);
            v.odmlPos = 12 + p;
        }
        p += 8 + size + (size & 1);
    }
    std::sort(v.chunks.begin(), v.chunks.end());
    // idx1: exactly the chunks of the first segment.
    std::vector<IndexedChunk> firstSegment;
    const std::uint64_t secondRiff = v.riffPos.size() > 1 ? v.riffPos[1] : v.fileSize;
    for (const IndexedChunk& c : v.chunks) {
        if (c.pos < secondRiff) firstSegment.push_back(c);
    }
    // The comparison is strict about order too: idx1 has to list its chunks by rising position,
    // with the same sizes and key flags as the standard indexes.
    v.idx1Matches = idx1 == firstSegment;
    return v;
}

}  // namespace quorvel::test
