#include "rebuild/streams/FormatFill.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "avi/StreamFormatChunk.h"
#include "avi/ChunkId.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"
#include "header/probe/CodecProbe.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

constexpr std::size_t kSampleBytes = 64 * 1024;  // the headers a probe reads lie in front
constexpr std::uint32_t kMicroSecondsPerSecond = 1000000;

// The fields a fill may write: in the stream header or in its format.
struct FillableField {
    const char* name;
    bool inFormat;
    std::uint32_t offset;
    std::uint32_t width;
    bool video;  // else audio
};
constexpr FillableField kFields[] = {
    {"dwScale", false, AVIStreamHeader::kDwScale, 4, true},
    {"dwRate", false, AVIStreamHeader::kDwRate, 4, true},
    {"biWidth", true, BITMAPINFOHEADER::kBiWidth, 4, true},
    {"biHeight", true, BITMAPINFOHEADER::kBiHeight, 4, true},
    {"dwScale", false, AVIStreamHeader::kDwScale, 4, false},
    {"dwRate", false, AVIStreamHeader::kDwRate, 4, false},
    {"dwSampleSize", false, AVIStreamHeader::kDwSampleSize, 4, false},
    {"nAvgBytesPerSec", true, WAVEFORMATEX::kNAvgBytesPerSec, 4, false},
    {"nBlockAlign", true, WAVEFORMATEX::kNBlockAlign, 2, false},
};

[[nodiscard]] std::uint32_t valueAt(Stream& file, std::uint64_t pos, std::uint32_t width) {
    std::uint8_t raw[4] = {};
    file.seek(pos);
    file.read(raw, width);
    return width == 2 ? std::uint32_t(raw[0] | (raw[1] << 8)) : loadLE32(raw);
}

[[nodiscard]] std::vector<std::uint8_t> readSample(Stream& file, const ChunkSample& s) {
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(s.size, kSampleBytes));
    file.seek(s.dataPos);
    bytes.resize(file.read(bytes.data(), bytes.size()));
    return bytes;
}

// Collects the fills of one stream, each only where the field holds less
// than the format allows (0, or the placeholder pair of an audio rate of 0).
class Fills {
public:
    Fills(std::uint64_t headerPos, std::optional<FormatPlace> format) : headerPos_(headerPos), format_(format) {}

    void header(const char* name, std::uint32_t offset, std::uint32_t old, std::uint32_t value) {
        if (value != old) out_.push_back({name, headerPos_ + offset, 4, value});
    }
    void format(const char* name, std::uint32_t offset, std::uint32_t width, std::uint32_t old, std::uint32_t value) {
        if (!format_ || offset + width > format_->size || value == old || value == 0) return;
        if (width == 2 && value > 0xFFFF) return;
        out_.push_back({name, format_->pos + offset, width, value});
    }
    [[nodiscard]] std::vector<FieldFill> take() { return std::move(out_); }

private:
    std::uint64_t headerPos_;
    std::optional<FormatPlace> format_;
    std::vector<FieldFill> out_;
};

// A frame time in microseconds as a rate: the NTSC rates where it rounds to one.
[[nodiscard]] std::optional<header::Rational> rateOfFrameTime(std::uint32_t microSeconds) {
    if (microSeconds == 0) return std::nullopt;
    for (const std::uint32_t num : {24000u, 30000u, 60000u}) {
        if (std::lround(1001.0 * kMicroSecondsPerSecond / num) == microSeconds) return header::Rational{num, 1001};
    }
    const std::uint32_t common = std::gcd(kMicroSecondsPerSecond, microSeconds);
    return header::Rational{kMicroSecondsPerSecond / common, microSeconds / common};
}

void videoFills(Stream& file, const StreamHeaderBlock& block, const std::vector<std::uint8_t>& sample,
                const std::optional<FormatPlace>& format, Fills& fills) {
    const header::VideoProbe probe = header::probeVideo(sample);
    if (block.dwRate() == 0) {
        std::optional<header::Rational> rate = probe.frameRate;
        if (!rate) rate = rateOfFrameTime(valueAt(file, kMainHeaderOffset, 4));
        if (rate) {
            fills.header("dwScale", AVIStreamHeader::kDwScale, block.dwScale(), rate->den);
            fills.header("dwRate", AVIStreamHeader::kDwRate, 0, rate->num);
        }
    }
    if (!format) return;
    if (format->size >= BITMAPINFOHEADER::kSize && probe.width != 0 && probe.height != 0) {
        const std::uint32_t width = valueAt(file, format->pos + BITMAPINFOHEADER::kBiWidth, 4);
        const std::uint32_t height = valueAt(file, format->pos + BITMAPINFOHEADER::kBiHeight, 4);
        if (width == 0) fills.format("biWidth", BITMAPINFOHEADER::kBiWidth, 4, 0, probe.width);
        if (height == 0) fills.format("biHeight", BITMAPINFOHEADER::kBiHeight, 4, 0, probe.height);
    }
}

