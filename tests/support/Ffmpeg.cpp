/*
 * Runs ffmpeg through the shell to make clips and to collect decode errors, and walks the RIFF
 * chunks of a file in memory to find its stream headers, movi list and idx1. The walk goes from
 * one chunk header to the next by the stored sizes; at hdrl it hands the children to a second walk
 * that collects the stream types.
 */
#include "support/Ffmpeg.h"

#include <stdexcept>

#include "support/TempDir.h"

namespace quorvel::test {

namespace {

[[nodiscard]] std::string idAt(const Bytes& b, std::size_t pos) {
    return std::string(b.begin() + long(pos), b.begin() + long(pos) + 4);
}

// Chunks start at even offsets, so size 5 takes 6 bytes. Widening before the addition keeps size
// 0xFFFFFFFF from wrapping to 0 where size_t has 64 bits.
[[nodiscard]] std::size_t padded(std::uint32_t size) { return std::size_t(size) + (size & 1); }

void readStreamHeaders(const Bytes& b, std::size_t begin, std::size_t end, RiffLayout& out) {
    for (std::size_t p = begin; p + 8 <= end && p + 8 <= b.size();) {
        const std::uint32_t size = readLE32At(b, p + 4);
        // The strh must be the first child of strl. Its data then starts 20 bytes in (12 for the
        // list head, 8 for the chunk header) and opens with the stream type.
        if (idAt(b, p) == "LIST" && p + 24 <= b.size() && idAt(b, p + 8) == "strl" && idAt(b, p + 12) == "strh") {
            out.streams.push_back({idAt(b, p + 20), std::uint32_t(p + 20)});
        }
        p += 8 + padded(size);
    }
}

}  // namespace

bool makeClip(const std::string& path, const ClipSettings& s) {
    const std::string duration = std::to_string(s.seconds);
    // extraVideoArgs stays unquoted so that the shell splits it into separate options.
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + s.size +
                            ":rate=" + std::to_string(s.fps) + ":duration=" + duration +
                            " -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(s.audioRate) +
                            ":duration=" + duration + " -c:v " + s.videoCodec + " " + s.extraVideoArgs +
                            " -c:a pcm_s16le " + shellQuote(path);
    return runCommand(cmd) == 0;
}

std::string ffmpegDecodeErrors(const std::string& path) {
    int status = 0;
    const std::string out =
        commandOutput("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f null - 2>&1", &status);
    if (status != 0) return out + "(ffmpeg exit status " + std::to_string(status) + ")";
    return out;
}

RiffLayout readRiffLayout(const Bytes& b) {
    RiffLayout out;
    bool haveHdrl = false;
    bool haveMovi = false;
    for (std::size_t p = 12; p + 8 <= b.size();) {
        const std::string id = idAt(b, p);
        const std::uint32_t size = readLE32At(b, p + 4);
        if (id == "LIST" && p + 12 <= b.size()) {
            const std::string type = idAt(b, p + 8);
            if (type == "hdrl") {
                haveHdrl = true;
                readStreamHeaders(b, p + 12, p + 8 + size, out);
            } else if (type == "movi" && !haveMovi) {
                haveMovi = true;
                out.moviSizeOffset = std::uint32_t(p + 4);
                out.moviStart = std::uint32_t(p + 8);
            }
        } else if (id == "idx1") {
            out.idx1Pos = std::uint32_t(p);
        }
        p += 8 + padded(size);
    }
    if (!haveHdrl || !haveMovi) throw std::runtime_error("no hdrl or no movi list");
    return out;
}

}  // namespace quorvel::test
