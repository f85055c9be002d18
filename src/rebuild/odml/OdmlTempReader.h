#pragma once
// Reads a range of the OpenDML entries of "~temp.idx" in 64 KiB blocks.

#include <cstdint>
#include <vector>

#include "avi/AviLayout.h"
#include "avi/OdmlLayout.h"
#include "avi/RecordReader.h"
#include "storage/Stream.h"

namespace quorvel::rebuild {

class OdmlTempReader : public avi::RecordReader<avi::OdmlTempEntry> {
public:
    // `count` entries from entry `firstEntry`, read through `block`, which the
    // caller keeps for every reader of a run.
    OdmlTempReader(storage::Stream& temp, std::uint64_t firstEntry, std::uint64_t count, std::vector<std::uint8_t>& block)
        : RecordReader(temp, avi::TempIndexFile::kFirstEntryOffset + firstEntry * avi::OdmlTempEntry::kSize, count,
                       block) {}
};

}  // namespace quorvel::rebuild
