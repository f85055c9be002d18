#pragma once
// How quorvel-cli prints a check, and the JSON pieces a check and a repair
// share.

#include <string>

#include "cli/JsonWriter.h"
#include "rebuild/check/RepairCheck.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoRestore.h"

namespace quorvel::cli {

// The check's lines, ending with the verdict line.
[[nodiscard]] std::string checkLines(const rebuild::CheckReport& report);
// "Verdict: healthy", "Verdict: needs repair", "Verdict: cannot be repaired: WHY", "Verdict: stopped".
[[nodiscard]] std::string verdictLine(const rebuild::CheckReport& report);
// The check as a JSON object; cause nullptr when it ran.
[[nodiscard]] JsonObject checkJson(const std::string& file, const rebuild::CheckReport& report,
                                   const std::string& error, const char* cause);
// The verdict's name in JSON: "healthy", "needs-repair", "cannot-repair", "stopped".
[[nodiscard]] const char* verdictName(rebuild::CheckVerdict verdict);
// The layout's name, in the report and in JSON: "classic", "OpenDML".
[[nodiscard]] const char* layoutName(rebuild::FileLayout layout);

[[nodiscard]] JsonValue streamsJson(const std::vector<std::string>& types,
                                    const std::vector<rebuild::RebuildReport::StreamChunks>& streams);
[[nodiscard]] JsonValue invalidJson(const rebuild::InvalidStretches& invalid);
[[nodiscard]] JsonValue regionsJson(const std::vector<storage::WrittenExtent>& regions);

// The outcome's name in JSON: "restored", "no-undo-file", "refused", "failed".
[[nodiscard]] const char* restoreOutcomeName(rebuild::RestoreOutcome outcome);

}  // namespace quorvel::cli
