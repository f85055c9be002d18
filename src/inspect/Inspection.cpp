/*
 * Opens a file read-only, checks its form type and walks the stream headers to the first video
 * one, whose length, scale and rate fill the result. Each failed step sets its outcome and returns
 * at once, leaving later fields at their defaults.
 */
#include "inspect/Inspection.h"

#include <optional>

#include "avi/ChunkId.h"
#include "storage/FileOpen.h"
#include "avi/StreamHeaderWalk.h"
#include "inspect/VideoLength.h"

namespace quorvel::inspect {

using namespace quorvel::avi;
using namespace quorvel::storage;

InspectionResult inspectFile(const std::string& path) {
    InspectionResult result;
    OpenResult opened = openRegularFile(path, OpenMode::ReadOnly);
    if (!opened.stream) {
        result.outcome = InspectionOutcome::CannotOpen;
        result.openError = opened.error;
        return result;
    }
    Stream& file = *opened.stream;

    ChunkId formType;
    file.seek(kFormTypeOffset);
    file.read(formType.data(), 4);
    formType.bytes[3] = 0;
    // End of file alone is no reason to reject: an 11-byte file also hits it, yet holds all three
    // letters.
    if (file.eof() && file.tell() < kFormTypeOffset + 3) {
        result.outcome = InspectionOutcome::NotAvi;  // bytes 8..10 are not all there
        return result;
    }
    if (!formType.is("AVI")) {
        result.outcome = InspectionOutcome::NotAvi;
        return result;
    }

    std::optional<StreamHeaderBlock> video;
    const WalkEnd end = StreamHeaderWalk(file, [&](StreamHeaderBlock& block, std::uint32_t) {
        if (!ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]).is("vids")) return true;
        video = block;
        return false;
    });
    // The callback returns false only at a "vids" header, so Stopped is the successful end here.
    if (end != WalkEnd::Stopped || !video) {
        result.outcome = InspectionOutcome::NoVideoStream;
        return result;
    }

    // Set only now, so an AVI without a video stream keeps kFormatUnknown.
    result.formatText = kFormatAvi;
    // videoLengthText must not get a zero rate.
    if (video->dwRate() == 0) {
        result.outcome = InspectionOutcome::VideoWithoutRate;
        return result;
    }
    result.outcome = InspectionOutcome::VideoFound;
    result.lengthText = videoLengthText(video->dwLength(), video->dwRate(), video->dwScale());
    result.videoScale = static_cast<std::int32_t>(video->dwScale());
    result.videoRate = static_cast<std::int32_t>(video->dwRate());
    return result;
}

}  // namespace quorvel::inspect
