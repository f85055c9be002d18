/*
 * Turns one finished inspection into terminal text or a line of JSON. inspectionJson starts from
 * fileObject, which puts file, error and schema in front, then adds its own members in the order
 * they print. Each name it adds has to be in the schema, as JsonObject::add throws on one that is
 * not.
 */
#include "cli/InspectOutput.h"

#include <cstdio>
#include <cstring>

#include "cli/FileType.h"
#include "cli/JsonWriter.h"

namespace quorvel::cli {

namespace {

// These texts are also listed as the values of outcome in the schema table; add does not compare
// the two, so change them together.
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

// The seconds of the window's "H:M:S" length.
std::int64_t lengthSeconds(const std::string& text) {
    long long h = 0, m = 0, s = 0;
    // "1:02:03" gives 3600 + 120 + 3 = 3723; a text that does not yield three numbers gives 0.
    return std::sscanf(text.c_str(), "%lld:%lld:%lld", &h, &m, &s) == 3 ? h * 3600 + m * 60 + s : 0;
}

}  // namespace

std::string openErrorText(const inspect::InspectionResult& r) {
    if (r.outcome != inspect::InspectionOutcome::CannotOpen) return {};
    return std::string("cannot open: ") + std::strerror(r.openError);
}

std::string inspectionLines(const inspect::InspectionResult& r) {
    return "File Format: " + r.formatText + "\nVideo Length: " + r.lengthText + "\n";
}

std::string inspectionJson(const std::string& file, const inspect::InspectionResult& r) {
    // Without video the three numbers become null, so a reader cannot mistake them for a real 0.
    const bool timing = r.videoFound();
    JsonObject o = fileObject("inspect", file, openErrorText(r));
    o.add("outcome", outcomeName(r.outcome))
        .add("fileType", r.outcome == inspect::InspectionOutcome::NotAvi ? JsonValue(fileTypeOf(file).name)
                                                                         : JsonValue(nullptr))
        .add("format", r.formatText)
        .add("length", r.lengthText)
        .add("lengthSeconds", timing ? JsonValue(lengthSeconds(r.lengthText)) : JsonValue(nullptr))
        .add("videoScale", timing ? JsonValue(r.videoScale) : JsonValue(nullptr))
        .add("videoRate", timing ? JsonValue(r.videoRate) : JsonValue(nullptr));
    return o.line();
}

}  // namespace quorvel::cli
