#pragma once
// Reads what an OpenDML file's readers use, by its own walk of the file (not
// the code under test): the RIFF segments, each stream's super index and the
// standard indexes it points at, and the header counts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/OdmlBuilder.h"

namespace quorvel::test {

struct IndexedChunk {
    int stream = 0;
    std::uint64_t pos = 0;  // of the chunk's id
    std::uint32_t size = 0;
    bool key = false;
    bool operator==(const IndexedChunk&) const = default;
    bool operator<(const IndexedChunk& o) const { return pos < o.pos; }
};

struct OdmlView {
    std::uint64_t fileSize = 0;
    std::vector<std::uint64_t> riffPos;  // the segments, followed by their sizes from 0
    bool segmentsTile = false;           // the last RIFF ends at the end of the file
    bool moviInsideEachRiff = false;
    std::vector<IndexedChunk> chunks;    // every entry of every standard index the super indexes point at, by position
    std::vector<std::uint32_t> dwLength;       // per stream
    std::vector<std::uint32_t> superEntries;   // per stream: entries in use
    std::uint32_t avihTotalFrames = 0;
    std::uint32_t avihFlags = 0;
    std::optional<std::uint32_t> dmlhTotalFrames;  // of a LIST odml
    std::vector<std::uint64_t> indxPos;  // per stream with one: the "indx" id
    std::vector<std::uint64_t> strhPos;  // per stream: the strh data
    std::optional<std::uint64_t> odmlPos;  // the LIST odml id
    std::uint32_t idx1Entries = 0;
    bool idx1Matches = false;  // idx1 lists exactly the chunks of the first segment
};

[[nodiscard]] OdmlView viewOdml(const std::string& path);

// The chunks of an OdmlFileLayout, as indexed chunks.
[[nodiscard]] std::vector<IndexedChunk> chunksOf(const OdmlFileLayout& layout);

}  // namespace quorvel::test
