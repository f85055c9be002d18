/*
 * Holds what the commands share when they report on a file: error lines, the words and status for
 * a file that cannot be taken, its video length and the undo command. The texts are built from an
 * inspection result made earlier. The video facts are read from the file anew at each call, so a
 * caller can compare the state before and after a repair.
 */
#include "cli/FileResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "avi/ChunkId.h"
#include "storage/FileOpen.h"
#include "avi/StreamHeaderWalk.h"
#include "cli/ExitStatus.h"
#include "cli/FileType.h"

namespace quorvel::cli {

void printError(const std::string& file, const std::string& error) {
    std::fprintf(stderr, "quorvel-cli: %s: %s\n", file.c_str(), error.c_str());
    std::fflush(stderr);
}

OpenFailure openFailure(const inspect::InspectionResult& r) {
    // ENOTDIR means that a part of the path before the last is not a folder, so the named file
    // cannot exist either.
    if (r.openError == ENOENT || r.openError == ENOTDIR) {
        return {std::string("cannot open: ") + std::strerror(r.openError) +
                    "; check the name (a folder stands for the AVI files in it)",
                "missing", kExitMissing};
    }
    return {std::string("cannot open: ") + std::strerror(r.openError) +
                "; it is left untouched; check that it is a regular file you may read",
            "not-avi", kExitNotAvi};
}

std::string notAviText(const std::string& file, const inspect::InspectionResult& r) {
    std::string what;
    if (r.outcome == inspect::InspectionOutcome::NoVideoStream) {
        what = "an AVI file without a video stream";
    } else if (r.outcome == inspect::InspectionOutcome::VideoWithoutRate) {
        what = "an AVI file whose video has no frame rate";
    } else {
        what = fileTypeOf(file).text;
    }
    return "not an AVI file with video (" + what + "); it is left untouched";
}

rebuild::VideoFacts videoFactsOf(const std::string& path) {
    rebuild::VideoFacts facts;
    storage::OpenResult opened = storage::openRegularFile(path, storage::OpenMode::ReadOnly);
    if (!opened.stream) return facts;
    (void)avi::StreamHeaderWalk(*opened.stream, [&](avi::StreamHeaderBlock& block, std::uint32_t) {
        // Returning true goes on to the next stream header, so audio streams ahead of the video
        // are passed over.
        if (!avi::ChunkId::fromBytes(&block.bytes[avi::StreamHeaderBlock::kFccType]).is("vids")) return true;
        // A zero rate would divide by zero, so the facts stay unknown. The walk still ends at this
        // first video stream.
        if (block.dwRate() != 0) {
            facts.known = true;
            facts.frames = block.dwLength();
            // Converted to double first, so the product cannot overflow an integer: 300 frames at
            // scale 1001 and rate 30000 give 10.01 seconds.
            facts.seconds = double(block.dwLength()) * block.dwScale() / block.dwRate();
        }
        return false;
    });
    return facts;
}

std::string undoCommandFor(const std::string& file) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    for (const char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "quorvel-cli undo " + quoted + "'";
}

}  // namespace quorvel::cli
