#pragma once
// A look elsewhere in a stream between two reads of the scan must leave the
// stream as the scan left it: at the same position, in the same end-of-file
// state and with the same position limit.

#include <cstdint>

#include "storage/Stream.h"

namespace quorvel::rebuild {

// Sets the end-of-file state and leaves the position where it is: a read that
// can deliver nothing does both.
inline void setEndOfFileState(storage::Stream& file) {
    const std::uint64_t limit = file.positionLimit();
    std::uint8_t none = 0;
    file.setPositionLimit(0);
    (void)file.read(&none, 1);
    file.setPositionLimit(limit);
}

// Puts the stream back, when it goes out of scope, as it was when it was made.
class KeptPlace {
public:
    explicit KeptPlace(storage::Stream& file)
        : file_(file), pos_(file.tell()), eof_(file.eof()), limit_(file.positionLimit()) {}
    ~KeptPlace() {
        file_.setPositionLimit(limit_);
        file_.seek(pos_);
        if (eof_) setEndOfFileState(file_);
    }
    KeptPlace(const KeptPlace&) = delete;
    KeptPlace& operator=(const KeptPlace&) = delete;

private:
    storage::Stream& file_;
    std::uint64_t pos_;
    bool eof_;
    std::uint64_t limit_;
};

}  // namespace quorvel::rebuild
