/*
 * Builds one record per stream header and turns chunk sizes into playing time. The header walk
 * hands over each block, and an audio block leads to a second read right behind it for the format.
 * chunkSeconds needs only such a record, not the file.
 */
#include "rebuild/sync/SyncStreams.h"

#include <cstring>

#include "avi/ByteOrder.h"
#include "avi/ChunkId.h"
#include "avi/StreamHeaderWalk.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

[[nodiscard]] std::uint16_t loadLE16(const std::uint8_t* p) noexcept { return std::uint16_t(p[0] | (p[1] << 8)); }

// The WAVEFORMATEX behind an audio strh of 56 bytes: the block's last 8
// bytes are then "strf" and its size.
void readAudioFormat(Stream& file, const StreamHeaderBlock& block, std::uint32_t pos, SyncStream& out) {
    if (std::memcmp(&block.bytes[56], "strf", 4) != 0) {
        out.format = AudioFormat::Other;
        return;
    }
    std::uint8_t wf[16] = {};
    file.seek(std::uint64_t(pos) + StreamHeaderBlock::kSize);
    // A format cut short by the end of the file leaves blockAlign and bitsPerSample at 0.
    if (file.read(wf, sizeof wf) != sizeof wf) {
        out.format = AudioFormat::Other;
        return;
    }
    const std::uint16_t tag = loadLE16(wf);
    out.blockAlign = loadLE16(wf + 12);
    out.bitsPerSample = loadLE16(wf + 14);
    switch (tag) {
        case 0x0001: out.format = AudioFormat::Pcm; break;
        case 0x0050:
        case 0x0055: out.format = AudioFormat::Mpeg; break;
        case 0x2000: out.format = AudioFormat::Ac3; break;
        default: out.format = AudioFormat::Other; break;
    }
}

}  // namespace

std::vector<SyncStream> readSyncStreams(Stream& file) {
    std::vector<SyncStream> out;
    (void)StreamHeaderWalk(file, [&](StreamHeaderBlock& block, std::uint32_t pos) {
        SyncStream s;
        const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
        s.video = type.is("vids");
        s.audio = type.is("auds");
        s.dwScale = block.dwScale();
        s.dwRate = block.dwRate();
        s.dwSampleSize = block.dwSampleSize();
        if (s.audio) readAudioFormat(file, block, pos, s);
        // Streams of other types are kept too, so that an index here stays the stream number.
        out.push_back(s);
        return true;
    });
    return out;
}

double chunkSeconds(const SyncStream& s, std::uint32_t size) noexcept {
    if (s.dwRate == 0) return 0;
    const double tick = double(s.dwScale) / double(s.dwRate);
    // With scale 1, rate 8000 and sample size 2, 1600 bytes are 800 samples, or 0.1 s.
    if (s.audio && s.dwSampleSize > 0) return tick * double(size) / double(s.dwSampleSize);
    // Size plays no part here: scale 1 and rate 25 give 0.04 s even for 0 bytes.
    return tick;
}

}  // namespace quorvel::rebuild
