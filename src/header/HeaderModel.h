#pragma once
// The parts of an AVI header, as a rebuilt one is made of them: the main
// header, one stream list per stream (its strh and strf, then further chunks
// such as codec data, an index reservation, vprp or strn), an optional odml
// list, and JUNK to fill. Laid out by layOut (HeaderLayout.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "avi/AviLayout.h"

namespace quorvel::header {

// A chunk inside a stream list behind strh and strf, kept as its bytes.
struct ExtraChunk {
    std::array<char, 4> id{};         // "vprp", "strn", "indx", "JUNK", "strd", ...
    std::vector<std::uint8_t> data;   // padded to an even size when laid out
    // A reader does without it: it may be left out when the header does not
    // fit its space otherwise (an index reservation, vprp, strn).
    bool optional = false;
};

struct StreamPart {
    avi::AVIStreamHeader strh;
    std::vector<std::uint8_t> strf;  // BITMAPINFOHEADER or WAVEFORMATEX, codec data included
    std::vector<ExtraChunk> extras;  // in file order
};

struct HeaderModel {
    avi::MainAVIHeader avih;
    std::vector<StreamPart> streams;   // in stream number order
    // The data of the odml list's dmlh (at least 4 bytes: dwTotalFrames);
    // none: no odml list.
    std::optional<std::vector<std::uint8_t>> dmlh;
};

}  // namespace quorvel::header
