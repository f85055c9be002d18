#include "ui/VerdictText.h"

#include "rebuild/state/LogLines.h"

namespace quorvel::ui {

namespace {

using rebuild::CheckChangeKind;
using rebuild::CountField;

std::string countWords(const rebuild::CountComparison& c) {
    switch (c.kind) {
        case CountField::TotalFrames:
            return c.found > c.recorded ? std::to_string(c.found - c.recorded) + " frames not counted"
                                        : std::to_string(c.recorded - c.found) + " frames counted too many";
        case CountField::StreamLength: return "stream " + std::to_string(c.stream) + " length wrong";
        case CountField::MoviSize: return "movi size wrong";
        case CountField::RiffSize: return "file size in the header wrong";
    }
    return "a count wrong";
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
    }
    return "";
}

std::string verdictText(const rebuild::CheckReport& report) {
    using rebuild::CheckVerdict;
    switch (report.verdict) {
        case CheckVerdict::Healthy: return "healthy";
        case CheckVerdict::NeedsRepair: {
            std::string t = "needs repair: ";
            for (std::size_t i = 0; i < report.found.size(); ++i) {
                t += (i ? ", " : "") + changeWords(report.found[i], report.counts);
            }
            return t;
        }
        case CheckVerdict::CannotRepair:
            if (report.status.message() == rebuild::kLineFileInUse) return "not checked: the file is in use";
            return "cannot be repaired: " + report.status.message();
        case CheckVerdict::Stopped: return "";
    }
    return "";
}

}  // namespace quorvel::ui
