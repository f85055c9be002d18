#pragma once
// Storage in memory that fails on command: the stream layer's answer to a full
// disk, a file-size limit or an I/O error, for tests that must see what the
// rebuild does when a write goes wrong.
//
// Every writeAt, reserve and sync of every backend that shares one FaultPlan
// is a write point, numbered from 1 in the order they happen. The plan fails
// the chosen point, and with `sticky` every point after it too (a disk that
// stays full). A failing writeAt can first store half of its bytes, as a
// short write does.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/MemoryBackend.h"
#include "storage/StreamBackend.h"

namespace quorvel::test {

struct FaultPlan {
    int failAt = 0;        // 0: never fail
    bool sticky = true;
    bool partial = false;  // a failing writeAt stores the first half of its bytes

    int points = 0;                   // write points seen so far
    std::vector<std::string> trace;   // "avi write 40+16", "temp sync", ... one per point

    // Counts a point; true when it must fail.
    bool nextFails(const std::string& what);
};

class FaultyBackend final : public storage::StreamBackend {
public:
    FaultyBackend(std::string name, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                  std::shared_ptr<FaultPlan> plan);

    std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) override;
    bool writeAt(std::uint64_t pos, const void* src, std::size_t n) override;
    std::optional<std::uint64_t> size() override;
    bool reserve(std::uint64_t end) override;
    bool sync() override;

private:
    std::string name_;
    storage::MemoryBackend storage_;  // what the writes that get through reach
    std::shared_ptr<FaultPlan> plan_;
};

}  // namespace quorvel::test
