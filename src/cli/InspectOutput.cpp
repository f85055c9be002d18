#include "cli/InspectOutput.h"

#include <cstdio>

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

// A JSON string literal. File names are bytes: invalid UTF-8 is escaped byte
// by byte as \u00XX so that the output stays valid JSON.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
            bool valid = len > 0 && i + len <= s.size();
            for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.append(s, i, len);
                i += len;
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
                ++i;
            }
        }
    }
    return out + "\"";
}

}  // namespace

std::string inspectionLines(const inspect::InspectionResult& r) {
    return "File Format: " + r.formatText + "\nVideo Length: " + r.lengthText + "\n";
}

std::string inspectionJson(const std::string& file, const inspect::InspectionResult& r) {
    const bool timing = r.videoFound();
    return "{\"file\":" + jsonString(file) + ",\"outcome\":\"" + outcomeName(r.outcome) +
           "\",\"format\":" + jsonString(r.formatText) + ",\"length\":" + jsonString(r.lengthText) +
           ",\"videoScale\":" + (timing ? std::to_string(r.videoScale) : "null") +
           ",\"videoRate\":" + (timing ? std::to_string(r.videoRate) : "null") + "}\n";
}

}  // namespace quorvel::cli
