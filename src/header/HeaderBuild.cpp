/*
 * Brings a built header into line with what the survey counted, and tells whether the chunks name
 * a stream the header lacks. Both ways of building a header end in applyCounts, which reads the
 * dwSampleSize already in each strh, so the stream headers must be filled in before it runs.
 */
#include "header/HeaderBuild.h"

#include <algorithm>

#include "avi/AviLayout.h"

namespace quorvel::header {

using namespace quorvel::avi;

namespace {

[[nodiscard]] std::uint32_t clamp32(std::uint64_t v) noexcept { return std::uint32_t(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); }

}  // namespace

void applyCounts(HeaderModel& model, const DataSurvey& survey) {
    const std::uint32_t frames = clamp32(survey.videoChunks());
    model.avih.setDwTotalFrames(frames);
    storeLE32(&model.avih.bytes[MainAVIHeader::kDwStreams], std::uint32_t(model.streams.size()));
    for (std::size_t n = 0; n < model.streams.size(); ++n) {
        AVIStreamHeader& strh = model.streams[n].strh;
        // A header stream without surveyed chunks has no entry here and gets a length and a buffer
        // size of 0.
        const StreamSurvey* s = survey.stream(n);
        const std::uint32_t sampleSize = strh.field(AVIStreamHeader::kDwSampleSize);
        std::uint32_t length = 0;
        if (s && s->isVideo()) length = frames;
        // With dwSampleSize 0 the length counts chunks; otherwise it counts sample frames, so
        // 192000 bytes at 4 bytes each give 48000.
        if (s && !s->isVideo()) length = clamp32(sampleSize == 0 ? s->chunks : s->bytes / sampleSize);
        strh.setField(AVIStreamHeader::kDwLength, length);
        // The largest chunk, where the survey saw them all; else 0, as some writers leave it.
        strh.setField(AVIStreamHeader::kDwSuggestedBufferSize, s && survey.complete ? s->largest : 0);
    }
    if (model.dmlh && model.dmlh->size() >= 4) storeLE32(model.dmlh->data(), frames);
}

Status streamNumberGap(const DataSurvey& survey, std::size_t streams) {
    for (const StreamSurvey& s : survey.streams) {
        if (s.number >= streams) {
            return Status::failure("the file has chunks of stream " + std::to_string(s.number) + ", the header has " +
                                   std::to_string(streams) + (streams == 1 ? " stream" : " streams"));
        }
    }
    return {};
}

}  // namespace quorvel::header
