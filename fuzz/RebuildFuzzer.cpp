// Fuzzes the whole repair: the inspection, then the rebuild with the timing the
// inspection found (0 and 0 when it found none, as a fresh window holds), on a
// file made of the input. Checks what must hold for any input: the run ends,
// the file is never shortened, a run that did not end with "Fixed OK" leaves it
// byte for byte as it was, "~temp.idx" never remains, and the undo file a
// repair keeps gives the input back byte for byte. A repair that `quorvel-cli
// fix` would run (the inspection found video) and that ended with "Fixed OK"
// is a fixed point: check of the result says healthy and a second repair
// changes no byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

#include "FuzzFile.h"
#include "inspect/Inspection.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/run/RebuildOperation.h"
#include "rebuild/undo/UndoFile.h"
#include "rebuild/state/WindowOperations.h"
#include "support/RepairPromises.h"

using namespace quorvel;

namespace {

class FuzzWindow final : public rebuild::WindowOperations {
public:
    explicit FuzzWindow(std::string name) : name_(std::move(name)) {}

    std::string fileName() override { return name_; }
    void addLogLine(std::string_view line) override {
        ++lines;
        last.assign(line);
    }
    void setProgress(std::int32_t) override {}
    void setRebuildEnabled(bool enabled) override { rebuildEnabled = enabled; }
    void setStopEnabled(bool enabled) override { stopEnabled = enabled; }
    void processPendingEvents() override {}
    void clearStopRequested() override {}
    bool stopRequested() override { return false; }

    std::size_t lines = 0;
    std::string last;
    bool rebuildEnabled = false;
    bool stopEnabled = true;

private:
    std::string name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::FuzzFile file;
    file.write(data, size);

    const inspect::InspectionResult r = inspect::inspectFile(file.path());
    FuzzWindow window(file.path());
    fuzz::InFolder inFolder(file.folder());
    const rebuild::RebuildOutcome outcome = rebuild::runRebuild(window);

    const std::string after = file.read();
    const std::string_view before(reinterpret_cast<const char*>(data), size);
    fuzz::check(after.size() >= size, "the file is never shortened");
    if (outcome == rebuild::RebuildOutcome::Fixed) {
        fuzz::check(window.last == rebuild::kLineFixed, "Fixed OK ends a fixed run");
    } else {
        fuzz::check(after == before, "a run that did not fix leaves the file as it was");
        fuzz::check(window.last != rebuild::kLineFixed, "no Fixed OK for a failed run");
    }
    fuzz::check(window.rebuildEnabled && !window.stopEnabled, "the commands are given back");
    fuzz::check(::access("~temp.idx", F_OK) != 0, "~temp.idx does not remain");
    if (outcome == rebuild::RebuildOutcome::Fixed && r.videoFound()) {
        const std::string broken = test::brokenPromise(file.path(), test::Bytes(data, data + size));
        if (!broken.empty()) std::fprintf(stderr, "%s\n", broken.c_str());
        fuzz::check(broken.empty(), "a repair reported as done is a fixed point and can be undone");
    } else if (outcome == rebuild::RebuildOutcome::Fixed && after == before) {
        // A repair whose result is the file writes nothing and keeps no undo file.
        fuzz::check(::access(rebuild::undoFileName(file.path()).c_str(), F_OK) != 0,
                    "a repair that changed nothing keeps no undo file");
    } else if (outcome == rebuild::RebuildOutcome::Fixed) {
        const rebuild::RestoreResult undone = rebuild::restoreFromUndo(file.path());
        fuzz::check(undone.outcome == rebuild::RestoreOutcome::Restored, "a fixed run can be undone");
        fuzz::check(file.read() == before, "undo gives the input back");
    }
    ::unlink(rebuild::undoFileName(file.path()).c_str());
    return 0;
}
