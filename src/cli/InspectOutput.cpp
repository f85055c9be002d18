/*
 * Turns one inspection result into printable text: the two-line panel, a single JSON object, or
 * the reason the file could not be opened. The JSON object takes its "error" member from
 * openErrorText, so a caller that prints the same text on stderr says the same thing.
 */
#include "cli/InspectOutput.h"

#include "cli/Json.h"

#include <cstring>

namespace quorvel::cli {

namespace {

const char* outcomeName(inspect::InspectionOutcome outcome) {
    switch (outcome) {
        case inspect::InspectionOutcome::CannotOpen: return "cannot-open";
        case inspect::InspectionOutcome::NotAvi: return "not-avi";
        case inspect::InspectionOutcome::NoVideoStream: return "no-video-stream";
        case inspect::InspectionOutcome::VideoWithoutRate: return "video-without-rate";
        case inspect::InspectionOutcome::VideoFound: return "video-found";
    }
    return "unknown";
}

}  // namespace

std::string openErrorText(const inspect::InspectionResult& r) {
    // Every outcome but CannotOpen gives an empty text, which jsonError writes as null. openError
    // is read as an errno value.
    if (r.outcome != inspect::InspectionOutcome::CannotOpen) return {};
    return std::string("cannot open: ") + std::strerror(r.openError);
}

std::string inspectionLines(const inspect::InspectionResult& r) {
    return "File Format: " + r.formatText + "\nVideo Length: " + r.lengthText + "\n";
}

std::string inspectionJson(const std::string& file, const inspect::InspectionResult& r) {
    // Scale and rate are numbers only when videoFound() holds and null otherwise, so a reader
    // never takes a leftover value for real timing.
    const bool timing = r.videoFound();
    return "{" + jsonName("file", file) + "," + jsonError(openErrorText(r)) + ",\"outcome\":\"" + outcomeName(r.outcome) +
           "\",\"format\":" + jsonString(r.formatText) + ",\"length\":" + jsonString(r.lengthText) +
           ",\"videoScale\":" + (timing ? std::to_string(r.videoScale) : "null") +
           ",\"videoRate\":" + (timing ? std::to_string(r.videoRate) : "null") + "}\n";
}

}  // namespace quorvel::cli
