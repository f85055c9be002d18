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
#include <string>
#include <vector>

#include "FuzzFile.h"  // check()
#include "rebuild/state/CollectingWindow.h"
#include "rebuild/classic/IndexCommit.h"
#include "rebuild/state/RebuildState.h"
#include "rebuild/run/RepairRun.h"
#include "support/FaultyBackend.h"
#include "support/RebuildStreams.h"

using namespace quorvel;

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
        test::RebuildStreams run(std::make_unique<test::FaultyBackend>("avi", aviBytes, plan),
                                 std::make_unique<test::FaultyBackend>("temp", tempBytes, plan));
        rebuild::RebuildState& s = run.state;
        std::vector<std::string> log;
        rebuild::CollectingWindow window(log);
        // classic or OpenDML, as the rebuild decides
        fixed = rebuild::runRepair(s, run.aviFile, run.tempFile, window) == rebuild::RepairEnd::Done;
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
