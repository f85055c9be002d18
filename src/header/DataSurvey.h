#pragma once
// What a file whose header is lost still holds: where its chain of data
// chunks begins, and per stream number the chunks, their bytes and what the
// first bytes of the stream's chunks look like.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "storage/Stream.h"
#include "header/probe/CodecProbe.h"

namespace quorvel::header {

enum class ChunkKind { Compressed, Uncompressed, Audio };  // "dc", "db", "wb"

struct StreamSurvey {
    std::size_t number = 0;
    ChunkKind kind = ChunkKind::Compressed;
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint32_t largest = 0;
    std::uint32_t firstSize = 0;   // the first non-empty chunk's size
    bool sameSize = true;          // every non-empty chunk has firstSize bytes
    std::uint64_t sizeGcd = 0;     // of the non-empty chunks' sizes
    VideoProbe video;              // the first chunk that told the codec (its size, when one did)
    std::vector<std::uint64_t> vopTicks;  // MPEG-4: the display times of the first VOPs behind a VOL, in decoding order
    AudioProbe audio;              // the frame header the first audio chunks agree on
    std::uint32_t audioProbed = 0; // audio chunks probed so far

    [[nodiscard]] bool isVideo() const noexcept { return kind != ChunkKind::Audio; }
};

struct DataSurvey {
    bool found = false;                       // a chain of data chunks
    std::uint64_t fileSize = 0;
    std::uint64_t firstChunkPos = 0;          // the chain's first data chunk
    std::optional<std::uint64_t> moviListPos; // a "LIST" "movi" header right in front of it
    std::uint64_t invalidBytes = 0;           // between chains, searched past
    std::uint64_t chainEnd = 0;               // where the walk ended (an old idx1, the end, or its limit)
    bool complete = true;                     // the walk reached the end: the counts are the file's
    std::vector<StreamSurvey> streams;        // by stream number, those with chunks

    [[nodiscard]] const StreamSurvey* stream(std::size_t number) const noexcept {
        for (const StreamSurvey& s : streams) {
            if (s.number == number) return &s;
        }
        return nullptr;
    }
    [[nodiscard]] std::uint64_t videoChunks() const noexcept {
        std::uint64_t n = 0;
        for (const StreamSurvey& s : streams) n += s.isVideo() ? s.chunks : 0;
        return n;
    }
};

// Searches the file from offset 0 (up to searchLimit bytes in) for the first
// position that begins a chain of data chunks the scan would accept ("##dc",
// "##db", "##wb", with "JUNK", "LIST", index chunks between them), then walks
// the chains to the end of the file or an "idx1", searching past invalid data.
// With a chunk limit the walk ends behind that many data chunks (the repair's
// own scan counts them all): the codec and the streams are told by then.
[[nodiscard]] DataSurvey surveyDataChunks(storage::Stream& file, std::uint64_t chunkLimit = 0,
                                          std::uint64_t searchLimit = 64u << 20);

}  // namespace quorvel::header
