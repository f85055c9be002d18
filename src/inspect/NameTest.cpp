#include "inspect/NameTest.h"

namespace quorvel::inspect {

bool passesNameTest(std::string_view utf8Name) noexcept {
    // Walk back over the last three code points; continuation bytes are 10xxxxxx.
    std::size_t start = utf8Name.size();
    for (int chars = 0; chars < 3; ++chars) {
        if (start == 0) return false;  // fewer than 3 characters: the empty text
        --start;
        while (start > 0 && (static_cast<unsigned char>(utf8Name[start]) & 0xC0) == 0x80) --start;
    }
    const std::string_view tail = utf8Name.substr(start);
    if (tail.size() != 3) return false;  // a multi-byte character cannot lower-case to a, v or i
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return lower(tail[0]) == 'a' && lower(tail[1]) == 'v' && lower(tail[2]) == 'i';
}

}  // namespace quorvel::inspect
