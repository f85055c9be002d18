#pragma once
// How quorvel-cli shows what a repair that keeps audio and video in sync did
// (or would do) per stretch of invalid data: lines for people and a JSON member.

#include <optional>
#include <string>
#include <vector>

#include "cli/JsonWriter.h"
#include "rebuild/state/KeepSyncRecord.h"

namespace quorvel::cli {

// The member "keepSync" of a fix or check object; none when the option was not given.
void addKeepSync(JsonObject& object, const std::optional<std::vector<rebuild::SyncStretch>>& stretches);

// One line per stretch, each beginning with `prefix`; nothing when the option was not given.
[[nodiscard]] std::string keepSyncLines(const std::optional<std::vector<rebuild::SyncStretch>>& stretches,
                                        const std::string& prefix);

}  // namespace quorvel::cli
