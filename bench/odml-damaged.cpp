// Writes an OpenDML file damaged as an interrupted recording leaves it: three
// segments of FRAMES tiny video frames each (and a PCM chunk behind each
// frame), with a JUNK gap of GAP MiB (default 3072) inside the second and the
// third segment's movi lists behind half of their frames. The gaps are holes
// of a sparse file: with the default the second half of the third segment lies
// past 2^32 (at about 6 GiB) at no cost of disk. The file is then cut three
// quarters into the third segment: its standard indexes are gone, its RIFF
// and movi sizes are 0, the super index entries that pointed at it are zeros,
// and the header counts are 0.
//
//   quorvel-odml-damaged [--gap MIB] FRAMES OUT.avi

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "support/OdmlBuilder.h"

namespace {

using quorvel::test::Bytes;

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t gapMib = 3072;
    int arg = 1;
    if (argc > 2 && std::string_view(argv[1]) == "--gap") {
        gapMib = std::strtoull(argv[2], nullptr, 10);
        arg += 2;
    }
    if (argc - arg != 2 || std::atoi(argv[arg]) < 2 || gapMib >= 4096) {
        std::fprintf(stderr, "usage: %s [--gap MIB] FRAMES OUT.avi (MIB below 4096)\n", argv[0]);
        return 2;
    }
    const std::string out = argv[arg + 1];
    try {
        quorvel::test::OdmlParts parts;
        parts.segments = 3;
        parts.framesPerSegment = std::atoi(argv[arg]);
        parts.gapBytes = gapMib << 20;
        parts.gapSegment = 1;
        const quorvel::test::OdmlFileLayout layout = quorvel::test::writeOdmlFile(out, parts);

        // Cut in the middle of a chunk three quarters into the last segment
        // (behind its gap).
        const quorvel::test::OdmlSegmentAt& last = layout.segments.back();
        std::size_t firstOfLast = 0;
        while (layout.chunks[firstOfLast].segment != 2) ++firstOfLast;
        const std::size_t lastCount = layout.chunks.size() - firstOfLast;
        const quorvel::test::OdmlChunk& cutIn = layout.chunks[firstOfLast + lastCount * 3 / 4];
        quorvel::test::resizeFile(out, cutIn.pos + 8 + cutIn.size / 2);

        quorvel::test::patchFile(out, last.riffPos + 4, zeros(4));          // RIFF size
        quorvel::test::patchFile(out, last.moviListType - 4, zeros(4));     // movi size
        for (const std::uint64_t indx : layout.indxPos) {
            // One entry fewer in use; the last segment's slot is zeros.
            quorvel::test::patchFile(out, indx + 8 + 4, quorvel::test::le32(2));
            quorvel::test::patchFile(out, indx + 8 + 24 + 2 * 16, zeros(16));
        }
        quorvel::test::patchFile(out, 32 + 16, zeros(4));  // avih dwTotalFrames
        for (const std::uint64_t strh : layout.streamHeaderPos) quorvel::test::patchFile(out, strh + 32, zeros(4));
        quorvel::test::patchFile(out, layout.dmlhPos, zeros(4));
        std::printf("%s: %zu chunks built, cut to %llu bytes\n", out.c_str(), layout.chunks.size(),
                    static_cast<unsigned long long>(cutIn.pos + 8 + cutIn.size / 2));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), e.what());
        return 1;
    }
    return 0;
}
