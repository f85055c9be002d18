// JPEG: the frame size from the first SOF0, SOF1 or SOF2 segment, reached by
// stepping over the segments in front of it (APPn, DQT, DHT, COM, ...) by
// their lengths.

#include "header/probe/ProbeParts.h"

namespace quorvel::header {

namespace {

std::uint32_t loadBE16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 8) | bytes[at + 1];
}

// Markers that stand alone, with no length behind them.
bool isStandalone(std::uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool isFrameHeader(std::uint8_t marker) { return marker >= 0xC0 && marker <= 0xC2; }

}  // namespace

VideoProbe probeJpeg(std::span<const std::uint8_t> chunk) {
    VideoProbe probe;
    if (chunk.size() < 4 || chunk[0] != 0xFF || chunk[1] != 0xD8 || chunk[2] != 0xFF)
        return probe;
    probe.codec = VideoCodec::Jpeg;
    std::size_t at = 2;
    while (at + 2 <= chunk.size()) {
        if (chunk[at] != 0xFF) return probe;  // no marker where one belongs
        const std::uint8_t marker = chunk[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (isStandalone(marker)) continue;
        if (marker == 0xD9 || marker == 0xDA || at + 2 > chunk.size()) return probe;
        const std::uint32_t length = loadBE16(chunk, at);
        if (length < 2) return probe;
        if (isFrameHeader(marker)) {
            // length, precision, height, width
            if (length < 8 || at + 7 > chunk.size()) return probe;
            probe.height = loadBE16(chunk, at + 3);
            probe.width = loadBE16(chunk, at + 5);
            return probe;
        }
        at += length;
    }
    return probe;
}

}  // namespace quorvel::header
