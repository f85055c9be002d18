#include "support/Recording.h"

namespace quorvel::test {

Bytes recordingChunks(int frames) {
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        Bytes video = filled(std::size_t(20 + i % 7), std::uint8_t(i));
        video[0] = (i % 5 == 0) ? 0x00 : 0x40;
        append(out, chunk("00dc", video));
        append(out, chunk("01wb", filled(std::size_t(9 + i % 4), 0x80)));
    }
    return out;
}

}  // namespace quorvel::test
