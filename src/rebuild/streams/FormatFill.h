#pragma once
// A killed writer's placeholders in a stream header or its format, filled
// with what the stream's data says: a video rate of 0 (from the H.264 SPS or
// the MPEG-4 VOL, else the main header's frame time), an audio scale/rate of
// 1/0 (from the MPEG audio or AC-3 frame header, PCM from its format), an
// nAvgBytesPerSec or nBlockAlign of 0, a frame size of 0 (from the JPEG,
// SPS or VOL). A field with a real value is never touched.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "avi/AviLayout.h"
#include "storage/Stream.h"
#include "rebuild/streams/StreamCatalog.h"

namespace quorvel::rebuild {

// One field and the value it gets.
struct FieldFill {
    const char* field = "";   // "dwRate", "nAvgBytesPerSec", ...
    std::uint64_t pos = 0;    // file offset
    std::uint32_t width = 4;  // 2 or 4 bytes
    std::uint32_t value = 0;
};

// The strf data of the strl list whose stream header block lies at
// streamHeaderPos: its file offset and size, when the list holds it whole.
struct FormatPlace {
    std::uint64_t pos = 0;
    std::uint32_t size = 0;
};
[[nodiscard]] std::optional<FormatPlace> findFormat(storage::Stream& file, std::uint32_t streamHeaderPos);

// The fills of one video or audio stream; `tally` is what the scan found of it.
[[nodiscard]] std::vector<FieldFill> placeholderFills(storage::Stream& file, const avi::StreamHeaderBlock& block,
                                                      std::uint32_t streamHeaderPos, const StreamTally& tally);

// Sets the fills that lie in the stream header of the block read at
// streamHeaderPos; returns the others (those of the format).
[[nodiscard]] std::vector<FieldFill> applyToBlock(const std::vector<FieldFill>& fills, avi::StreamHeaderBlock& block,
                                                  std::uint32_t streamHeaderPos);

// Writes every fill; false when a write failed.
[[nodiscard]] bool writeFills(storage::Stream& file, const std::vector<FieldFill>& fills);

// A field a repair fills, as it is before and after: for the check.
struct FilledField {
    std::string field;  // "stream 1 dwRate"
    std::size_t stream = 0;
    std::uint32_t before = 0;
    std::uint32_t after = 0;
};

// The fillable fields of every stream header and format that differ between
// the file before and after a commit, in walk order.
[[nodiscard]] std::vector<FilledField> filledFields(storage::Stream& before, storage::Stream& after);

}  // namespace quorvel::rebuild
