/*
 * Describes small AVI files in memory as AviParts, leaving it to the caller to turn them into
 * bytes; both builders share one stream header setup.
 */
#include "UiFixtures.h"

namespace quorvel::test {

AviParts unindexedClip(std::uint32_t dwLength, std::uint32_t dwRate, int frames) {
    AviParts p;
    p.streams = {StreamHeaderFields{"vids", "none", 1, dwRate, dwLength, 0}};
    for (int i = 0; i < frames; ++i) {
        // The last byte is the frame number, so payloads stay distinct for up to 256 frames.
        append(p.moviChunks, chunk("00dc", {std::uint8_t(i == 0 ? 0x00 : 0x40), 1, 2, std::uint8_t(i)}));
    }
    p.totalFrames = 9999;
    return p;
}

AviParts clipWithInvalidData(int frames) {
    // Asking for 0 frames keeps moviChunks empty for the loop below, while the stream length still
    // declares the full count.
    AviParts p = unindexedClip(std::uint32_t(frames), 25, 0);
    for (int i = 0; i < frames; ++i) {
        append(p.moviChunks, fourcc("zzzz"));  // no 'w' or 'd': the search lands on the frame's id
        append(p.moviChunks, chunk("00dc", {0x00, 1}));
    }
    return p;
}

}  // namespace quorvel::test
