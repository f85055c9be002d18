#pragma once
// What a probe answers: the codec it found in a chunk's first bytes and what
// the bitstream says of the frame size, the frame rate and the audio format.
// Plain values, shared by the dispatch and each codec's probe.

#include <array>
#include <cstdint>
#include <optional>

namespace quorvel::header {

// Frames per second = num / den.
struct Rational {
    std::uint32_t num = 0, den = 0;
    friend bool operator==(const Rational&, const Rational&) = default;
};

enum class VideoCodec { Unknown, Jpeg, H264, Mpeg4Part2, Raw };

struct VideoProbe {
    VideoCodec codec = VideoCodec::Unknown;
    std::uint32_t width = 0, height = 0;
    // Only where the bitstream states it: H.264 VUI timing, an MPEG-4 VOL with
    // a fixed VOP rate.
    std::optional<Rational> frameRate;
    // H.264: profile_idc of the SPS. Otherwise 0.
    std::uint32_t profile = 0;
    // H.264: the NAL units are prefixed by their 4-byte big-endian length
    // instead of start codes.
    bool lengthPrefixed = false;
    // MPEG-4 Part 2: vop_time_increment_resolution of the VOL (ticks per
    // second), 0 when there is no VOL. With no fixed VOP rate the frame rate
    // follows from the ticks of two frames (probeVopTicks).
    std::uint32_t timeResolution = 0;
    // MPEG-4 Part 2: the VOL's shape and how many bits the VOP time increment
    // takes; needed to read a VOP header. 0 when there is no VOL.
    std::uint32_t vopIncrementBits = 0;
    // MPEG-4 Part 2: the fourcc the encoder's user data in front of the
    // first VOP names (XVID, DX50, DIVX); zeros where it names none.
    std::array<std::uint8_t, 4> userDataFourcc{};
};

enum class AudioCodec { Unknown, MpegLayer1, MpegLayer2, MpegLayer3, Ac3 };

struct AudioProbe {
    AudioCodec codec = AudioCodec::Unknown;
    std::uint32_t sampleRate = 0, channels = 0, samplesPerFrame = 0;
    std::uint32_t bitrate = 0;     // bits per second
    std::uint32_t frameBytes = 0;  // the whole frame, header and padding included
};

}  // namespace quorvel::header
