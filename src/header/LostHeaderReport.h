#pragma once
// What is said about a recording whose header is lost (check, the window):
// where its data chunks are, what each stream's chunks look like and what a
// repair needs.

#include <string>

#include "header/HeadPlan.h"

namespace quorvel::header {

// Lines ending in '\n': the chunks found, one line per stream, the repair, the verdict.
[[nodiscard]] std::string lostHeaderLines(const HeadPlan& plan);
// The first part of those: where the chunks are, one line per stream, the invalid data.
[[nodiscard]] std::string lostHeaderFoundLines(const HeadPlan& plan);

// Per stream, "JPEG 640x480, 25 fps", "MP3 48000 Hz 2 ch" and the like.
[[nodiscard]] std::string looksLike(const StreamSurvey& s);
[[nodiscard]] const char* chunkKindText(ChunkKind k);
// "in-place", "needs-output", "needs-options", "cannot-rebuild".
[[nodiscard]] const char* repairKind(const HeadPlan& plan);

// What a repair of the plan does, or why it cannot: one line for the user.
[[nodiscard]] std::string lostHeaderRepairText(const HeadPlan& plan);

}  // namespace quorvel::header
