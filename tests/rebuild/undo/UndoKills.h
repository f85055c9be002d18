#pragma once
// Repairs killed at every call that changes the disk, for the undo tests:
// each run of the repair killed at one point, then undo, or fix and undo;
// the undo killed at random moments; the original must come back each time.

#include <functional>
#include <string>

#include "rebuild/run/RebuildOperation.h"

namespace quorvel::test {

// Puts the tests' folders on tmpfs where there is one, for its life: the runs
// killed at every point sync hundreds of times, which costs nothing there.
class FoldersInMemory {
public:
    FoldersInMemory();
    ~FoldersInMemory();
    FoldersInMemory(const FoldersInMemory&) = delete;
    FoldersInMemory& operator=(const FoldersInMemory&) = delete;

private:
    std::string previous_;
    bool had_ = false;
};

// The window's repair of `path`, as the window runs it after an inspection.
rebuild::RebuildOutcome repairFile(const std::string& path);

struct Recording {
    const char* name;
    std::function<void(const std::string&)> make;  // writes the damaged original at the path
    bool large = false;  // gigabytes of data: on disk, and checked in full only at the end
};

// Each run of the repair killed at every point, then (a) undo, (b) fix then
// undo, (c) after a whole repair, a second one killed at every point, then
// undo; and the undo killed at random moments, then run again.
void killAtEveryPoint(const Recording& rec);

// The file's bytes as a digest that holes and written zeros give alike.
std::string digest(const std::string& path);

}  // namespace quorvel::test
