// Fuzzes the repair under a failing disk: the input's first two bytes choose
// which write point fails (every writeAt, reserve and sync of the AVI file and
// of the temporary index counts, in order) and how, the rest is the file. The
// search, the scan and the commit run over in-memory storage, as the rebuild
// operation drives them. Whatever the file: a run whose write failed never
// ends as fixed, and a failure before the first byte written into the AVI file
// leaves it byte for byte as it was.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzFile.h"  // check()
#include "avi/ByteOrder.h"
#include "avi/Stream.h"
#include "rebuild/IndexCommit.h"
#include "rebuild/MoviScan.h"
#include "rebuild/RepairDispatch.h"
#include "rebuild/MoviSearch.h"
#include "rebuild/RebuildState.h"
#include "rebuild/WindowOperations.h"
#include "support/FaultyBackend.h"

using namespace quorvel;

namespace {

class SilentWindow final : public rebuild::WindowOperations {
public:
    std::string fileName() override { return {}; }
    void addLogLine(std::string_view) override {}
    void setProgress(std::int32_t) override {}
    void setRebuildEnabled(bool) override {}
    void setStopEnabled(bool) override {}
    void processPendingEvents() override {}
    void clearStopRequested() override {}
    bool stopRequested() override { return false; }
    std::int32_t videoScale() override { return 1; }
    std::int32_t videoRate() override { return 25; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    auto plan = std::make_shared<test::FaultPlan>();
    plan->failAt = 1 + data[0] % 32;
    plan->sticky = (data[1] & 1) != 0;
    plan->partial = (data[1] & 2) != 0;
    const std::vector<std::uint8_t> original(data + 2, data + size);
    auto aviBytes = std::make_shared<std::vector<std::uint8_t>>(original);
    auto tempBytes = std::make_shared<std::vector<std::uint8_t>>();

    bool fixed = false;
    {
        avi::Stream aviFile(std::make_unique<test::FaultyBackend>("avi", aviBytes, plan));
        avi::Stream tempFile(std::make_unique<test::FaultyBackend>("temp", tempBytes, plan));
        rebuild::RebuildState s;
        s.aviFile = &aviFile;
        s.tempFile = &tempFile;
        s.scanBuffer.resize(rebuild::kScanBufferSize);
        SilentWindow window;
        if (rebuild::findMoviList(s)) {
            std::uint8_t header[8] = {'i', 'd', 'x', '1'};
            avi::storeLE32(header + 4, s.recordedMoviSize);
            if (!tempFile.write(header, sizeof header)) s.tempWriteFailed = true;
            s.scanOffset = 4;
            rebuild::beginRepairScan(s);  // classic or OpenDML, as the rebuild decides
            do {
                rebuild::repairScanCycle(s, window);
            } while (!s.tempWriteFailed && !rebuild::repairScanIsOver(s));
            fixed = !s.tempWriteFailed && rebuild::commitRepair(s) == rebuild::CommitResult::Done;
        }
    }

    const bool failed = plan->points >= plan->failAt;
    if (failed) fuzz::check(!fixed, "a failed write is never reported as fixed");
    int firstFileWrite = 0;
    for (std::size_t i = 0; i < plan->trace.size() && firstFileWrite == 0; ++i) {
        if (plan->trace[i].rfind("avi write", 0) == 0) firstFileWrite = int(i) + 1;
    }
    const bool beforeAnyFileByte =
        firstFileWrite == 0 || plan->failAt < firstFileWrite || (plan->failAt == firstFileWrite && !plan->partial);
    if (failed && beforeAnyFileByte) {
        fuzz::check(*aviBytes == original, "a failure before the first byte written leaves the file as it was");
    }
    return 0;
}
