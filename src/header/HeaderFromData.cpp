/*
 * Builds a whole AVI header from a survey of the chunks, with the user's options filling in what
 * the data cannot tell. headerFromData prepares one StreamPart per stream number, lets addVideo or
 * addAudio fill each, then writes the main header and the counts. A stream that cannot be
 * described does not stop the others: a shared Builder gathers the reasons and the wanted options,
 * and the status is looked at only after the last stream. The counts come last because they depend
 * on the sample sizes stored for audio.
 */
#include "header/HeaderFromData.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "avi/AviLayout.h"
#include "header/CodecTags.h"

namespace quorvel::header {

using namespace quorvel::avi;

namespace {

// The state of one headerFromData call. Survey and options are held by reference, so both must
// outlive it.
struct Builder {
    const DataSurvey& survey;
    const DataOptions& options;
    BuiltHeader out;
    std::string why;  // every reason it cannot be built, "; " between them
    bool pcmUsed = false;

    // An option is listed once, while every reason is kept: two unknown audio streams give two
    // reasons and a single --audio in missing.
    void need(const std::string& option, const std::string& because) {
        if (std::find(out.missing.begin(), out.missing.end(), option) == out.missing.end()) out.missing.push_back(option);
        fail(because);
    }
    // The status is made anew from the whole text, so a later reason joins the earlier ones
    // instead of replacing them.
    void fail(const std::string& because) {
        if (!why.empty()) why += "; ";
        why += because;
        out.status = Status::failure(why);
    }
};

std::string streamName(const StreamSurvey& s) { return "stream " + std::to_string(s.number); }

void addVideo(Builder& b, const StreamSurvey& s, StreamPart& part) {
    const VideoProbe& v = s.video;
    // GStreamer names its MJPEG chunks "##db": the data decides.
    if (v.codec == VideoCodec::Raw || (s.kind == ChunkKind::Uncompressed && v.codec == VideoCodec::Unknown)) {
        b.need("--reference", streamName(s) + " is uncompressed video: its frame size and depth need --reference");
        return;
    }
    if (v.codec == VideoCodec::Unknown) {
        b.need("--reference", streamName(s) + ": its chunks show no codec Quorvel can tell; it needs --reference");
        return;
    }
    // A codec can be recognised without the part of its bitstream that carries the frame size; a 0
    // in either dimension marks that case.
    if (v.width == 0 || v.height == 0) {
        const char* header = v.codec == VideoCodec::H264 ? " sequence parameter set" : v.codec == VideoCodec::Jpeg ? " frame header" : " VOL header";
        b.need("--reference", streamName(s) + ": no " + std::string(videoCodecName(v.codec)) + header +
                                  " is left to tell the frame size; it needs --reference");
        return;
    }
    std::optional<Rational> rate = b.options.fps ? b.options.fps : dataFrameRate(s);
    if (!rate) {
        b.need("--fps", streamName(s) + ": " + videoCodecName(v.codec) + " carries no frame rate; give --fps RATE");
        return;
    }
    // Kept for fillMainHeader, which derives the microseconds per frame from it.
    b.out.frameRate = *rate;
    const auto fcc = fourccOf(v);
    part.strh.setType("vids");
    part.strh.setHandler(fcc.data());
    // The rate stays a fraction, dwRate over dwScale: 30000 over 1001 is 29.97 fps without
    // rounding.
    part.strh.setField(AVIStreamHeader::kDwScale, rate->den);
    part.strh.setField(AVIStreamHeader::kDwRate, rate->num);
    part.strh.setField(AVIStreamHeader::kDwQuality, 0xFFFFFFFFu);
    // rcFrame is four 16-bit values: left, top, right, bottom. Offsets 4 and 6 are right and
    // bottom, which equal width and height for a frame at the origin.
    storeLE16(&part.strh.bytes[AVIStreamHeader::kRcFrame + 4], std::uint16_t(v.width));
    storeLE16(&part.strh.bytes[AVIStreamHeader::kRcFrame + 6], std::uint16_t(v.height));
    part.strf.assign(BITMAPINFOHEADER::kSize, 0);
    storeLE32(&part.strf[BITMAPINFOHEADER::kBiSize], BITMAPINFOHEADER::kSize);
    storeLE32(&part.strf[BITMAPINFOHEADER::kBiWidth], v.width);
    storeLE32(&part.strf[BITMAPINFOHEADER::kBiHeight], v.height);
    storeLE16(&part.strf[BITMAPINFOHEADER::kBiPlanes], 1);
    storeLE16(&part.strf[BITMAPINFOHEADER::kBiBitCount], 24);
    std::copy(fcc.begin(), fcc.end(), part.strf.begin() + BITMAPINFOHEADER::kBiCompression);
    // The bytes of one frame at the 24 bits stated above: 640 x 480 gives 921600.
    storeLE32(&part.strf[BITMAPINFOHEADER::kBiSizeImage], v.width * v.height * 3);
}

// Writes the fixed fields over the front of strf and keeps the bytes behind them. A caller with
// extra format data must size strf first, because cbSize is whatever exceeds the WAVEFORMATEX: the
// 30 bytes of MP3 leave 12, a two-byte AAC configuration leaves 2, PCM leaves 0.
void setWaveFormat(StreamPart& part, std::uint16_t tag, std::uint32_t channels, std::uint32_t rate,
                   std::uint32_t avgBytes, std::uint32_t blockAlign, std::uint32_t bits) {
    part.strf.resize(std::max<std::size_t>(part.strf.size(), WAVEFORMATEX::kSize), 0);
    storeLE16(&part.strf[WAVEFORMATEX::kWFormatTag], tag);
    storeLE16(&part.strf[WAVEFORMATEX::kNChannels], std::uint16_t(channels));
    storeLE32(&part.strf[WAVEFORMATEX::kNSamplesPerSec], rate);
    storeLE32(&part.strf[WAVEFORMATEX::kNAvgBytesPerSec], avgBytes);
    // The field has 16 bits; without the cap a large chunk size would wrap round to a small
    // alignment.
    storeLE16(&part.strf[WAVEFORMATEX::kNBlockAlign], std::uint16_t(std::min<std::uint32_t>(blockAlign, 0xFFFF)));
    storeLE16(&part.strf[WAVEFORMATEX::kWBitsPerSample], std::uint16_t(bits));
    storeLE16(&part.strf[WAVEFORMATEX::kCbSize], std::uint16_t(part.strf.size() - WAVEFORMATEX::kSize));
}

// MPEG audio and AC-3: one frame of samplesPerFrame samples per chunk, a
// block alignment no smaller than a chunk (readers time a chunk as one block).
void addFramedAudio(const StreamSurvey& s, StreamPart& part) {
    const AudioProbe& a = s.audio;
    // One chunk is one unit of time: 1152 samples at 48000 Hz last 24 ms. The dwSampleSize of 0
    // makes applyCounts record the number of chunks as the stream's length.
    part.strh.setField(AVIStreamHeader::kDwScale, a.samplesPerFrame);
    part.strh.setField(AVIStreamHeader::kDwRate, a.sampleRate);
    part.strh.setField(AVIStreamHeader::kDwSampleSize, 0);
    const std::uint32_t blockAlign = std::max(a.samplesPerFrame, s.largest);
    const bool mp3 = a.codec == AudioCodec::MpegLayer3;
    if (mp3) part.strf.assign(30, 0);  // MPEGLAYER3WAVEFORMAT
    setWaveFormat(part, formatTagOf(a.codec), a.channels, a.sampleRate, a.bitrate / 8, blockAlign,
                  a.codec == AudioCodec::Ac3 ? 16 : 0);
    if (mp3) {
        storeLE16(&part.strf[18], 1);  // wID: MPEGLAYER3_ID_MPEG
        storeLE32(&part.strf[20], 2);  // fdwFlags: no padding
        storeLE16(&part.strf[24], std::uint16_t(std::min<std::uint32_t>(a.frameBytes, 0xFFFF)));
        storeLE16(&part.strf[26], 1);  // nFramesPerBlock
    }
}

constexpr std::uint16_t kWaveFormatAac = 0x00FF;

// AudioSpecificConfig of AAC-LC: object type 2, the sampling frequency index
// (or 15 and the rate itself), the channel configuration, three zero bits.
std::vector<std::uint8_t> aacLcConfig(std::uint32_t rate, std::uint32_t channels) {
    static constexpr std::uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                               22050, 16000, 12000, 11025, 8000,  7350};
    std::uint32_t index = 15;
    for (std::uint32_t i = 0; i < std::size(kRates); ++i) {
        if (kRates[i] == rate) index = i;
    }
    // For 44100 Hz stereo the fields are 00010, 0100, 0010 and 000, together the bytes 12 10 in
    // hex. A rate outside the table takes 40 bits, so five bytes.
    std::uint64_t bits = 2;  // AAC LC
    unsigned count = 5;
    bits = bits << 4 | index;
    count += 4;
    if (index == 15) {
        bits = bits << 24 | rate;
        count += 24;
    }
    // Channel configuration 7 means eight channels; other counts are written as they are.
    bits = bits << 4 | (channels == 8 ? 7 : channels);
    bits <<= 3;
    count += 7;
    const unsigned bytes = (count + 7) / 8;
    bits <<= bytes * 8 - count;
    std::vector<std::uint8_t> out(bytes);
    // The highest byte goes first, as a bitstream is read from its top bit down.
    for (unsigned i = 0; i < bytes; ++i) out[i] = std::uint8_t(bits >> (8 * (bytes - 1 - i)));
    return out;
}

// AAC: 1024 samples per chunk, the configuration behind the WAVEFORMATEX.
void addAacAudio(const StreamSurvey& s, const AacFormat& f, StreamPart& part) {
    part.strh.setField(AVIStreamHeader::kDwScale, 1024);
    part.strh.setField(AVIStreamHeader::kDwRate, f.sampleRate);
    part.strh.setField(AVIStreamHeader::kDwSampleSize, 0);
    const std::vector<std::uint8_t> config = aacLcConfig(f.sampleRate, f.channels);
    // The configuration has to be appended before setWaveFormat runs, or cbSize would not count
    // it.
    part.strf.assign(WAVEFORMATEX::kSize, 0);
    part.strf.insert(part.strf.end(), config.begin(), config.end());
    // At least one chunk is assumed, so the division below cannot be by zero. 100 chunks of 40000
    // bytes in all at 48000 Hz are 102400 samples, which gives 18750 bytes per second.
    const std::uint64_t samples = std::max<std::uint64_t>(s.chunks, 1) * 1024;
    const auto avgBytes = std::uint32_t(std::min<std::uint64_t>(s.bytes * f.sampleRate / samples, 0xFFFFFFFFu));
    // A raw AAC frame holds at most 768 bytes per channel.
    const std::uint32_t blockAlign = std::max(768 * f.channels, s.largest);
    setWaveFormat(part, kWaveFormatAac, f.channels, f.sampleRate, avgBytes, blockAlign, 16);
}

void addAudio(Builder& b, const StreamSurvey& s, StreamPart& part) {
    part.strh.setType("auds");
    const std::uint8_t one[4] = {1, 0, 0, 0};
    part.strh.setHandler(one);
    // What the frame headers say comes before the options here, unlike the frame rate, where --fps
    // wins. If both audio formats are given for an unknown stream, AAC is taken.
    if (s.audio.codec != AudioCodec::Unknown && s.audio.sampleRate != 0 && s.audio.samplesPerFrame != 0) {
        addFramedAudio(s, part);
        return;
    }
    if (b.options.aac) {
        addAacAudio(s, *b.options.aac, part);
        return;
    }
    if (!b.options.pcm) {
        b.need("--audio", streamName(s) + ": its chunks hold no MPEG audio or AC-3 frame header; PCM needs "
                                          "--audio pcm:RATE:CHANNELS:BITS, AAC --audio aac:RATE:CHANNELS, "
                                          "other codecs --reference");
        return;
    }
    const PcmFormat& p = *b.options.pcm;
    // Bits are rounded up to whole bytes per sample: 12-bit stereo takes 4 bytes per sample frame,
    // as 16-bit stereo does.
    const std::uint32_t blockAlign = p.channels * ((p.bitsPerSample + 7) / 8);
    // A divisor of the greatest common divisor divides every chunk size, so one test covers them
    // all. Sizes 4096 and 6144 have 2048: blocks of 4 bytes fit, blocks of 6 leave 2 over. No
    // option is added to missing, since the format was given and is contradicted by the data.
    if (s.sizeGcd % blockAlign != 0) {
        b.fail(streamName(s) + ": its chunks are no whole number of " + std::to_string(blockAlign) +
               "-byte sample frames of the PCM format given");
        return;
    }
    // PCM is timed in sample frames, not chunks, so applyCounts divides the stream's bytes by this
    // block size for the length.
    part.strh.setField(AVIStreamHeader::kDwScale, 1);
    part.strh.setField(AVIStreamHeader::kDwRate, p.sampleRate);
    part.strh.setField(AVIStreamHeader::kDwSampleSize, blockAlign);
    part.strf.assign(WAVEFORMATEX::kSize, 0);
    setWaveFormat(part, WAVEFORMATEX::WAVE_FORMAT_PCM, p.channels, p.sampleRate, p.sampleRate * blockAlign,
                  blockAlign, p.bitsPerSample);
}

void fillMainHeader(BuiltHeader& out, const DataSurvey& survey) {
    avi::MainAVIHeader& m = out.model.avih;
    if (out.frameRate.num != 0) {
        // 30000/1001 fps gives 33366.67, stored as 33367.
        const double us = 1e6 * out.frameRate.den / out.frameRate.num;
        storeLE32(&m.bytes[MainAVIHeader::kDwMicroSecPerFrame], std::uint32_t(std::lround(us)));
    }
    m.setDwFlags(MainAVIHeader::AVIF_HASINDEX | MainAVIHeader::AVIF_ISINTERLEAVED);
    for (const StreamSurvey& s : survey.streams) {
        // The main header has room for one frame size; the first video stream supplies it.
        if (!s.isVideo()) continue;
        storeLE32(&m.bytes[MainAVIHeader::kDwWidth], s.video.width);
        storeLE32(&m.bytes[MainAVIHeader::kDwHeight], s.video.height);
        break;
    }
}

}  // namespace

