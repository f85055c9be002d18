// Every repair that reports "Fixed OK" is a fixed point: check of the result
// says healthy, a second repair changes no byte, and undo gives the input
// back. Searched for counterexamples over damaged files made at random, and
// held for each one found so far.
//
// The search is bounded for the suite (QUORVEL_FIXED_POINT_SECONDS, default
// 4, and QUORVEL_FIXED_POINT_FILES, default 2000, whichever ends first); a
// long search by hand raises both, QUORVEL_FIXED_POINT_SEED picks the first
// seed (default 1), and QUORVEL_FIXED_POINT_KEEP names a folder that receives
// each counterexample's input as seed-N.avi.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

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

TEST(FixedPoint, RepairsOfRandomDamagedFilesAreFixedPoints) {
    TempDir dir;
    const std::uint64_t first = fromEnvironment("QUORVEL_FIXED_POINT_SEED", 1);
    const std::uint64_t files = fromEnvironment("QUORVEL_FIXED_POINT_FILES", 2000);
    const auto seconds = std::chrono::seconds(fromEnvironment("QUORVEL_FIXED_POINT_SECONDS", 4));
    const auto until = std::chrono::steady_clock::now() + seconds;
    std::uint64_t tried = 0, fixed = 0, broken = 0;
    for (std::uint64_t seed = first; seed < first + files && std::chrono::steady_clock::now() < until; ++seed) {
        const DamagedFile f = generateDamagedAvi(seed);
        writeFile("clip.avi", f.bytes);
        const PromiseResult r = tryRepairPromises("clip.avi");
        ++tried;
        fixed += r.fixed ? 1 : 0;
        if (r.broken.empty()) continue;
        ADD_FAILURE() << f.recipe << ": " << r.broken;
        if (const char* keep = std::getenv("QUORVEL_FIXED_POINT_KEEP")) {
            writeFile(std::string(keep) + "/seed-" + std::to_string(seed) + ".avi", f.bytes);
        }
        if (++broken == 20) break;
    }
    std::cout << "tried " << tried << " files from seed " << first << ", " << fixed << " fixed, " << broken
              << " counterexamples\n";
    EXPECT_GE(tried, 50u) << "the search tried too few files to mean anything";
    EXPECT_GE(fixed * 2, tried) << "most damaged files should be repairable";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

}  // namespace
}  // namespace quorvel::test
