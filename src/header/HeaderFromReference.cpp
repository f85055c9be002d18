/*
 * Takes over the header of a healthy recording for a file that lost its own, after testing it
 * against the surveyed chunks. headerFromReference first makes sure that each surveyed stream
 * number exists in the reference, then compares every stream's format, then the playing times of
 * audio and video. The first mismatch ends the work with a message for the user. Only a reference
 * that passes is copied, its old indexes blanked and its counts replaced. The order matters: later
 * checks index streams and read format fields that earlier ones have found to be there.
 */
#include "header/HeaderFromReference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "avi/AviLayout.h"
#include "header/CodecTags.h"
#include "header/HeaderFromData.h"

namespace quorvel::header {

using namespace quorvel::avi;

namespace {

// Bytes outside printable ASCII become question marks, so a binary compression code cannot garble
// the message.
std::string fourccText(const std::uint8_t* p) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '?';
    return s;
}

std::string size2(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Frames per second: "25", "29.97", "23.976".
std::string fpsText(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", fps);
    return text;
}

// "6.64 s".
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// A stream header's rate in units per second; 0 when it has none.
double unitsPerSecond(const AVIStreamHeader& strh) {
    const std::uint32_t scale = strh.field(AVIStreamHeader::kDwScale), rate = strh.field(AVIStreamHeader::kDwRate);
    return scale == 0 ? 0 : double(rate) / scale;
}

// Where the bitstream says the frame rate, the reference must say the same.
Status rateMismatch(const StreamPart& ref, const StreamSurvey& s) {
    const std::optional<Rational> data = dataFrameRate(s);
    const double fps = unitsPerSecond(ref.strh);
    // Without a rate on either side there is nothing to compare, and the reference passes;
    // durationMismatch may still catch a wrong rate through the audio.
    if (!data || fps <= 0) return {};
    const double said = double(data->num) / data->den;
    // One percent of leeway lets 30 pass for 29.97, a difference of 0.03 against 0.30 allowed,
    // while 25 is refused.
    if (std::abs(fps - said) <= said / 100) return {};
    // Names the source dataFrameRate drew on, so the user can see how direct the evidence is: a
    // stated rate, or one worked out from VOP times.
    const char* where = s.video.codec == VideoCodec::H264 ? "sequence parameter set says"
                        : s.video.frameRate                ? "VOL says"
                                                           : "VOP times say";
    return Status::failure("stream " + std::to_string(s.number) + ": the reference's frame rate (dwRate/dwScale) is " +
                           fpsText(fps) + " fps; the data's " + where + " " + fpsText(said) + " fps");
}

// Whether the reference's video stream fits the stream's chunks; a failure says why not.
Status videoMismatch(const StreamPart& ref, const StreamSurvey& s) {
    const std::string name = "stream " + std::to_string(s.number);
    if (!ref.strh.typeIs("vids")) {
        return Status::failure(name + " holds video chunks, the reference's stream " + std::to_string(s.number) +
                               " is no video stream");
    }
    // The loads below read at fixed offsets, so a shorter format has to be turned away first.
    if (ref.strf.size() < BITMAPINFOHEADER::kSize) return Status::failure("the reference's video format is cut short");
    const std::uint8_t* compression = &ref.strf[BITMAPINFOHEADER::kBiCompression];
    const VideoCodec expected = videoCodecOfFourcc(compression);
    const std::uint32_t w = loadLE32(&ref.strf[BITMAPINFOHEADER::kBiWidth]);
    // A bitmap stored top-down has a negative biHeight; -480 and 480 mean the same frame size.
    const std::uint32_t h = std::uint32_t(std::abs(std::int32_t(loadLE32(&ref.strf[BITMAPINFOHEADER::kBiHeight]))));
    const std::uint32_t bits = loadLE16(&ref.strf[BITMAPINFOHEADER::kBiBitCount]);
    if (expected == VideoCodec::Raw) {
        // Raw pixels carry no signature, so an unknown codec is no contradiction here. Only a
        // recognised compressed codec is.
        if (s.video.codec != VideoCodec::Unknown && s.video.codec != VideoCodec::Raw) {
            return Status::failure(name + ": the chunks hold " + videoCodecName(s.video.codec) +
                                   ", the reference has uncompressed video");
        }
        // Uncompressed frames of one format are all equally large, so chunks of differing sizes
        // rule it out, and otherwise the first size stands for all of them.
        if (!s.sameSize || !isRawFrame(s.firstSize, w, h, bits)) {
            return Status::failure(name + ": the chunks are not frames of the reference's " + size2(w, h) +
                                   " uncompressed video");
        }
        return {};
    }
    // The raw case has returned above, so the reference now names a compressed format, and chunks
    // without a recognised beginning cannot confirm it.
    if (s.video.codec == VideoCodec::Unknown) {
        return Status::failure(name + ": the chunks do not begin as " + fourccText(compression) + " video does");
    }
    // A compression code not known here gives no verdict on the codec; the frame size and rate
    // below still have to agree.
    if (expected != VideoCodec::Unknown && expected != s.video.codec) {
        return Status::failure(name + ": the chunks hold " + std::string(videoCodecName(s.video.codec)) +
                               ", the reference has " + fourccText(compression));
    }
    // A width of 0 means the data did not tell the size, and the reference's is then accepted.
    if (s.video.width != 0 && (s.video.width != w || s.video.height != h)) {
        return Status::failure(name + ": the chunks hold " + size2(s.video.width, s.video.height) +
                               " frames, the reference has " + size2(w, h));
    }
    return rateMismatch(ref, s);
}

Status audioMismatch(const StreamPart& ref, const StreamSurvey& s) {
    const std::string name = "stream " + std::to_string(s.number);
    if (!ref.strh.typeIs("auds")) {
        return Status::failure(name + " holds audio chunks, the reference's stream " + std::to_string(s.number) +
                               " is no audio stream");
    }
    // The length without cbSize is enough, as plain PCM formats may end there. audioSeconds and
    // pcmText read the same fields with no length check of their own and depend on this one.
    if (ref.strf.size() < WAVEFORMATEX::kPcmSize) return Status::failure("the reference's audio format is cut short");
    const std::uint16_t tag = loadLE16(&ref.strf[WAVEFORMATEX::kWFormatTag]);
    const std::uint32_t blockAlign = loadLE16(&ref.strf[WAVEFORMATEX::kNBlockAlign]);
    const std::uint32_t rate = loadLE32(&ref.strf[WAVEFORMATEX::kNSamplesPerSec]);
    // Frame headers state codec, rate and channels, so each can be held against the reference
    // directly. Without them only the block size and the playing time are left as evidence.
    if (s.audio.codec != AudioCodec::Unknown) {
        if (!formatTagFits(tag, s.audio.codec)) {
            return Status::failure(name + ": the chunks hold " + std::string(audioCodecName(s.audio.codec)) +
                                   ", the reference's audio has format tag " + std::to_string(tag));
        }
        if (s.audio.sampleRate != rate) {
            return Status::failure(name + ": the chunks hold " + std::to_string(s.audio.sampleRate) +
                                   " Hz audio, the reference " + std::to_string(rate) + " Hz");
        }
        const std::uint32_t channels = loadLE16(&ref.strf[WAVEFORMATEX::kNChannels]);
        if (s.audio.channels != channels) {
            return Status::failure(name + ": the chunks' frame headers say " + std::to_string(s.audio.channels) +
                                   " channels, the reference's nChannels " + std::to_string(channels));
        }
    } else if (formatTagOf(AudioCodec::MpegLayer3) == tag || formatTagOf(AudioCodec::Ac3) == tag ||
               formatTagOf(AudioCodec::MpegLayer2) == tag) {
        // Audio of these formats would have shown a frame header. Other tags, PCM among them, have
        // nothing to recognise and go on to the block test.
        return Status::failure(name + ": no chunk begins with the frame header of the reference's audio (format tag " +
                               std::to_string(tag) + ")");
    }
    // Sample-counted audio (PCM and the like): every chunk a whole number of blocks.
    if (ref.strh.field(AVIStreamHeader::kDwSampleSize) != 0 && blockAlign != 0 && s.sizeGcd % blockAlign != 0) {
        return Status::failure(name + ": the chunks are no whole number of the reference's " +
                               std::to_string(blockAlign) + "-byte blocks");
    }
    return {};
}

// The seconds the reference's audio header makes of the stream's chunks: by
// blocks where it counts samples (PCM), by chunks where it counts frames.
double audioSeconds(const StreamPart& ref, const StreamSurvey& s) {
    const double perSecond = unitsPerSecond(ref.strh);
    // A result of 0 tells durationMismatch that no length can be worked out, and it skips the
    // stream.
    if (perSecond <= 0) return 0;
    const std::uint32_t sampleSize = ref.strh.field(AVIStreamHeader::kDwSampleSize);
    if (sampleSize == 0) return double(s.chunks) / perSecond;
    const std::uint32_t blockAlign = loadLE16(&ref.strf[WAVEFORMATEX::kNBlockAlign]);
    // nBlockAlign is preferred and dwSampleSize steps in when it is 0. 192000 bytes in blocks of 4
    // at 48000 per second last one second; a partial last block is dropped.
    return double(s.bytes / (blockAlign != 0 ? blockAlign : sampleSize)) / perSecond;
}

std::string pcmText(const StreamPart& ref) {
    return std::to_string(loadLE32(&ref.strf[WAVEFORMATEX::kNSamplesPerSec])) + " Hz, " +
           std::to_string(loadLE16(&ref.strf[WAVEFORMATEX::kNChannels])) + " ch, " +
           std::to_string(loadLE16(&ref.strf[WAVEFORMATEX::kWBitsPerSample])) + " bit";
}

// Audio and video recorded together last as long, give or take what writers
// buffer (half a second at the start) and a few percent. Where neither side's
// bitstream confirms the reference (PCM, a frame rate no SPS or VOL tells),
// lengths that disagree mean the reference's audio format or frame rate is
// not the data's.
Status durationMismatch(const HeaderModel& reference, const DataSurvey& survey) {
    const StreamSurvey* video = nullptr;
    for (const StreamSurvey& s : survey.streams) {
        // The first video stream is the yardstick for every audio stream.
        if (s.isVideo() && !video) video = &s;
    }
    if (!video) return {};
    // Indexing by stream number needs streamNumberGap to have passed, here and in the loop below.
    const double fps = unitsPerSecond(reference.streams[video->number].strh);
    const bool rateFromData = dataFrameRate(*video).has_value();
    if (fps <= 0) return {};
    const double videoSeconds = double(video->chunks) / fps;
    for (const StreamSurvey& s : survey.streams) {
        // Where the bitstreams have already confirmed both the frame rate and the audio format, a
        // difference in length is a matter of the recording and not of the reference, so it is let
        // through.
        if (s.isVideo() || (rateFromData && s.audio.codec != AudioCodec::Unknown)) continue;
        const StreamPart& ref = reference.streams[s.number];
        const double seconds = audioSeconds(ref, s);
        // The leeway is 5 percent of the longer side but at least one second: 10 s against 11 s
        // passes, 100 s against 106 s does not.
        if (seconds <= 0 || std::abs(seconds - videoSeconds) <= std::max(0.05 * std::max(seconds, videoSeconds), 1.0)) {
            continue;
        }
        const std::string stream = "stream " + std::to_string(s.number);
        // Takes the audio length as true and solves for the frame rate. 300 video chunks at the
        // reference's 30 fps last 10 s; if the audio lasts 12 s, the recording ran at about 25
        // fps.
        const std::string recordedAt = fpsText(double(video->chunks) / seconds) + " fps";
        // The blame goes to whichever side the data has not confirmed. Here the frame rate is
        // certain and the audio codec unknown, so the audio format must be wrong.
        if (rateFromData) {
            return Status::failure(stream + ": with the reference's audio format (" + pcmText(ref) + ") it lasts " +
                                   secondsText(seconds) + ", the video " + secondsText(videoSeconds) +
                                   "; the data is audio of another rate, channel count or sample size");
        }
        // The audio is confirmed by its frame headers, which leaves the frame rate.
        if (s.audio.codec != AudioCodec::Unknown) {
            return Status::failure("the reference's frame rate (dwRate/dwScale " + fpsText(fps) +
                                   " fps) makes the video last " + secondsText(videoSeconds) + ", the audio of " +
                                   stream + " " + secondsText(seconds) + "; the data was recorded at about " +
                                   recordedAt);
        }
        // Neither side is confirmed, so the message names both and gives the frame rate only on
        // condition that the audio format is right.
        return Status::failure(stream + ": with the reference's audio format (" + pcmText(ref) + ") and frame rate (" +
                               fpsText(fps) + " fps) it lasts " + secondsText(seconds) + ", the video " +
                               secondsText(videoSeconds) + "; the audio format or the frame rate is not the data's "
                               "(with this audio format the video was recorded at about " + recordedAt + ")");
    }
    return {};
}

// An index of the reference's chunks means nothing here: its room stays as JUNK.
void keepIndexesAsRoom(HeaderModel& m) {
    // Only the id and the contents change. Each chunk keeps its length, so blanking an index does
    // not alter the size of the stream's header.
    for (StreamPart& s : m.streams) {
        for (ExtraChunk& c : s.extras) {
            if (std::string(c.id.data(), 4) != "indx") continue;
            c.id = {'J', 'U', 'N', 'K'};
            std::fill(c.data.begin(), c.data.end(), 0);
            c.optional = true;
        }
    }
}

}  // namespace

BuiltHeader headerFromReference(const HeaderModel& reference, const DataSurvey& survey) {
    BuiltHeader out;
    // Must come first: the loop below uses the surveyed numbers as indexes into the reference's
    // streams. A reference stream that has no chunks in the data is accepted.
    out.status = streamNumberGap(survey, reference.streams.size());
    if (!out.status.ok()) return out;
    for (const StreamSurvey& s : survey.streams) {
        const StreamPart& ref = reference.streams[s.number];
        out.status = s.isVideo() ? videoMismatch(ref, s) : audioMismatch(ref, s);
        if (!out.status.ok()) return out;
    }
    // Runs after the loop because it reads audio format fields whose presence audioMismatch has
    // checked.
    out.status = durationMismatch(reference, survey);
    if (!out.status.ok()) return out;
    // Until here the model is left empty, so a failure never hands out a header that was refused.
    // The changes below touch the copy alone.
    out.model = reference;
    keepIndexesAsRoom(out.model);
    for (const StreamPart& s : out.model.streams) {
        // The first video stream with a rate other than 0 decides; later ones are passed over.
        if (!s.strh.typeIs("vids") || out.frameRate.num != 0) continue;
        out.frameRate = {s.strh.field(AVIStreamHeader::kDwRate), s.strh.field(AVIStreamHeader::kDwScale)};
    }
    // Replaces the frame counts, lengths and buffer sizes copied from the reference, which
    // describe the other recording.
    applyCounts(out.model, survey);
    return out;
}

}  // namespace quorvel::header
