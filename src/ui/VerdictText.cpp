/*
 * Turns the result of a check or an inspection into the short phrases of the verdict line.
 * verdictText picks the opening by verdict and, for a repair, appends changeList, which gets each
 * phrase from changeWords; that in turn asks countWords about a header count. The switches have no
 * default case, so a value outside them falls through to the return behind.
 */
#include "ui/VerdictText.h"

#include "rebuild/state/LogLines.h"

namespace quorvel::ui {

namespace {

using rebuild::CheckChangeKind;
using rebuild::CountField;

std::string counted(std::uint64_t n, const char* what) {
    return std::to_string(n) + (n == 1 ? " frame " : " frames ") + what;
}

std::string countWords(const rebuild::CountComparison& c) {
    switch (c.kind) {
        case CountField::TotalFrames:
            // Takes the smaller from the larger, since counted wants an unsigned number: 25
            // recorded and 67 found give "42 frames not counted".
            return c.found > c.recorded ? counted(c.found - c.recorded, "not counted")
                                        : counted(c.recorded - c.found, "counted too many");
        case CountField::StreamLength: return "stream " + std::to_string(c.stream) + " length wrong";
        case CountField::MoviSize: return "movi size wrong";
        case CountField::RiffSize: return "file size in the header wrong";
        case CountField::Placeholder: return "stream " + std::to_string(c.stream) + " format left unfinished";
    }
    return "a count wrong";
}

// For CountDiffers, change.count is a position in counts, not a quantity, so the range test must
// come before the lookup. A position out of range is no frame count and ends up among the other
// counts as "a count wrong".
bool isFrameCount(const rebuild::CheckChange& change, const std::vector<rebuild::CountComparison>& counts) {
    return change.kind == CheckChangeKind::CountDiffers && change.count < counts.size() &&
           counts[change.count].kind == CountField::TotalFrames;
}

// The changes named one by one, but for the header's other counts, named
// together when there are several (the panel has two lines).
std::string changeList(const rebuild::CheckReport& r) {
    std::vector<std::string> words;
    std::vector<std::string> otherCounts;
    for (const rebuild::CheckChange& c : r.found) {
        const bool otherCount = c.kind == CheckChangeKind::CountDiffers && !isFrameCount(c, r.counts);
        (otherCount ? otherCounts : words).push_back(changeWords(c, r.counts));
    }
    // The other counts come last, whatever their place in r.found: a missing index, the movi size
    // and the frame count, found in that order, read "index missing, 42 frames not counted, movi
    // size wrong".
    if (otherCounts.size() == 1) words.push_back(otherCounts.front());
    if (otherCounts.size() > 1) words.push_back("header counts wrong");
    std::string t;
    for (std::size_t i = 0; i < words.size(); ++i) t += (i ? ", " : "") + words[i];
    return t;
}

}  // namespace

std::string changeWords(const rebuild::CheckChange& change, const std::vector<rebuild::CountComparison>& counts) {
    const std::string n = std::to_string(change.count);
    switch (change.kind) {
        case CheckChangeKind::IndexMissing: return "index missing";
        case CheckChangeKind::IndexIncomplete: return "index cut short";
        case CheckChangeKind::ChunksWithoutEntry: return n + " chunks not in the index";
        case CheckChangeKind::EntriesDiffer: return n + " index entries wrong";
        case CheckChangeKind::EntriesPointNowhere: return n + " index entries point nowhere";
        case CheckChangeKind::IndexNotFlagged: return "index not flagged";
        case CheckChangeKind::CountDiffers:
            return change.count < counts.size() ? countWords(counts[change.count]) : "a count wrong";
        case CheckChangeKind::OdmlIndexesDiffer: return "OpenDML indexes out of date";
        case CheckChangeKind::SyncFilled: return "lost stretches to fill for sync";
    }
    return "";
}

const char* inspectionVerdict(inspect::InspectionOutcome outcome) {
    switch (outcome) {
        case inspect::InspectionOutcome::CannotOpen: return "cannot be read";
        case inspect::InspectionOutcome::VideoWithoutRate: return "cannot be repaired: the video has no frame rate";
        case inspect::InspectionOutcome::NotAvi:
        case inspect::InspectionOutcome::NoVideoStream:
        // VideoFound gets the not-AVI text too, so ask only when no video was found.
        case inspect::InspectionOutcome::VideoFound: break;
    }
    return kVerdictNotAvi;
}

std::string verdictText(const rebuild::CheckReport& report) {
    using rebuild::CheckVerdict;
    switch (report.verdict) {
        case CheckVerdict::Healthy: return "healthy";
        case CheckVerdict::NeedsRepair: return "needs repair: " + changeList(report);
        case CheckVerdict::CannotRepair:
            // The case is recognised by its exact text, so the message must equal the constant; a
            // file in use was not judged, hence the different opening.
            if (report.status.message() == rebuild::kLineFileInUse) return "not checked: the file is in use";
            return "cannot be repaired: " + report.status.message();
        case CheckVerdict::Stopped: return "";
    }
    return "";
}

}  // namespace quorvel::ui
