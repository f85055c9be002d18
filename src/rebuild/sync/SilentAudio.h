#pragma once
// Audio that plays silence for as long as a lost chunk did: zero samples for
// PCM, MPEG audio frames with nothing coded in them behind the header of the
// stream's own frames, silent AC-3 frames in the format of the stream's own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rebuild/sync/SyncStreams.h"

namespace quorvel::rebuild {

struct SilentData {
    std::vector<std::uint8_t> bytes;
    std::string kind;  // "PCM zero bytes", "silent MPEG audio frames", "silent AC-3 frames", "zero bytes"
};

// The length of the MPEG audio frame that `header` begins (4 bytes), or
// nullopt when it is no frame header.
[[nodiscard]] std::optional<std::uint32_t> mpegFrameLength(const std::uint8_t header[4]) noexcept;

// The first bytes of one of a stream's frames: an MPEG audio frame header, an
// AC-3 frame's sync and bit stream information. Zeros behind a short chunk.
using FrameStart = std::array<std::uint8_t, 16>;

// `size` bytes of silence in the stream's format. An MPEG or AC-3 stream
// needs the start of one of its frames (`frameStart`); without it, or for a
// format without silent frames here, the bytes are zeros.
[[nodiscard]] SilentData silentAudio(const SyncStream& stream, std::uint32_t size,
                                     const std::optional<FrameStart>& frameStart);

}  // namespace quorvel::rebuild
