#pragma once
// A header built for a file whose own is lost: from a healthy recording of the
// same device (HeaderFromReference.h) or from the chunk data (HeaderFromData.h).

#include <string>
#include <vector>

#include "header/DataSurvey.h"
#include "header/HeaderModel.h"

namespace quorvel::header {

struct BuiltHeader {
    bool ok = false;
    HeaderModel model;
    std::string why;                   // when not ok: why, for the user
    std::vector<std::string> missing;  // the options that would let it be built from the data
    Rational frameRate;                // of the video stream (for the audio lengths)
};

// Sets the counts a header records from the survey: avih dwTotalFrames and
// dwStreams, each strh dwLength and dwSuggestedBufferSize, the dmlh frames.
// The repair's commit sets them again from its own scan.
void applyCounts(HeaderModel& model, const DataSurvey& survey);

// The stream numbers with chunks must be 0 .. n-1 for a header of n streams.
[[nodiscard]] std::string streamNumberGap(const DataSurvey& survey, std::size_t streams);

}  // namespace quorvel::header
