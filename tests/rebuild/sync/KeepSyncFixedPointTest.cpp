// Every repair with --keep-sync that reports "Fixed OK" is a fixed point of
// that repair: check --keep-sync of the result says healthy, a second repair
// with it changes no byte, and undo gives the input back. Searched over
// damaged files made at random (the same generator as the plain repair's
// search), for QUORVEL_KEEP_SYNC_SECONDS (default 3) from
// QUORVEL_KEEP_SYNC_SEED (default 1); QUORVEL_KEEP_SYNC_KEEP names a folder
// that receives each counterexample's input as seed-N.avi.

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
        if (const char* keep = std::getenv("QUORVEL_KEEP_SYNC_KEEP")) {
            writeFile(std::string(keep) + "/seed-" + std::to_string(seed) + ".avi", f.bytes);
        }
        if (++broken == 10) break;
    }
    std::cout << "tried " << tried << " files from seed " << first << ", " << broken << " counterexamples\n";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

// Seeds of the generator whose files were counterexamples, by what went wrong.
TEST(KeepSyncFixedPoint, CounterexamplesFoundSoFar) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t seed;
    };
    const Case cases[] = {
        // A movi size that ends the list in front of a chunk whose size
        // wraps the step to the next to zero: the look for the old index
        // behind the movi list never ended.
        {"a wrapping size in front of INFO and the old index", 18603},
        {"a wrapping size behind a rec list, RIFF size wrong", 19008},
        {"a wrapping size among ix## chunks", 25998},
        {"two wrapping sizes behind a rec list", 38301},
        // Garbage of odd length shifted the chunk behind a stretch to an odd
        // offset; the fill grew to an odd size, and the next scan stepped
        // past that chunk's first byte.
        {"a stretch the old index lists, ending at an odd offset", 22348},
        {"a stretch behind ix## chunks, ending at an odd offset", 35674},
        // A whole chunk found in a stretch by the old index, a lost one beside
        // it left unfilled: the second repair, reading the first's index, left
        // the stretch as it was and dropped the whole chunk's entry.
        {"a whole chunk indexed again beside a lost one not filled", 45832},
    };
    for (const Case& c : cases) {
        const DamagedFile f = generateDamagedAvi(c.seed);
        writeFile("clip.avi", f.bytes);
        EXPECT_EQ(tryRepairPromises("clip.avi", true).broken, "") << c.name << ", " << f.recipe;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.avi"});
}

}  // namespace
}  // namespace quorvel::test
