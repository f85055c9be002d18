#pragma once
// OpenDML (AVI 2.0) files built in code: a RIFF "AVI " segment and RIFF
// "AVIX" segments behind it, each with its movi list of tiny raw video frames
// (8x8, 24 bits) and PCM audio chunks, a standard index "ix##" per stream at
// the end of each movi, a super index "indx" per stream, "idx1" for the first
// segment and LIST "odml"/"dmlh". The files are what readers take; a JUNK gap
// of gigabytes inside a movi list is left as a hole in a sparse file, so the
// chunks behind it lie past 2^32 at no cost of disk.

#include <cstdint>
#include <string>
#include <vector>

#include "support/AviBuilder.h"

namespace quorvel::test {

struct OdmlParts {
    int segments = 3;
    int framesPerSegment = 12;  // video frames per segment
    bool audio = true;          // one PCM chunk (8 kHz, 16 bit, mono, 1/25 s) behind each frame
    std::uint32_t indxSlots = 16;  // entries each super index has room for (a writer fills what fits)
    bool indxSpace = true;         // false: the stream header lists have no room for a super index
    bool reserveIndxAsJunk = false;  // the super index space is a JUNK chunk (a killed writer's)
    bool odmlAsJunk = false;         // LIST odml is still the writer's JUNK placeholder
    bool odmlList = true;            // false: no odml list at all, nor a placeholder
    bool infoList = false;           // a LIST INFO (ISFT) between the header list and movi
    std::uint32_t junkBeforeMovi = 0;  // a JUNK chunk of this data size in front of movi (0: none)
    bool writeIdx1 = true;
    bool writeStdIndexes = true;
    bool indexesAtEnd = false;  // every standard index at the end of the last segment's movi
    // With indexesAtEnd: each standard index but a stream's last also lists
    // this many of the stream's chunks of the next segment (as mencoder cuts them).
    int stdIndexReach = 0;
    bool dmlhOfFirstSegment = false;  // dmlh counts the first segment's frames (as mencoder's does)
    std::uint64_t gapBytes = 0;  // a JUNK chunk of this data size inside a movi list
    int gapSegment = 0;          // in this segment and each behind it, behind half of its frames
};

struct OdmlChunk {
    int stream = 0;  // 0 video, 1 audio
    std::uint64_t pos = 0;  // of the chunk's id
    std::uint32_t size = 0;
    bool key = true;
    int segment = 0;
};

struct OdmlSegmentAt {
    std::uint64_t riffPos = 0;
    std::uint64_t moviListType = 0;  // position of "movi"
    std::uint64_t end = 0;           // behind the segment
    std::vector<std::uint64_t> stdIndexPos;  // per stream
};

struct OdmlFileLayout {
    std::uint64_t size = 0;
    std::vector<OdmlChunk> chunks;  // in file order
    std::vector<OdmlSegmentAt> segments;
    std::vector<std::uint64_t> indxPos;        // per stream: position of the "indx" (or JUNK) id
    std::vector<std::uint64_t> streamHeaderPos; // per stream: strh data
    std::uint64_t idx1Pos = 0;
    std::uint64_t dmlhPos = 0;  // of the "dmlh" data (0: no odml list)
    [[nodiscard]] int videoFrames() const;
    [[nodiscard]] int framesOfSegment(int segment) const;
};

// Builds the file at `path` (sparse where the gap is) and returns its layout.
OdmlFileLayout writeOdmlFile(const std::string& path, const OdmlParts& parts);

// The same file in memory; no gap allowed.
[[nodiscard]] Bytes buildOdml(const OdmlParts& parts, OdmlFileLayout* layout = nullptr);

// Writes bytes at an offset of an existing file / shortens or extends it.
void patchFile(const std::string& path, std::uint64_t pos, const Bytes& bytes);
void resizeFile(const std::string& path, std::uint64_t size);
[[nodiscard]] Bytes readFileAt(const std::string& path, std::uint64_t pos, std::size_t n);

// The entries of a standard index chunk at `pos`: absolute chunk id
// positions, sizes and keyframe flags, in the chunk's order.
struct StdIndexEntry {
    std::uint64_t chunkPos;
    std::uint32_t size;
    bool key;
    bool operator==(const StdIndexEntry&) const = default;
};
[[nodiscard]] std::vector<StdIndexEntry> readStdIndex(const std::string& path, std::uint64_t pos);

// The super index entries (offset, size, duration) of the indx chunk at `pos`.
struct SuperIndexEntry {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t duration;
};
[[nodiscard]] std::vector<SuperIndexEntry> readSuperIndex(const std::string& path, std::uint64_t pos);

}  // namespace quorvel::test
