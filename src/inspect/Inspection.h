#pragma once
// The inspection of one file: is it AVI, and how long is its first video stream.

#include <cstdint>
#include <string>

namespace quorvel::inspect {

enum class InspectionOutcome {
    CannotOpen,        // not a regular file that can be read
    NotAvi,            // bytes 8..10 are not "AVI", or the file is shorter than 11 bytes
    NoVideoStream,     // the header walk ends without a "vids" stream header
    VideoWithoutRate,  // the first video stream header has dwRate 0: no length, no rebuild
    VideoFound,
};

inline constexpr const char* kFormatAvi = "AVI File";
inline constexpr const char* kFormatUnknown = "Unknow";
inline constexpr const char* kLengthZero = "0:0:0";

struct InspectionResult {
    InspectionOutcome outcome = InspectionOutcome::CannotOpen;
    std::string formatText = kFormatUnknown;  // for Label2
    std::string lengthText = kLengthZero;     // for Label4
    std::int32_t videoScale = 0;              // meaningful for VideoFound only
    std::int32_t videoRate = 0;
    int openError = 0;                        // errno, for CannotOpen

    [[nodiscard]] bool videoFound() const noexcept { return outcome == InspectionOutcome::VideoFound; }
    // A video stream header, its rate a writer's placeholder or not: a file the repair takes.
    [[nodiscard]] bool videoHeaderFound() const noexcept {
        return outcome == InspectionOutcome::VideoFound || outcome == InspectionOutcome::VideoWithoutRate;
    }
};

// Inspects the file at path (a file-system name); applies no name test.
[[nodiscard]] InspectionResult inspectFile(const std::string& path);

}  // namespace quorvel::inspect
