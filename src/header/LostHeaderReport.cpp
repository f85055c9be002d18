/*
 * Puts the plan for a lost header into words. lostHeaderLines joins the findings from
 * lostHeaderFoundLines, which describes each stream with looksLike, to the repair text and a fixed
 * verdict. repairKind gives the same outcome as a short fixed word. Nothing here examines the
 * file: the text comes from the plan and its survey.
 */
#include "header/LostHeaderReport.h"

#include <cstdio>

#include "header/CodecTags.h"

namespace quorvel::header {

const char* chunkKindText(ChunkKind k) {
    switch (k) {
        case ChunkKind::Compressed: return "dc";
        case ChunkKind::Uncompressed: return "db";
        case ChunkKind::Audio: return "wb";
    }
    return "";
}

// "JPEG 640x480", "H.264 1280x720, 25 fps", "MP3 48000 Hz 2 ch", "no frame header".
std::string looksLike(const StreamSurvey& s) {
    if (s.isVideo()) {
        // Raw video has no signature to find, so an unknown codec in "db" chunks is reported as
        // uncompressed; in "dc" chunks it keeps the name videoCodecName gives it.
        if (s.kind == ChunkKind::Uncompressed && s.video.codec == VideoCodec::Unknown) return "uncompressed";
        std::string t = videoCodecName(s.video.codec);
        // A width of 0 means that no frame size is known.
        if (s.video.width != 0) t += " " + std::to_string(s.video.width) + "x" + std::to_string(s.video.height);
        if (auto r = dataFrameRate(s)) {
            char fps[32];
            // Five significant digits keep the usual fractional rates readable: 30000/1001 prints
            // as 29.97, and 25/1 as 25. The cast avoids integer division.
            std::snprintf(fps, sizeof fps, ", %.5g fps", double(r->num) / r->den);
            t += fps;
        }
        return t;
    }
    if (s.audio.codec == AudioCodec::Unknown) return "no MPEG audio or AC-3 frame header (PCM or another codec)";
    return std::string(audioCodecName(s.audio.codec)) + " " + std::to_string(s.audio.sampleRate) + " Hz " +
           std::to_string(s.audio.channels) + " ch";
}

const char* repairKind(const HeadPlan& plan) {
    switch (plan.outcome) {
        case HeadPlanOutcome::Ready: return "in-place";
        case HeadPlanOutcome::NoRoom: return "needs-output";
        // An empty `missing` means there is no option to ask the user for. lostHeaderRepairText
        // makes the same distinction, so the two must change together.
        case HeadPlanOutcome::CannotBuild: return plan.built.missing.empty() ? "cannot-rebuild" : "needs-options";
        case HeadPlanOutcome::NotLost: break;
    }
    return "none";
}

std::string lostHeaderRepairText(const HeadPlan& plan) {
    switch (plan.outcome) {
        case HeadPlanOutcome::Ready: return "fix rebuilds the header in place";
        case HeadPlanOutcome::NoRoom: return plan.status.message() + ": give --output NEW.avi";
        case HeadPlanOutcome::CannotBuild: {
            std::string t = plan.status.message();
            if (!plan.built.missing.empty()) {
                t += " (options: ";
                // Two entries A and B give " (options: A, B)" behind the message.
                for (std::size_t i = 0; i < plan.built.missing.size(); ++i) t += (i ? ", " : "") + plan.built.missing[i];
                t += ")";
            }
            return t;
        }
        case HeadPlanOutcome::NotLost: break;
    }
    return "";
}

std::string lostHeaderFoundLines(const HeadPlan& plan) {
    const DataSurvey& d = plan.survey;
    std::string out = "Header: lost; data chunks from offset " + std::to_string(d.firstChunkPos);
    if (d.moviListPos) out += " (a movi list at " + std::to_string(*d.moviListPos) + ")";
    out += "\n";
    for (const StreamSurvey& s : d.streams) {
        // Gives, for example, "Stream 0: video ##dc, 250 chunks, 900000 bytes, JPEG 640x480, 25
        // fps"; the ## is literal and stands for the stream's digits in the chunk id.
        out += "Stream " + std::to_string(s.number) + ": " + (s.isVideo() ? "video" : "audio") + " ##" + chunkKindText(s.kind) +
               ", " + std::to_string(s.chunks) + " chunks, " + std::to_string(s.bytes) + " bytes, " + looksLike(s) + "\n";
    }
    if (d.invalidBytes > 0) out += "Invalid data: " + std::to_string(d.invalidBytes) + " bytes between the chunks\n";
    return out;
}

std::string lostHeaderLines(const HeadPlan& plan) {
    std::string out = lostHeaderFoundLines(plan);
    out += "Repair: " + lostHeaderRepairText(plan) + "\n";
    // Written whatever the outcome, so this is for plans other than NotLost, for which the repair
    // text would be empty.
    out += "Verdict: the header is lost; a repair is needed\n";
    return out;
}

}  // namespace quorvel::header
