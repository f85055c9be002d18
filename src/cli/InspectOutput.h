#pragma once
// How quorvel-cli prints an inspection: the panel's two lines, or one JSON object.

#include <string>

#include "inspect/Inspection.h"

namespace quorvel::cli {

// "File Format: ...\nVideo Length: ...\n"
[[nodiscard]] std::string inspectionLines(const inspect::InspectionResult& result);

// Why the file could not be inspected ("cannot open: ..."), or an empty text.
[[nodiscard]] std::string openErrorText(const inspect::InspectionResult& result);

// One line: the inspection as a JSON object of the kind "inspect" (see JsonSchema).
[[nodiscard]] std::string inspectionJson(const std::string& file, const inspect::InspectionResult& result);

}  // namespace quorvel::cli
