// Fuzzes the inspection: any bytes, named x.avi, must give one of its outcomes
// without a crash, a hang or a read outside what the file holds.

#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "inspect/Inspection.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::FuzzFile file;
    file.write(data, size);
    const inspect::InspectionResult r = inspect::inspectFile(file.path());
    fuzz::check(r.outcome != inspect::InspectionOutcome::CannotOpen, "a regular file opens");
    fuzz::check(r.videoFound() == (r.videoRate != 0), "timing only with a video found");
    fuzz::check(size >= 11 || r.outcome == inspect::InspectionOutcome::NotAvi, "short files are not AVI");
    return 0;
}
