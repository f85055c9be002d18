/*
 * Runs external media tools through the shell and turns their text output into numbers or a hash
 * to compare. The availability checks ask the shell whether a program can be found; the readers do
 * not call them.
 */
#include "support/MediaReaders.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "support/TempDir.h"

namespace quorvel::test {

int ffprobePackets(const std::string& path, int stream) {
    const std::string out = commandOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                          " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                                          shellQuote(path) + " 2>/dev/null");
    // atoi gives 0 for empty output, so a probe that printed nothing reads as no packets.
    return std::atoi(out.c_str());
}

bool haveGstDiscoverer() { return runCommand("command -v gst-discoverer-1.0 >/dev/null 2>&1") == 0; }

std::optional<double> gstDuration(const std::string& path) {
    const std::string out = commandOutput("gst-discoverer-1.0 " + shellQuote(path) + " 2>&1");
    std::smatch m;
    static const std::regex duration(R"(Duration: (\d+):(\d+):(\d+\.\d+))");
    if (!std::regex_search(out, m, duration)) return std::nullopt;
    // 1:02:03.5 gives 3600 + 120 + 3.5 = 3723.5 seconds.
    return std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
}

bool haveMediainfo() { return runCommand("command -v mediainfo >/dev/null 2>&1") == 0; }

std::optional<MediainfoVideo> mediainfoVideo(const std::string& path) {
    const std::string out =
        commandOutput("mediainfo --Inform='Video;%Duration% %FrameCount%' " + shellQuote(path) + " 2>/dev/null");
    std::istringstream in(out);
    double ms = 0;
    long frames = 0;
    // Both numbers must parse: output without a frame count gives no result rather than a count of
    // 0.
    if (!(in >> ms >> frames)) return std::nullopt;
    return MediainfoVideo{ms / 1000.0, frames};
}

std::string frameMd5AfterSeek(const std::string& path, double seconds) {
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", seconds);
    const std::string out = commandOutput("ffmpeg -nostdin -v error -threads 1 -ss " + std::string(t) + " -i " +
                                          shellQuote(path) + " -map 0:v -frames:v 1 -f framemd5 - 2>&1");
    // The hash is the last comma-separated field of the frame's line. Output without a comma is
    // returned whole, so its text shows up in the comparison.
    const auto last = out.find_last_of(',');
    return last == std::string::npos ? out : out.substr(last + 1);
}

}  // namespace quorvel::test
