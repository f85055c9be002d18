#pragma once
// The panel's verdict line, in the window's own words, from the parts of a
// check: "healthy", "needs repair: index missing, 42 frames not counted",
// "cannot be repaired: Can not find movi list".

#include <string>

#include "inspect/Inspection.h"
#include "rebuild/check/RepairCheck.h"

namespace quorvel::ui {

[[nodiscard]] std::string verdictText(const rebuild::CheckReport& report);

// One change as the verdict names it: "index missing", "42 frames not counted".
[[nodiscard]] std::string changeWords(const rebuild::CheckChange& change,
                                      const std::vector<rebuild::CountComparison>& counts);

// The verdict where the inspection finds no video to check.
[[nodiscard]] const char* inspectionVerdict(inspect::InspectionOutcome outcome);

inline constexpr const char* kVerdictHeaderLost = "header lost";
inline constexpr const char* kVerdictNotAvi = "not an AVI file with video";
inline constexpr const char* kVerdictChecking = "checking...";

}  // namespace quorvel::ui