std::optional<Rational> dataFrameRate(const StreamSurvey& video) {
    // A rate with a zero on either side counts as none, because callers divide by both parts.
    if (video.video.frameRate && video.video.frameRate->num != 0 && video.video.frameRate->den != 0) {
        return video.video.frameRate;
    }
    // Only MPEG-4 Part 2 has VOP times to fall back on, and they mean nothing without the ticks
    // per second.
    if (video.video.codec != VideoCodec::Mpeg4Part2 || video.video.timeResolution == 0) return std::nullopt;
    return vopFrameRate(video.vopTicks, video.video.timeResolution);
}

std::optional<Rational> vopFrameRate(std::vector<std::uint64_t> ticks, std::uint32_t resolution) {
    // In display order the frames are one step apart; B-frames, dropped
    // frames and a time base read wrong make other steps, fewer of them.
    std::sort(ticks.begin(), ticks.end());
    // Equal times would otherwise count as steps of 0 and could outvote the real step.
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    std::map<std::uint64_t, std::size_t> steps;
    for (std::size_t i = 1; i < ticks.size(); ++i) ++steps[ticks[i] - ticks[i - 1]];
    std::uint64_t step = 0;
    std::size_t seen = 0;
    for (const auto& [d, n] : steps) {
        // The map runs from small steps to large, so the strict comparison keeps the smaller of
        // two equally common ones.
        if (n > seen) {  // the most common; of as common ones the smallest
            step = d;
            seen = n;
        }
    }
    // The step is still 0 when there were fewer than two different times; a larger one than 32
    // bits does not fit the denominator. Times 0, 3003, 1001, 2002 at a resolution of 30000 show
    // the step 1001 three times, hence 30000/1001.
    if (step == 0 || step > 0xFFFFFFFFu) return std::nullopt;
    return Rational{resolution, std::uint32_t(step)};
}

BuiltHeader headerFromData(const DataSurvey& survey, const DataOptions& options) {
    Builder b{survey, options, {}};
    // Relies on the survey listing its streams in ascending order of number. With streams 0 and 2
    // the last number asks for three headers but only two streams were seen, and nothing tells
    // what stream 1 was.
    const std::size_t streams = survey.streams.empty() ? 0 : survey.streams.back().number + 1;
    if (streams != survey.streams.size()) {
        b.fail("the data has no chunks of some stream numbers below " + std::to_string(streams - 1) +
               ": their headers need --reference");
        b.out.missing.push_back("--reference");
        return b.out;
    }
    b.out.model.streams.resize(streams);
    for (const StreamSurvey& s : survey.streams) {
        if (s.isVideo()) {
            addVideo(b, s, b.out.model.streams[s.number]);
        } else {
            addAudio(b, s, b.out.model.streams[s.number]);
        }
    }
    // On failure the model may be partly filled, so callers must look at the status before using
    // it.
    if (!b.out.status.ok()) return b.out;
    fillMainHeader(b.out, survey);
    applyCounts(b.out.model, survey);
    return b.out;
}

}  // namespace quorvel::header
