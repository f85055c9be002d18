#pragma once
// What real readers make of a file: ffprobe's packet counts, GStreamer's
// duration, mediainfo's video duration and frame count, and the picture
// ffmpeg decodes after a seek.

#include <optional>
#include <string>

namespace quorvel::test {

[[nodiscard]] int ffprobePackets(const std::string& path, int stream);
[[nodiscard]] bool haveGstDiscoverer();
[[nodiscard]] std::optional<double> gstDuration(const std::string& path);  // seconds

struct MediainfoVideo {
    double seconds = 0;
    long frames = 0;
};
[[nodiscard]] bool haveMediainfo();
[[nodiscard]] std::optional<MediainfoVideo> mediainfoVideo(const std::string& path);

// The md5 of the first video frame ffmpeg decodes after a seek to `seconds`.
[[nodiscard]] std::string frameMd5AfterSeek(const std::string& path, double seconds);

}  // namespace quorvel::test
