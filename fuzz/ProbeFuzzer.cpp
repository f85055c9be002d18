// Fuzzes the codec probes: any bytes, as the start of a video and of an audio
// chunk, must give an answer without a crash, a hang or a read outside the
// span, and the answer must keep the probes' own bounds. The bytes are copied
// into a buffer of exactly their size, so a read one past the end is caught.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFile.h"
#include "header/probe/CodecProbe.h"

using namespace quorvel;
using namespace quorvel::header;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const VideoProbe video = probeVideo(bytes);
    fuzz::check(video.codec != VideoCodec::Raw, "no signature says raw");
    fuzz::check(video.width <= 0xFFFF && video.height <= 0xFFFF, "a frame size within the codecs' fields");
    fuzz::check(!video.frameRate || (video.frameRate->num != 0 && video.frameRate->den != 0),
                "a frame rate is never 0 or infinite");
    if (video.codec == VideoCodec::Mpeg4Part2) {
        (void)probeVopTicks(bytes, video);
        VopClock clock(video);
        std::vector<std::uint64_t> ticks;
        clock.addChunk(bytes, ticks);
        clock.addChunk(bytes, ticks);
        fuzz::check(ticks.size() <= 2 * (size / 4), "a time for each VOP start code, no more");
    }
    const auto& fcc = video.userDataFourcc;
    fuzz::check(fcc[0] == 0 || fcc == std::array<std::uint8_t, 4>{'X', 'V', 'I', 'D'} ||
                    fcc == std::array<std::uint8_t, 4>{'D', 'X', '5', '0'} ||
                    fcc == std::array<std::uint8_t, 4>{'D', 'I', 'V', 'X'},
                "a fourcc only from an encoder's name");

    const AudioProbe audio = probeAudio(bytes);
    if (audio.codec != AudioCodec::Unknown) {
        fuzz::check(audio.sampleRate >= 8000 && audio.sampleRate <= 48000, "a sample rate of the tables");
        fuzz::check(audio.channels >= 1 && audio.channels <= 6, "one to six channels");
        fuzz::check(audio.frameBytes >= 4 && audio.frameBytes <= 3840, "a frame as long as the tables allow");
        fuzz::check(audio.samplesPerFrame != 0, "samples in every frame");
    }
    return 0;
}
