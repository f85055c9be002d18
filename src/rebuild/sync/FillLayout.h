#pragma once
// The chunks that stand in for the ones a run of destroyed bytes held, laid
// out in those bytes: an empty video chunk for each lost frame (a dropped
// frame, which players hold), silence of the lost length for each lost audio
// chunk, and a JUNK chunk over what is left, so that a reader walking movi
// meets them in order and a second scan finds nothing invalid there.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "avi/AviLayout.h"
#include "rebuild/state/KeepSyncRecord.h"
#include "rebuild/streams/StreamCatalog.h"
#include "rebuild/sync/GapContents.h"
#include "rebuild/sync/SilentAudio.h"
#include "rebuild/sync/SyncStreams.h"

namespace quorvel::rebuild {

struct FillContext {
    std::uint32_t moviStart = 0;
    const std::vector<SyncStream>* streams = nullptr;
    const StreamCatalog* catalog = nullptr;
    // Per stream number: the start of one of its MPEG audio or AC-3 frames.
    std::array<std::optional<FrameStart>, kMaxStreams> frameHeaders{};
};

// An entry the new index gets for a chunk of the stretch.
struct FillEntry {
    avi::ChunkId id;
    std::uint32_t flags = 0;
    std::uint64_t pos = 0;  // file offset of its id
    std::uint32_t size = 0;
};

// The report line of `stream`, added to `report` when it has none yet.
[[nodiscard]] SyncStreamFill& streamFill(SyncStretch& report, std::size_t stream);

// Lays the fills of `destroyed` out in its bytes: the bytes to write go to
// `writes`, the entries of the fills in file order to `entries`, what was lost
// and filled to `report`. Fills that do not fit stay out, counted unfilled.
void layFills(const GapPiece::Destroyed& destroyed, const FillContext& context, std::vector<SyncWrite>& writes,
              std::vector<FillEntry>& entries, SyncStretch& report);

}  // namespace quorvel::rebuild
