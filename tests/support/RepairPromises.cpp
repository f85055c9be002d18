/*
 * Repairs a file and then tries the result out: the repaired file is checked, repaired again and
 * finally undone. tryRepairPromises() runs the first repair and hands the original bytes to
 * brokenPromise(), which stops at the first failure and returns it as text. The undo has to come
 * last, because it replaces the repaired bytes that the earlier steps work on.
 */
#include "support/RepairPromises.h"

#include <unistd.h>

#include "inspect/Inspection.h"
#include "rebuild/check/RepairCheck.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoFile.h"
#include "support/AviBuilder.h"
#include "support/RecordingWindow.h"

namespace quorvel::test {

namespace {

// False also when the inspection finds no video, and lastLine is then left as it was.
[[nodiscard]] bool repairOnce(const std::string& path, std::string& lastLine, bool keepSync) {
    const inspect::InspectionResult found = inspect::inspectFile(path);
    if (!found.videoFound()) return false;
    RecordingWindow window;
    window.name = path;
    rebuild::RebuildOptions options;
    options.keepSync = keepSync;
    const rebuild::RebuildOutcome outcome = rebuild::runRebuild(window, options);
    lastLine = window.log.empty() ? std::string() : window.log.back();
    return outcome == rebuild::RebuildOutcome::Fixed;
}

[[nodiscard]] std::string checkLines(const rebuild::CheckReport& r) {
    std::string out = r.status.message();
    for (const std::string& c : r.changes) out += (out.empty() ? "" : "; ") + c;
    return out;
}

}  // namespace

// When one file is the start of the other, the position is the shorter length: 10 and 12 bytes
// with the same first 10 give 10.
std::string changedBytes(const Bytes& repaired, const Bytes& twice) {
    if (twice == repaired) return {};
    std::size_t at = 0;
    while (at < twice.size() && at < repaired.size() && twice[at] == repaired[at]) ++at;
    return "the second repair changed bytes, the first at " + std::to_string(at) + " (sizes " +
           std::to_string(repaired.size()) + ", " + std::to_string(twice.size()) + ")";
}

std::string brokenPromise(const std::string& path, const Bytes& input, bool keepSync) {
    const Bytes repaired = readFile(path);
    const rebuild::CheckReport report = rebuild::checkFile(path, {}, {}, true, keepSync);
    if (report.verdict != rebuild::CheckVerdict::Healthy) {
        return "check of the repaired file: not healthy (" + checkLines(report) + ")";
    }
    // Bytes may still differ in what readers do not use (an index counted
    // from the start of the file): a repair leaves those alone, which the
    // second repair below shows byte for byte.
    const std::string undoName = rebuild::undoFileName(path);
    const bool kept = ::access(undoName.c_str(), F_OK) == 0;
    if (repaired == input && kept) return "an undo file beside a file the repair did not change";
    const Bytes undoBefore = kept ? readFile(undoName) : Bytes{};
    std::string line;
    if (!repairOnce(path, line, keepSync)) return "the second repair did not end with Fixed OK: " + line;
    if (std::string changed = changedBytes(repaired, readFile(path)); !changed.empty()) return changed;
    // Fails if the undo file appeared, vanished or changed. Its bytes are read only when it was
    // there before and still is, so a missing file is not opened.
    if (kept != (::access(undoName.c_str(), F_OK) == 0) || (kept && readFile(undoName) != undoBefore)) {
        return "the second repair, which changed nothing, changed the undo file";
    }
    // An unchanged file has no undo file at this point, so there is nothing to restore.
    if (repaired == input) return {};
    const rebuild::RestoreResult undone = rebuild::restoreFromUndo(path);
    if (undone.outcome != rebuild::RestoreOutcome::Restored) return "undo refused: " + undone.status.message();
    if (readFile(path) != input) return "undo did not give the input back";
    return {};
}

PromiseResult tryRepairPromises(const std::string& path, bool keepSync) {
    const Bytes input = readFile(path);
    PromiseResult result;
    std::string line;
    result.fixed = repairOnce(path, line, keepSync);
    if (result.fixed) result.broken = brokenPromise(path, input, keepSync);
    ::unlink(rebuild::undoFileName(path).c_str());
    // The input goes back whatever the outcome, since a failed promise can return before the undo
    // has run.
    writeFile(path, input);
    return result;
}

}  // namespace quorvel::test
