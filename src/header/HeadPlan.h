#pragma once
// The repair of a recording whose header is lost, worked out before a byte is
// written: find its data chunks, build a header (from a reference recording
// or from the data) and lay it out in the room in front of the first chunk.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/Stream.h"
#include "base/Status.h"
#include "header/HeaderFromData.h"
#include "header/HeaderLayout.h"

namespace quorvel::header {

struct HeaderSource {
    std::string referencePath;  // empty: from the data alone
    DataOptions data;
};

enum class HeadPlanOutcome {
    NotLost,      // no chain of data chunks: not a recording with a lost header
    CannotBuild,  // the reference does not fit, or the data does not say enough
    NoRoom,       // a header does not fit in front of the first chunk
    Ready,
};

struct HeadPlan {
    HeadPlanOutcome outcome = HeadPlanOutcome::NotLost;
    DataSurvey survey;
    BuiltHeader built;
    Status status;                   // CannotBuild, NoRoom: a failure, why, for the user
    std::vector<std::uint8_t> head;  // Ready: the new bytes of [0, survey.firstChunkPos)
    std::uint64_t needed = 0;        // NoRoom: the bytes a head needs
};

// How far the survey walks: all chunks (check shows them), or as far as the
// header needs (a repair, whose own scan then counts them all).
enum class SurveyDepth { AllChunks, ForRepair };
inline constexpr std::uint64_t kRepairSurveyChunks = 8192;

[[nodiscard]] HeadPlan planHead(storage::Stream& file, const HeaderSource& source,
                                SurveyDepth depth = SurveyDepth::AllChunks);

// Writes a new file at outputPath (which must not exist): `head`, then the
// file's bytes from `from` to its end. Written through the storage's file
// calls, synced, and named with its folder synced only when whole; on a
// failure no file is left at outputPath.
[[nodiscard]] Status writeHeadAndTail(storage::Stream& file, const std::vector<std::uint8_t>& head, std::uint64_t from,
                                      const std::string& outputPath);

// Writes a new file at outputPath (which must not exist): a head laid out
// for it, then the file's bytes from its first data chunk to its end. The
// index is then rebuilt by the repair of the new file.
[[nodiscard]] Status writeWithNewHead(storage::Stream& file, const HeadPlan& plan, const std::string& outputPath);

}  // namespace quorvel::header
