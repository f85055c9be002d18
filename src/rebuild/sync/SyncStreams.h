#pragma once
// What keeping the streams in sync needs to know of each stream: its type,
// its timing and, for audio, the format its silence is written in.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/Stream.h"

namespace quorvel::rebuild {

enum class AudioFormat { None, Pcm, Mpeg, Ac3, Other };

struct SyncStream {
    bool video = false;
    bool audio = false;
    std::uint32_t dwScale = 0;
    std::uint32_t dwRate = 0;
    std::uint32_t dwSampleSize = 0;
    AudioFormat format = AudioFormat::None;
    std::uint16_t blockAlign = 0;     // WAVEFORMATEX nBlockAlign
    std::uint16_t bitsPerSample = 0;  // WAVEFORMATEX wBitsPerSample
};

// The streams in the order the header walk visits them (their numbers).
[[nodiscard]] std::vector<SyncStream> readSyncStreams(storage::Stream& aviFile);

// The seconds one chunk of `size` data bytes plays for: a video frame, or an
// audio chunk timed by its bytes (dwSampleSize set) or as one block.
[[nodiscard]] double chunkSeconds(const SyncStream& stream, std::uint32_t size) noexcept;

}  // namespace quorvel::rebuild
