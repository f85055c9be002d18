#pragma once
// Reads a range of the OpenDML entries of "~temp.idx" in 64 KiB blocks.

#include <cstdint>
#include <vector>

#include "avi/OdmlLayout.h"
#include "avi/Stream.h"

namespace quorvel::rebuild {

class OdmlTempReader {
public:
    // Reads through `block`, which the caller keeps for every reader of a run.
    OdmlTempReader(avi::Stream& temp, std::uint64_t firstEntry, std::uint64_t count, std::vector<std::uint8_t>& block);
    static constexpr std::size_t kBlockEntries = 3276;  // about 64 KiB
    // The next entry of the range; false at its end or when the file ends early.
    [[nodiscard]] bool next(avi::OdmlTempEntry& entry);
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    avi::Stream& temp_;
    std::uint64_t nextEntry_;
    std::uint64_t left_;
    std::vector<std::uint8_t>& block_;
    std::size_t have_ = 0;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace quorvel::rebuild
