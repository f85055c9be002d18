#pragma once
// The window's side of a recording whose header is lost: what its inspection
// found, and the header "Fixed" lays in front of its data, built from the
// data alone, from formats the user gives, or from a reference recording of
// the same camera.

#include <optional>
#include <string>

#include "header/HeadPlan.h"

namespace quorvel::ui {

struct LostHeaderFinding {
    std::string path;
    std::string lines;          // what was found, for the log, lines ending in '\n'
    bool dataIsEnough = false;  // a header can be built from the data alone
    bool noRoom = false;        // one can be built, but not in front of the data: only into a new file
    bool needFrameRate = false; // the data does not tell the frame rate
    bool needPcm = false;       // nor the PCM audio format
    bool needReference = false; // it takes a reference recording
    std::string lengthText;     // the video length, when the data tells the frame rate
};

// Nothing when the file holds no chain of data chunks (no AVI at all).
[[nodiscard]] std::optional<LostHeaderFinding> findLostHeader(const std::string& path);

// The header of the repair, as `quorvel-cli fix` with the same source works it out.
[[nodiscard]] header::HeadPlan planLostHeaderRepair(const std::string& path, const header::HeaderSource& source);

}  // namespace quorvel::ui
