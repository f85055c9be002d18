#pragma once
// The scan of an OpenDML file: every segment behind the first (RIFF "AVIX"
// with its LIST "movi"), 64-bit positions, index chunks stepped over by their
// sizes. Data chunks, keyframe rules and the resynchronisation follow the
// movi scan; a destroyed segment header costs only itself.

#include <cstdint>
#include <optional>

#include "rebuild/state/RebuildState.h"
#include "rebuild/state/WindowOperations.h"

namespace quorvel::rebuild {

// Positions of an OpenDML file reach far beyond 2^32.
inline constexpr std::uint64_t kOdmlPositionLimit = std::uint64_t(1) << 62;

// Starts the scan behind the first movi list's type (moviStart is set),
// with fresh counts; the temporary index's entries begin at offset 8.
// `segmentHeader`: where a look behind a classic scan found the segment
// header that makes the file OpenDML (else the one the first RIFF's size
// leads to, if any).
void beginSegmentScan(RebuildState& state, std::optional<std::uint64_t> segmentHeader = std::nullopt);

void segmentScanCycle(RebuildState& state, WindowOperations& window);

[[nodiscard]] inline bool segmentScanIsOver(const RebuildState& state) noexcept { return state.odml.over; }

// The gauge: the part of the file scanned, 0..100.
[[nodiscard]] std::int32_t segmentScanProgress(const RebuildState& state) noexcept;

// True when the 24 bytes at pos are a segment header: "RIFF", size, "AVIX",
// "LIST", size, "movi".
[[nodiscard]] bool isSegmentHeader(const std::uint8_t* bytes) noexcept;

// The same for the 24 bytes of `file` at pos (false where the file ends first).
[[nodiscard]] bool isSegmentHeaderAt(storage::Stream& file, std::uint64_t pos);

}  // namespace quorvel::rebuild
