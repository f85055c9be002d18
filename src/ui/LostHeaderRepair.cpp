#include "ui/LostHeaderRepair.h"

#include <memory>
#include <sstream>

#include "storage/FileOpen.h"
#include "header/LostHeaderReport.h"
#include "inspect/VideoLength.h"

namespace quorvel::ui {

namespace {

std::unique_ptr<storage::Stream> openForReading(const std::string& path) {
    return storage::openRegularFile(path, storage::OpenMode::ReadOnly).stream;
}

// The report's lines of what was found; its repair and verdict lines speak
// of the command line's options, the window says what "Fixed" does instead.
std::string foundLines(const header::HeadPlan& plan) {
    std::istringstream in(header::lostHeaderLines(plan));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Repair:", 0) == 0 || line.rfind("Verdict:", 0) == 0) continue;
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::optional<LostHeaderFinding> findLostHeader(const std::string& path) {
    const std::unique_ptr<storage::Stream> file = openForReading(path);
    if (!file) return std::nullopt;
    const header::HeadPlan plan = header::planHead(*file, header::HeaderSource{});
    if (plan.outcome == header::HeadPlanOutcome::NotLost) return std::nullopt;
    LostHeaderFinding found;
    found.path = path;
    found.lines = foundLines(plan);
    found.dataIsEnough = plan.outcome == header::HeadPlanOutcome::Ready;
    if (found.dataIsEnough) {
        found.lines += "Fixed rebuilds the header from the data\n";
        const header::Rational rate = plan.built.frameRate;
        found.lengthText = inspect::videoLengthText(std::uint32_t(plan.survey.videoChunks()), rate.num, rate.den);
    } else if (plan.outcome == header::HeadPlanOutcome::NoRoom) {
        found.lines += "No room for a header in front of the data: " + plan.status.message() + "\n";
    } else {
        found.lines += "The data alone does not tell enough (" + plan.status.message() +
                       "): Fixed asks for a recording of the same camera and settings\n";
    }
    return found;
}

header::HeadPlan planLostHeaderRepair(const std::string& path, const std::string& referencePath) {
    const std::unique_ptr<storage::Stream> file = openForReading(path);
    if (!file) return {};
    return header::planHead(*file, header::HeaderSource{referencePath, {}});
}

}  // namespace quorvel::ui
