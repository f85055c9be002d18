#pragma once
// Whether another program writes the file while a run works on it: a recorder
// still appending does not ask for the run's lock. The run notes the file's
// length and time of change when it opens it; before the commit's first byte
// both must be as noted, and after the commit the length must be the one the
// commit leaves.

#include <cstdint>
#include <ctime>

namespace quorvel::rebuild {

class WriterWatch {
public:
    WriterWatch() = default;
    // Notes the file open at fd as it is now.
    explicit WriterWatch(int fd);

    // Neither grown nor written since it was noted (true when it could not be noted).
    [[nodiscard]] bool unchanged() const;
    // Its length now is `size`.
    [[nodiscard]] bool endsAt(std::uint64_t size) const;

private:
    int fd_ = -1;
    bool noted_ = false;
    std::uint64_t size_ = 0;
    timespec modified_{};
};

}  // namespace quorvel::rebuild