struct WaveFormat {
    std::uint32_t tag = 0, channels = 0, sampleRate = 0, avgBytes = 0, blockAlign = 0, bits = 0;
};

[[nodiscard]] WaveFormat readWaveFormat(Stream& file, const FormatPlace& f) {
    WaveFormat w;
    w.tag = valueAt(file, f.pos + WAVEFORMATEX::kWFormatTag, 2);
    w.channels = valueAt(file, f.pos + WAVEFORMATEX::kNChannels, 2);
    w.sampleRate = valueAt(file, f.pos + WAVEFORMATEX::kNSamplesPerSec, 4);
    w.avgBytes = valueAt(file, f.pos + WAVEFORMATEX::kNAvgBytesPerSec, 4);
    w.blockAlign = valueAt(file, f.pos + WAVEFORMATEX::kNBlockAlign, 2);
    w.bits = valueAt(file, f.pos + WAVEFORMATEX::kWBitsPerSample, 2);
    return w;
}

// PCM: every missing value follows from the format's others.
void pcmFills(const StreamHeaderBlock& block, const WaveFormat& w, Fills& fills) {
    const std::uint32_t align = w.blockAlign != 0 ? w.blockAlign : w.channels * ((w.bits + 7) / 8);
    fills.format("nBlockAlign", WAVEFORMATEX::kNBlockAlign, 2, w.blockAlign, align);
    if (w.avgBytes == 0) {
        fills.format("nAvgBytesPerSec", WAVEFORMATEX::kNAvgBytesPerSec, 4, 0, w.sampleRate * align);
    }
    if (block.dwRate() == 0 && w.sampleRate != 0) {
        const std::uint32_t scale = std::max<std::uint32_t>(block.dwScale(), 1);
        fills.header("dwScale", AVIStreamHeader::kDwScale, block.dwScale(), scale);
        fills.header("dwRate", AVIStreamHeader::kDwRate, 0, w.sampleRate * scale);
    }
}

// MPEG audio and AC-3. An audio rate of 0 comes with the rest of a writer's
// placeholder set (scale 1, sample size 1, nBlockAlign 1): the set is written
// as one. One frame per chunk: a chunk is a frame of samplesPerFrame samples
// (what a writer finishing the recording writes, right for a variable bit
// rate too). Several frames per chunk, or AC-3 in bytes: bytes at the bit rate.
void compressedFills(const StreamHeaderBlock& block, const WaveFormat& w, const header::AudioProbe& probe,
                     const StreamTally& tally, Fills& fills) {
    const std::uint32_t firstChunk = tally.samples[0].size;
    const std::uint32_t bytesPerSecond = probe.bitrate / 8;
    if (bytesPerSecond == 0) return;
    const bool onePerChunk = firstChunk <= probe.frameBytes + 1;
    bool inBytes = block.dwSampleSize() != 0;
    if (block.dwRate() == 0) {
        inBytes = !onePerChunk || (probe.codec == header::AudioCodec::Ac3 && block.dwSampleSize() != 0);
        const std::uint32_t scale = inBytes ? 1 : probe.samplesPerFrame;
        fills.header("dwScale", AVIStreamHeader::kDwScale, block.dwScale(), scale);
        fills.header("dwRate", AVIStreamHeader::kDwRate, 0, inBytes ? bytesPerSecond : probe.sampleRate);
        fills.header("dwSampleSize", AVIStreamHeader::kDwSampleSize, block.dwSampleSize(), inBytes ? 1 : 0);
    }
    // A chunk's worth of time per block: not below the chunk size in frames.
    const std::uint32_t align = inBytes ? 1 : std::max(probe.samplesPerFrame, probe.frameBytes);
    const bool placeholderAlign = w.blockAlign == 0 || (block.dwRate() == 0 && !inBytes && w.blockAlign < firstChunk);
    if (placeholderAlign) fills.format("nBlockAlign", WAVEFORMATEX::kNBlockAlign, 2, w.blockAlign, align);
    // With a real rate, an nAvgBytesPerSec of 0 is a finished writer's own (ffmpeg's for MP3 without a
    // set bit rate), which readers of compressed audio do without.
    if (w.avgBytes == 0 && block.dwRate() == 0) {
        // Frame by frame, the average over the stream's frames: the bit rate may vary.
        const std::uint64_t samples = std::uint64_t(tally.chunks) * probe.samplesPerFrame;
        const std::uint64_t average = samples == 0 ? 0 : tally.bytes * probe.sampleRate / samples;
        const bool averaged = !inBytes && average > 0 && average <= 0xFFFFFFFFu;
        fills.format("nAvgBytesPerSec", WAVEFORMATEX::kNAvgBytesPerSec, 4, 0,
                     averaged ? std::uint32_t(average) : bytesPerSecond);
    }
}

