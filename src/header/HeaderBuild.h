#pragma once
// A header built for a file whose own is lost: from a healthy recording of the
// same device (HeaderFromReference.h) or from the chunk data (HeaderFromData.h).

#include <string>
#include <vector>

#include "base/Status.h"
#include "header/DataSurvey.h"
#include "header/HeaderModel.h"

namespace quorvel::header {

struct BuiltHeader {
    Status status;                     // a failure: why it cannot be built, for the user
    HeaderModel model;
    std::vector<std::string> missing;  // the options that would let it be built from the data
    Rational frameRate;                // of the video stream (for the audio lengths)
};

// Sets the counts a header records from the survey: avih dwTotalFrames and
// dwStreams, each strh dwLength and dwSuggestedBufferSize, the dmlh frames.
// The repair's commit sets them again from its own scan.
void applyCounts(HeaderModel& model, const DataSurvey& survey);

// The stream numbers with chunks must be 0 .. n-1 for a header of n streams.
[[nodiscard]] Status streamNumberGap(const DataSurvey& survey, std::size_t streams);

}  // namespace quorvel::header
