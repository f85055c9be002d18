/*
 * Builds the chunks frame by frame, cycling video through 20 to 26 bytes and audio through 9 to
 * 12, so odd sizes occur too.
 */
#include "support/Recording.h"

namespace quorvel::test {

AviParts recordingParts(int frames) {
    AviParts p;
    p.streams = {StreamHeaderFields{"vids", "MJPG", 1, 25, 0, 0}, StreamHeaderFields{"auds", "\x01", 1, 8000, 0, 1}};
    for (int i = 0; i < frames; ++i) {
        Bytes video = filled(std::size_t(20 + i % 7), std::uint8_t(i));
        // Replaces the fill byte, which would otherwise follow the frame number.
        video[0] = (i % 5 == 0) ? 0x00 : 0x40;
        append(p.moviChunks, chunk("00dc", video));
        append(p.moviChunks, chunk("01wb", filled(std::size_t(9 + i % 4), 0x80)));
    }
    return p;
}

}  // namespace quorvel::test
