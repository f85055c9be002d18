/*
 * Translates between the codes an AVI header stores and the codec enums used by the probes, in
 * both directions, and gives the enums printable names. The functions share no state, so they can
 * be called in any order. The two directions are not exact inverses: several codes lead to one
 * codec, while a codec leads back to a single code. XVID, for example, reads as Mpeg4Part2, whose
 * own code is FMP4.
 */
#include "header/CodecTags.h"

#include <cctype>
#include <cstring>

#include "avi/AviLayout.h"

namespace quorvel::header {

using namespace quorvel::avi;

namespace {

// Compares exactly four bytes, so each entry must be upper case and padded with spaces to four
// characters, as in "RGB ".
[[nodiscard]] bool oneOf(const char upper[5], std::initializer_list<const char*> codes) noexcept {
    for (const char* c : codes) {
        if (std::memcmp(upper, c, 4) == 0) return true;
    }
    return false;
}

}  // namespace

VideoCodec videoCodecOfFourcc(const std::uint8_t fourcc[4]) noexcept {
    if (loadLE32(fourcc) == 0) return VideoCodec::Raw;
    char up[5] = {};
    // Upper-casing lets "xvid" match "XVID"; digits and spaces stay as they are.
    for (int i = 0; i < 4; ++i) up[i] = char(std::toupper(fourcc[i]));
    if (oneOf(up, {"MJPG", "AVRN", "LJPG", "JPGL", "JPEG", "DMB1", "MJPA"})) return VideoCodec::Jpeg;
    if (oneOf(up, {"H264", "X264", "AVC1", "DAVC", "VSSH", "AVCB"})) return VideoCodec::H264;
    if (oneOf(up, {"XVID", "DIVX", "DX50", "FMP4", "MP4V", "DIV5", "3IV2", "M4S2", "RMP4", "SEDG", "BLZ0", "UMP4"})) {
        return VideoCodec::Mpeg4Part2;
    }
    if (oneOf(up, {"RGB ", "DIB ", "RAW "})) return VideoCodec::Raw;
    return VideoCodec::Unknown;
}

// Raw and Unknown both end as four zero bytes, which videoCodecOfFourcc reads back as Raw, so a
// caller that must tell them apart has to look at the codec itself.
std::array<std::uint8_t, 4> fourccOf(VideoCodec codec) noexcept {
    auto code = [](const char* c) {
        return std::array<std::uint8_t, 4>{std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), std::uint8_t(c[3])};
    };
    switch (codec) {
        case VideoCodec::Jpeg: return code("MJPG");
        case VideoCodec::H264: return code("H264");
        case VideoCodec::Mpeg4Part2: return code("FMP4");
        case VideoCodec::Raw:
        case VideoCodec::Unknown: break;
    }
    return {0, 0, 0, 0};
}

std::array<std::uint8_t, 4> fourccOf(const VideoProbe& probe) noexcept {
    // A zero first byte means that the probe holds no encoder code; the codec's general code is
    // used then.
    if (probe.codec == VideoCodec::Mpeg4Part2 && probe.userDataFourcc[0] != 0) return probe.userDataFourcc;
    return fourccOf(probe.codec);
}

std::uint16_t formatTagOf(AudioCodec codec) noexcept {
    switch (codec) {
        case AudioCodec::MpegLayer1:
        case AudioCodec::MpegLayer2: return WAVEFORMATEX::WAVE_FORMAT_MPEG;
        case AudioCodec::MpegLayer3: return WAVEFORMATEX::WAVE_FORMAT_MPEGLAYER3;
        case AudioCodec::Ac3: return WAVEFORMATEX::WAVE_FORMAT_DOLBY_AC3;
        case AudioCodec::Unknown: break;
    }
    return 0;
}

// Wider than formatTagOf: layer II data also fits the MP3 tag, though formatTagOf would give it
// the MPEG one. Unknown fits no tag, not even the 0 that formatTagOf returns for it.
bool formatTagFits(std::uint16_t tag, AudioCodec codec) noexcept {
    switch (codec) {
        case AudioCodec::MpegLayer1:
        case AudioCodec::MpegLayer2:
        case AudioCodec::MpegLayer3:
            // Readers decode any MPEG audio layer under either tag.
            return tag == WAVEFORMATEX::WAVE_FORMAT_MPEG || tag == WAVEFORMATEX::WAVE_FORMAT_MPEGLAYER3;
        case AudioCodec::Ac3: return tag == WAVEFORMATEX::WAVE_FORMAT_DOLBY_AC3;
        case AudioCodec::Unknown: break;
    }
    return false;
}

const char* videoCodecName(VideoCodec codec) noexcept {
    switch (codec) {
        case VideoCodec::Jpeg: return "JPEG";
        case VideoCodec::H264: return "H.264";
        case VideoCodec::Mpeg4Part2: return "MPEG-4 Part 2";
        case VideoCodec::Raw: return "raw";
        case VideoCodec::Unknown: break;
    }
    return "unknown";
}

const char* audioCodecName(AudioCodec codec) noexcept {
    switch (codec) {
        case AudioCodec::MpegLayer1: return "MPEG audio layer I";
        case AudioCodec::MpegLayer2: return "MPEG audio layer II";
        case AudioCodec::MpegLayer3: return "MP3";
        case AudioCodec::Ac3: return "AC-3";
        case AudioCodec::Unknown: break;
    }
    return "unknown";
}

}  // namespace quorvel::header
