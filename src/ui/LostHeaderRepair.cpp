/*
 * Turns a header plan into what the window shows and does about a lost header. findLostHeader()
 * plans with an empty source, so the outcome tells what the data alone yields, and sorts it into
 * flags, log lines and a length. planLostHeaderRepair() plans afresh with the source it is given
 * and at the depth for a repair. Both open the file for reading only and keep nothing between
 * calls.
 */
#include "ui/LostHeaderRepair.h"

#include <algorithm>
#include <memory>

#include "storage/FileOpen.h"
#include "header/LostHeaderReport.h"
#include "inspect/VideoLength.h"

namespace quorvel::ui {

namespace {

std::unique_ptr<storage::Stream> openForReading(const std::string& path) {
    return storage::openRegularFile(path, storage::OpenMode::ReadOnly).stream;
}

bool needs(const header::HeadPlan& plan, const char* option) {
    const std::vector<std::string>& m = plan.built.missing;
    return std::find(m.begin(), m.end(), option) != m.end();
}

// What the data lacks, in the window's words: "the frame rate and the PCM audio format".
std::string lacking(const LostHeaderFinding& f) {
    if (f.needReference) return "enough";
    if (f.needFrameRate && f.needPcm) return "the frame rate and the PCM audio format";
    return f.needFrameRate ? "the frame rate" : "the PCM audio format";
}

// The log's last line about the finding: what "Fixed" does with it.
std::string whatFixedDoes(const header::HeadPlan& plan, const LostHeaderFinding& f) {
    // dataIsEnough and noRoom are settled first: lacking() names the PCM format when no need is
    // set, so it may be called only for a plan that lacks something.
    if (f.dataIsEnough) return "Fixed rebuilds the header from the data";
    if (f.noRoom) {
        return "No room for a header in front of the data: " + plan.status.message() +
               "; Save as... writes the repaired recording to a new file";
    }
    const std::string asks = f.needReference ? "Fixed asks for a recording of the same camera and settings"
                                             : "Fixed asks for what is missing; without it, "
                                               "Fixed asks for a recording of the same camera and settings";
    return "The data alone does not tell " + lacking(f) + ": " + asks;
}

}  // namespace

std::optional<LostHeaderFinding> findLostHeader(const std::string& path) {
    const std::unique_ptr<storage::Stream> file = openForReading(path);
    if (!file) return std::nullopt;
    const header::HeadPlan plan = header::planHead(*file, header::HeaderSource{});
    if (plan.outcome == header::HeadPlanOutcome::NotLost) return std::nullopt;
    LostHeaderFinding found;
    found.path = path;
    found.dataIsEnough = plan.outcome == header::HeadPlanOutcome::Ready;
    found.noRoom = plan.outcome == header::HeadPlanOutcome::NoRoom;
    found.needFrameRate = needs(plan, "--fps");
    found.needPcm = needs(plan, "--audio");
    // Only a plan that cannot be built can need a reference. With just "--fps" missing this stays
    // false, since asking for the rate will do; an empty list makes it true, as there is nothing
    // smaller to ask for.
    found.needReference = plan.outcome == header::HeadPlanOutcome::CannotBuild &&
                          (needs(plan, "--reference") || (!found.needFrameRate && !found.needPcm));
    found.lines = header::lostHeaderFoundLines(plan) + whatFixedDoes(plan, found) + "\n";
    // A zero in either part of the rate gives no length to work out, and lengthText stays empty.
    if ((found.dataIsEnough || found.noRoom) && plan.built.frameRate.num != 0 && plan.built.frameRate.den != 0) {
        const header::Rational rate = plan.built.frameRate;
        found.lengthText = inspect::videoLengthText(std::uint32_t(plan.survey.videoChunks()), rate.num, rate.den);
    }
    return found;
}

header::HeadPlan planLostHeaderRepair(const std::string& path, const header::HeaderSource& source) {
    const std::unique_ptr<storage::Stream> file = openForReading(path);
    // A file that does not open gives a default plan; the caller goes by its outcome.
    if (!file) return {};
    return header::planHead(*file, source, header::SurveyDepth::ForRepair);
}

}  // namespace quorvel::ui