void audioFills(Stream& file, const StreamHeaderBlock& block, const std::vector<std::uint8_t>& sample,
                const StreamTally& tally, const std::optional<FormatPlace>& format, Fills& fills) {
    if (!format || format->size < WAVEFORMATEX::kPcmSize) return;
    const WaveFormat w = readWaveFormat(file, *format);
    if (w.tag == WAVEFORMATEX::WAVE_FORMAT_PCM) {
        pcmFills(block, w, fills);
        return;
    }
    // The data must be what the format tag names: PCM samples may look like a frame header.
    const header::AudioProbe probe = header::probeAudio(sample);
    const bool mpeg = w.tag == WAVEFORMATEX::WAVE_FORMAT_MPEG || w.tag == WAVEFORMATEX::WAVE_FORMAT_MPEGLAYER3;
    const bool named = probe.codec == header::AudioCodec::Ac3 ? w.tag == WAVEFORMATEX::WAVE_FORMAT_DOLBY_AC3
                                                              : mpeg && probe.codec != header::AudioCodec::Unknown;
    if (!named || probe.sampleRate == 0 || probe.samplesPerFrame == 0) return;
    compressedFills(block, w, probe, tally, fills);
}

}  // namespace

std::optional<FormatPlace> findFormat(Stream& file, std::uint32_t streamHeaderPos) {
    const std::optional<StreamFormatChunk> strf = readStreamFormatChunk(file, streamHeaderPos);
    // A shorter strh would put the format's fields among the stream header's.
    if (!strf || strf->strhSize < AVIStreamHeader::kSize || strf->dataPos + strf->size > strf->listEnd) {
        return std::nullopt;
    }
    return FormatPlace{strf->dataPos, strf->size};
}

std::vector<FieldFill> placeholderFills(Stream& file, const StreamHeaderBlock& block, std::uint32_t streamHeaderPos,
                                        const StreamTally& tally) {
    const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
    if (!type.is("vids") && !type.is("auds")) return {};
    // Only a whole stream header: a shorter one ends among the fields a fill writes.
    const std::optional<FormatPlace> format = findFormat(file, streamHeaderPos);
    if (!format) return {};
    const std::vector<std::uint8_t> sample =
        tally.sampled > 0 ? readSample(file, tally.samples[0]) : std::vector<std::uint8_t>{};
    Fills fills(streamHeaderPos, format);
    if (type.is("vids")) {
        videoFills(file, block, sample, format, fills);
    } else if (!sample.empty()) {
        audioFills(file, block, sample, tally, format, fills);
    }
    return fills.take();
}

std::vector<FieldFill> applyToBlock(const std::vector<FieldFill>& fills, StreamHeaderBlock& block,
                                    std::uint32_t streamHeaderPos) {
    std::vector<FieldFill> rest;
    for (const FieldFill& f : fills) {
        const bool inHeader = f.width == 4 && f.pos >= streamHeaderPos &&
                              f.pos + 4 <= std::uint64_t(streamHeaderPos) + AVIStreamHeader::kSize;
        if (inHeader) {
            storeLE32(&block.bytes[f.pos - streamHeaderPos], f.value);
        } else {
            rest.push_back(f);
        }
    }
    return rest;
}

bool writeFills(Stream& file, const std::vector<FieldFill>& fills) {
    for (const FieldFill& f : fills) {
        std::uint8_t raw[4];
        storeLE32(raw, f.value);
        file.seek(f.pos);
        if (!file.write(raw, f.width)) return false;
    }
    return true;
}

std::vector<FilledField> filledFields(Stream& before, Stream& after) {
    std::vector<FilledField> out;
    std::size_t stream = 0;
    (void)StreamHeaderWalk(after, [&](StreamHeaderBlock& block, std::uint32_t pos) {
        const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
        const std::optional<FormatPlace> format = findFormat(after, pos);
        for (const FillableField& f : kFields) {
            if (!(f.video ? type.is("vids") : type.is("auds"))) continue;
            if (f.inFormat && (!format || f.offset + f.width > format->size)) continue;
            const std::uint64_t at = f.inFormat ? format->pos + f.offset : std::uint64_t(pos) + f.offset;
            const std::uint32_t was = valueAt(before, at, f.width), is = valueAt(after, at, f.width);
            if (was != is) out.push_back({"stream " + std::to_string(stream) + " " + f.name, stream, was, is});
        }
        ++stream;
        return true;
    });
    return out;
}

}  // namespace quorvel::rebuild
