// Every repair with --keep-sync that reports "Fixed OK" is a fixed point of
// that repair: check --keep-sync of the result says healthy, a second repair
// with it changes no byte, and undo gives the input back. Searched over
// damaged files made at random (the same generator as the plain repair's
// search), for QUORVEL_KEEP_SYNC_SECONDS (default 3) from
// QUORVEL_KEEP_SYNC_SEED (default 1).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "support/AviBuilder.h"
#include "support/DamageGenerator.h"
#include "support/RepairPromises.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

TEST(KeepSyncFixedPoint, RepairsOfRandomDamagedFilesAreFixedPoints) {
    TempDir dir;
    const std::uint64_t first = fromEnvironment("QUORVEL_KEEP_SYNC_SEED", 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(fromEnvironment("QUORVEL_KEEP_SYNC_SECONDS", 3));
    std::uint64_t tried = 0, broken = 0;
    constexpr std::uint64_t kLeast = 25;
    for (std::uint64_t seed = first; tried < kLeast || std::chrono::steady_clock::now() < until; ++seed) {
        const DamagedFile f = generateDamagedAvi(seed);
        writeFile("clip.avi", f.bytes);
        const PromiseResult r = tryRepairPromises("clip.avi", true);
        ++tried;
        if (r.broken.empty()) continue;
        ADD_FAILURE() << "seed " << seed << ", " << f.recipe << ": " << r.broken;
        if (++broken == 10) break;
    }
    std::cout << "tried " << tried << " files from seed " << first << ", " << broken << " counterexamples\n";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

}  // namespace
}  // namespace quorvel::test
