#pragma once
// The rebuild's log lines, word for word as users have always seen them.

#include <cstdint>
#include <string>

namespace quorvel::rebuild {

inline constexpr const char* kLineWriteProtect = "File is write protect";
inline constexpr const char* kLineCannotCreateTemp = "Can not creat temp file";
inline constexpr const char* kLineInvalidFormat = "Invalid file format";
inline constexpr const char* kLineBegin = "Beging to fixed,please wait...";
inline constexpr const char* kLineInterrupted = "Usage interrupt the operation";
inline constexpr const char* kLineFixed = "Fixed OK";
inline constexpr const char* kLineNoMoviList = "Can not find movi list";
inline constexpr const char* kLineCannotWriteTemp = "Can not write temp file";
inline constexpr const char* kLineCannotWriteFile = "Can not write file";
// A repair, an undo or a check of the same file is under way in another run.
inline constexpr const char* kLineFileInUse =
    "The file is in use by another repair, undo or check; try again when it has ended";
// The file grew or was written by another program during the run.
inline constexpr const char* kLineStillWritten = "the file is still being written (a recording under way?)";

// "Found invalid data at" + the video frame count + "fream", with nothing between.
[[nodiscard]] inline std::string invalidDataLine(std::uint32_t videoFrameCount) {
    return "Found invalid data at" + std::to_string(videoFrameCount) + "fream";
}

}  // namespace quorvel::rebuild
