// Recordings of three real writers, their headers lost in the ways power
// loss, disk checks and carving tools lose them, given back by fix with a
// reference recording and from the data alone, and read by ffprobe, ffmpeg,
// GStreamer and MediaInfo.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "support/AviBuilder.h"
#include "support/Ffmpeg.h"
#include "support/MediaReaders.h"
#include "support/TempDir.h"

namespace quorvel::test {
namespace {

// Each parameterized test records a clip with a real encoder, notes where its chunks lie, damages
// a copy and runs the command line tool on it, then compares what outside readers see with the
// undamaged recording. The fixture's SetUp makes the recording, the shorter reference and the
// expected values, and repairAndRead takes one row of the damage table through check, fix, reading
// and undo. Expected packet counts come from the original's chunk offsets, so each damage reports
// from which original offset on the chunks survive. The standalone tests cover refusals: a
// reference that does not fit, or no room for a header, must leave the file's bytes and the
// directory's entries as they were.
constexpr double kSeconds = 2.0;
constexpr double kReferenceSeconds = 1.0;

// Error output is merged into the returned text, so a test can search refusals and reports alike.
// Paths inside args must already be quoted for the shell.
std::string cli(const std::string& args, int* status = nullptr) {
    return commandOutput(std::string(QUORVEL_CLI_PATH) + " " + args + " 2>&1", status);
}

bool ffmpegHasEncoder(const std::string& name) {
    // The spaces around the name make grep match the whole word: libx264 is not found in a line
    // that has only libx264rgb. The status of the pipeline is that of grep, 0 when found.
    return runCommand("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' " + name + " '") == 0;
}

std::string secs(double s) { return std::to_string(s); }

// ffmpeg with a test picture and a tone, 160x120 at 25 fps (or `rate`), 48 kHz stereo.
std::function<bool(const std::string&, double)> ffmpegWriter(const std::string& codecs,
                                                              const std::string& rate = "25") {
    // The strings are captured by value because the returned function outlives this call: kWriters
    // keeps it for the whole run.
    return [codecs, rate](const std::string& path, double s) {
        return runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=" + rate +
                          ":duration=" + secs(s) + " -f lavfi -i sine=f=440:r=48000:d=" + secs(s) + " -ac 2 " +
                          codecs + " " + shellQuote(path)) == 0;
    };
}

bool gstWriter(const std::string& path, double s) {
    // Sound and picture last equally long: for 2 s, 50 frames at 25 fps and 100 buffers of 960
    // samples, which is 96000 samples at 48 kHz.
    const int frames = int(s * 25), buffers = int(s * 50);
    return runCommand("gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(frames) +
                      " ! video/x-raw,width=160,height=120,framerate=25/1 ! jpegenc ! avimux name=m ! filesink "
                      "location=" + shellQuote(path) + " audiotestsrc num-buffers=" + std::to_string(buffers) +
                      " samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=2,format=S16LE ! m. >/dev/null 2>&1") == 0;
}

bool mencoderWriter(const std::string& path, double s) {
    // ffmpeg first makes raw picture and sound files next to the target, then mencoder encodes
    // them. The second command runs only if the first succeeded.
    const std::string yuv = path + ".yuv", wav = path + ".wav";
    const bool ok =
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=" + secs(s) +
                   " -pix_fmt yuv420p -f rawvideo " + shellQuote(yuv) + " -f lavfi -i sine=f=440:r=48000:d=" + secs(s) +
                   " -ac 2 " + shellQuote(wav)) == 0 &&
        runCommand("mencoder -really-quiet -demuxer rawvideo -rawvideo w=160:h=120:fps=25:format=i420 " + shellQuote(yuv) +
                   " -audiofile " + shellQuote(wav) + " -ovc lavc -lavcopts vcodec=mpeg4 -oac mp3lame -o " +
                   shellQuote(path) + " >/dev/null 2>&1") == 0;
    // The intermediate files are removed whether or not the encoding worked, and ok is returned
    // only afterwards.
    std::remove(yuv.c_str());
    std::remove(wav.c_str());
    return ok;
}

// One way to produce a recording, with what it needs installed and what fix must be told when
// there is no reference.
struct Writer {
    const char* name;
    std::function<bool(const std::string&, double)> make;
    const char* tool;      // what must be installed
    const char* encoder;   // an ffmpeg encoder it needs, or ""
    const char* fromData;  // the options for a header from the data alone
    const char* dataTag;   // the video fourcc a header from the data gives, or "" where the original's
};

// The names become test name suffixes, so they must be unique and hold only letters, digits and
// underscores. JPEG frames carry no frame rate and PCM has no frame headers, hence --fps and
// --audio in those rows; rows with empty options expect fix to find everything in the data.
const Writer kWriters[] = {
    {"ffmpeg_mjpeg_pcm", ffmpegWriter("-c:v mjpeg -c:a pcm_s16le"), "ffmpeg", "", "--fps 25 --audio pcm:48000:2:16", ""},
    {"ffmpeg_h264_pcm", ffmpegWriter("-c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le"), "ffmpeg", "libx264",
     "--audio pcm:48000:2:16", ""},
    // ffmpeg's own encoder under XviD's code: its user data names ffmpeg.
    {"ffmpeg_mpeg4_mp3", ffmpegWriter("-c:v mpeg4 -vtag XVID -c:a libmp3lame -b:a 128k"), "ffmpeg", "libmp3lame", "",
     "FMP4"},
    {"gstreamer_mjpeg_pcm", gstWriter, "gst-launch-1.0", "", "--fps 25 --audio pcm:48000:2:16", ""},
    {"mencoder_mpeg4_mp3", mencoderWriter, "mencoder", "", "", "FMP4"},
    // B-frames: in decoding order the VOP times are out of order.
    {"ffmpeg_mpeg4_2_bframes_mp2", ffmpegWriter("-c:v mpeg4 -bf 2 -c:a mp2"), "ffmpeg", "", "", "FMP4"},
    {"ffmpeg_mpeg4_3_bframes_ntsc_mp2", ffmpegWriter("-c:v mpeg4 -bf 3 -c:a mp2", "30000/1001"), "ffmpeg", "", "",
     "FMP4"},
    // XviD's user data names it.
    {"ffmpeg_xvid_mp2", ffmpegWriter("-c:v libxvid -c:a mp2"), "ffmpeg", "libxvid", "", "XVID"},
    {"ffmpeg_mjpeg_pcm_29_97", ffmpegWriter("-c:v mjpeg -c:a pcm_s16le", "30000/1001"), "ffmpeg", "",
     "--fps 29.97 --audio pcm:48000:2:16", ""},
    {"ffmpeg_mjpeg_pcm_23_976", ffmpegWriter("-c:v mjpeg -c:a pcm_s16le", "24000/1001"), "ffmpeg", "",
     "--fps 23.976 --audio pcm:48000:2:16", ""},
    // AAC in AVI carries its configuration only in the header.
    {"ffmpeg_h264_aac", ffmpegWriter("-c:v libx264 -pix_fmt yuv420p -c:a aac"), "ffmpeg", "libx264",
     "--audio aac:48000:2", ""},
};

// The movi list and its chunks, read by following RIFF (pad bytes included).
struct MoviChunk {
    // Offset in the file of the chunk's eight-byte header, not of its data.
    std::size_t pos;
    int stream;
    // The data size as the chunk header states it, without header and pad byte.
    std::uint32_t size;
};
struct Movi {
    std::size_t listPos = 0;  // its "LIST"
    // One past the list's last byte, never beyond the end of the file; what follows it in the
    // file, such as idx1, is outside.
    std::size_t end = 0;
    std::vector<MoviChunk> chunks;
};

std::uint32_t le(const Bytes& b, std::size_t at) {
    // Little-endian, as RIFF stores sizes. Each byte is widened to unsigned before the shift,
    // since a promoted int could overflow at 24 bits. The caller must make sure that four bytes
    // are there.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}

Movi readMovi(const Bytes& f) {
    Movi m;
    // Starts behind RIFF, its size and the form type. The step adds the header and the pad byte
    // that odd sizes have: a size of 5 advances by 8 + 5 + 1 = 14. Twelve bytes must remain
    // because the list type at offset 8 is compared too.
    for (std::size_t at = 12; at + 12 <= f.size(); at += 8 + le(f, at + 4) + (le(f, at + 4) & 1)) {
        if (std::memcmp(&f[at], "LIST", 4) == 0 && std::memcmp(&f[at + 8], "movi", 4) == 0) {
            m.listPos = at;
            // A list size that points past the end of the file is clipped, so the walk below stays
            // within the bytes.
            m.end = std::min<std::size_t>(f.size(), at + 8 + le(f, at + 4));
            break;
        }
    }
    for (std::size_t at = m.listPos + 12; m.listPos != 0 && at + 8 <= m.end;) {
        const std::uint32_t size = le(f, at + 4);
        // A nested list is entered, not skipped: only its 12-byte header is stepped over, so the
        // chunks inside are recorded like those directly in movi.
        if (std::memcmp(&f[at], "LIST", 4) == 0) {
            at += 12;
            continue;
        }
        // Stream chunks start with two decimal digits, so 01wb gives 0 * 10 + 1 = stream 1. Chunks
        // with other names, such as JUNK, are stepped over without being recorded.
        if (std::isdigit(f[at]) && std::isdigit(f[at + 1])) m.chunks.push_back({at, (f[at] - '0') * 10 + f[at + 1] - '0', size});
        at += 8 + size + (size & 1);
    }
    return m;
}

// One way of losing the header, with what may still be expected of the repaired file afterwards.
struct Damage {
    const char* name;
    bool chunksIntact;  // no chunk's data was touched
    bool inPlace;       // the repair goes in place (else into --output)
    // Makes the damaged file; returns the file offset in the original from
    // which on every chunk survives.
    std::function<std::size_t(Bytes&, const Movi&)> apply;
};

// Other tests pick rows by index: 0 for the header zeroed up to the movi list, 4 for the carved
// recording. Keep those positions when adding or moving rows.
const Damage kDamages[] = {
    {"zeros_to_movi", true, true, [](Bytes& f, const Movi& m) {
         // The movi list's own header stays, as does everything behind it, including an index.
         std::fill(f.begin(), f.begin() + std::ptrdiff_t(m.listPos), 0);
         return std::size_t(0);
     }},
    {"killed_zeros_to_movi", true, true, [](Bytes& f, const Movi& m) {
         f.resize(m.end);  // no idx1
         std::fill(f.begin(), f.begin() + std::ptrdiff_t(m.listPos), 0);
         return std::size_t(0);
     }},
    {"first_32k_zeroed", false, true, [](Bytes& f, const Movi&) {
         // A chunk that begins before 32768 counts as lost even if its data reaches beyond,
         // because its header is zeroed.
         std::fill(f.begin(), f.begin() + 32768, 0);
         return std::size_t(32768);
     }},
    {"random_over_strl", true, true, [](Bytes& f, const Movi&) {
         // The fixed seed gives the same bytes in every run, so a failure can be reproduced.
         std::mt19937 random(19);
         // The first list starts at 12, its size is at 16 and its content at 20, so the content
         // ends at 20 plus that size. The noise starts at 88, behind the RIFF header (12), the
         // list header (12) and the avih chunk (8 + 56), which therefore all survive.
         const std::size_t hdrlEnd = 20 + le(f, 16);
         for (std::size_t i = 88; i < hdrlEnd; ++i) f[i] = std::uint8_t(random());
         return std::size_t(0);
     }},
    {"carved_from_first_chunk", true, false, [](Bytes& f, const Movi& m) {
         // The 12 bytes of the movi list header go too, so the first chunk's header lands at
         // offset 0. No chunk is lost, hence the returned 0.
         f.erase(f.begin(), f.begin() + std::ptrdiff_t(m.listPos + 12));
         return std::size_t(0);
     }},
    {"fragment_30_percent_into_movi", false, false, [](Bytes& f, const Movi& m) {
         // With the list at 10000 and its end at 110012 there are 100000 bytes of chunks, and the
         // cut is at 10012 + 30000 = 40012. It may fall inside a chunk; only chunks that start at
         // or behind it count as surviving. The offset returned is the one in the original, not in
         // the shortened file.
         const std::size_t cut = m.listPos + 12 + (m.end - m.listPos - 12) * 3 / 10;
         f.erase(f.begin(), f.begin() + std::ptrdiff_t(cut));
         return cut;
     }},
};

std::string streamParameters(const std::string& path) {
    // The text is compared as a whole, so a difference in any one of these fields in any stream
    // fails the test.
    return commandOutput("ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,sample_rate,"
                         "channels,sample_fmt -of compact " + shellQuote(path) + " 2>/dev/null");
}

std::string videoTag(const std::string& path) {
    // The line break is removed so that the result can be compared directly with a bare fourcc
    // such as FMP4.
    return commandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " +
                         shellQuote(path) + " 2>/dev/null | tr -d '\\n'");
}

// Per stream, the chunks with data from `from` on: what ffmpeg reads as packets.
std::map<int, int> survivingPackets(const Movi& m, std::size_t from) {
    // A stream with no surviving chunk gets no entry, so callers that loop over the result do not
    // check it.
    std::map<int, int> n;
    for (const MoviChunk& c : m.chunks) {
        if (c.pos >= from && c.size > 0) ++n[c.stream];
    }
    return n;
}

// GoogleTest finds this by argument-dependent lookup and prints the name as the parameter, instead
// of a dump of the struct's bytes.
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

// SetUp runs anew for every test and writer, so each test has its own directory and recordings,
// and no test sees files another one damaged.
class LostHeader : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override {
        const Writer& w = GetParam();
        // A skip in SetUp also keeps the test body from running, so a missing tool is reported as
        // a skip and not as a failure.
        if (runCommand(std::string("command -v ") + w.tool + " >/dev/null 2>&1") != 0) GTEST_SKIP() << w.tool << " is not installed";
        // An empty encoder string has the terminator as its first character, which is false:
        // nothing further is needed.
        if (*w.encoder && !ffmpegHasEncoder(w.encoder)) GTEST_SKIP() << "ffmpeg has no " << w.encoder << " encoder";
        ASSERT_TRUE(w.make(dir.file("rec.avi"), kSeconds));
        // The reference is half as long as the recording, so lengths or frame counts copied from
        // it would show up in the checks.
        ASSERT_TRUE(w.make(dir.file("ref.avi"), kReferenceSeconds));
        original = readFile(dir.file("rec.avi"));
        movi = readMovi(original);
        // Guards the expectations themselves: with an empty chunk list the packet comparison would
        // loop over nothing and pass. Two seconds at 25 fps give 50 video chunks, and the audio
        // chunks come on top.
        ASSERT_GT(movi.chunks.size(), 50u);
        parameters = streamParameters(dir.file("rec.avi"));
    }

    // Damages a copy, repairs it with `source`, and checks what the readers see.
    // From the data alone, a damage that took the stream's first frames may
    // have taken the only sequence header too: then fix must say it needs
    // a reference.
    void repairAndRead(const Damage& d, const std::string& source, bool fromData = false) {
        // All damages run inside one test, so the trace tells which of them, and with which
        // options, a failure belongs to.
        SCOPED_TRACE(std::string(d.name) + " " + source);
        // The damage goes into a copy, because the next row starts from the same original.
        Bytes damaged = original;
        const std::size_t from = d.apply(damaged, movi);
        const std::string file = dir.file(std::string(d.name) + ".avi");
        const std::string repaired = d.inPlace ? file : dir.file(std::string(d.name) + ".new.avi");
        std::remove(repaired.c_str());
        std::remove((file + ".undo").c_str());
        writeFile(file, damaged);

        const std::string check = cli("check " + source + " " + shellQuote(file));
        EXPECT_NE(check.find("Header: lost"), std::string::npos) << check;
        int status = -1;
        const std::string out = cli("fix " + source + (d.inPlace ? "" : " --output " + shellQuote(repaired)) + " " +
                                    shellQuote(file), &status);
        // A refusal is accepted only without a reference, when the damage took chunk data, and
        // with status 1 and this message. If all chunks are intact, the same refusal fails at the
        // status check below.
        if (fromData && !d.chunksIntact && status == 1 && out.find("needs --reference") != std::string::npos) {
            EXPECT_EQ(readFile(file), damaged);
            return;
        }
        // A failed ASSERT leaves only this helper; the calling loop goes on with the next damage.
        ASSERT_EQ(status, 0) << out;
        if (!d.inPlace) {
            EXPECT_EQ(readFile(file), damaged);
        }

        EXPECT_EQ(streamParameters(repaired), parameters);
        // The expected video tag depends on the source. The XVID recording of ffmpeg_mpeg4_mp3
        // must get its tag back from the reference, but FMP4 from the data alone. An empty dataTag
        // means that the recording's own tag is expected.
        if (fromData && *GetParam().dataTag) {
            EXPECT_EQ(videoTag(repaired), GetParam().dataTag);
        } else {
            EXPECT_EQ(videoTag(repaired), videoTag(dir.file(fromData ? "rec.avi" : "ref.avi")));
        }
        // The counts must be equal, so both a dropped chunk and a packet made up from something
        // else are caught.
        for (const auto& [stream, packets] : survivingPackets(movi, from)) {
            EXPECT_EQ(ffprobePackets(repaired, stream), packets) << "stream " << stream;
        }
        // Decoding, duration and frame count are compared only with all chunks present: after a
        // cut, frames may refer to lost ones, and the recording is shorter than the original.
        if (d.chunksIntact) {
            EXPECT_EQ(ffmpegDecodeErrors(repaired), "");
            if (haveGstDiscoverer()) {
                const auto seconds = gstDuration(repaired);
                ASSERT_TRUE(seconds);
                // A tenth of a second is two and a half frames at 25 fps.
                EXPECT_NEAR(*seconds, *gstDuration(dir.file("rec.avi")), 0.1);
            }
            if (haveMediainfo()) {
                const auto video = mediainfoVideo(repaired);
                ASSERT_TRUE(video);
                EXPECT_EQ(video->frames, mediainfoVideo(dir.file("rec.avi"))->frames);
            }
        }
        if (d.inPlace) {
            // Undo comes last because it puts the damaged bytes back into the file that the
            // readers above had to read repaired.
            ASSERT_EQ(cli("undo " + shellQuote(file), &status).empty(), false);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(readFile(file), damaged);
        }
    }

    TempDir dir;
    Bytes original;
    Movi movi;
    // What ffprobe says of the undamaged recording; each repaired file is compared with it.
    std::string parameters;
};

TEST_P(LostHeader, EveryDamageIsRepairedWithTheReference) {
    for (const Damage& d : kDamages) repairAndRead(d, "--reference " + shellQuote(dir.file("ref.avi")));
}

TEST_P(LostHeader, EveryDamageIsRepairedFromTheDataAlone) {
    for (const Damage& d : kDamages) repairAndRead(d, GetParam().fromData, true);
}

TEST_P(LostHeader, SeeksLandOnTheFramesOfTheOriginal) {
    Bytes damaged = original;
    // Must be done with the offsets in movi, which were taken from the undamaged file.
    kDamages[0].apply(damaged, movi);
    const std::string file = dir.file("seek.avi");
    writeFile(file, damaged);
    ASSERT_EQ(runCommand(std::string(QUORVEL_CLI_PATH) + " fix --no-undo --reference " + shellQuote(dir.file("ref.avi")) +
                         " " + shellQuote(file) + " >/dev/null 2>&1"), 0);
    // The test picture changes over time, so an index entry or frame rate that is off gives
    // another frame and another hash. The last time lies beyond the one second that the reference
    // lasts.
    for (const double t : {0.4, 1.0, 1.6}) {
        EXPECT_EQ(frameMd5AfterSeek(file, t), frameMd5AfterSeek(dir.file("rec.avi"), t)) << t;
    }
}

TEST_P(LostHeader, AHealthyRecordingComesOutAsWithoutTheReference) {
    const std::string a = dir.file("a.avi"), b = dir.file("b.avi");
    // Cutting at the end of movi drops the index but leaves the header whole, so fix has work to
    // do yet no cause to use the reference: both results must be equal byte for byte.
    Bytes noIndex(original.begin(), original.begin() + std::ptrdiff_t(movi.end));  // something to repair
    writeFile(a, noIndex);
    writeFile(b, noIndex);
    int status = -1;
    cli("fix --no-undo --reference " + shellQuote(dir.file("ref.avi")) + " " + shellQuote(a), &status);
    EXPECT_EQ(status, 0);
    cli("fix --no-undo " + shellQuote(b), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(a), readFile(b));
}

INSTANTIATE_TEST_SUITE_P(Writers, LostHeader, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// References that do not fit the data are refused with a reason, the file untouched.
TEST(LostHeaderReference, OneThatDoesNotFitIsRefusedAndTheFileIsUntouched) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    ASSERT_TRUE(ffmpegWriter("-c:v mjpeg -c:a pcm_s16le")(dir.file("rec.avi"), kSeconds));
    Bytes damaged = readFile(dir.file("rec.avi"));
    // The chunk layout is read as an argument, before apply runs; once the header is zeroed,
    // readMovi could no longer follow the lists.
    kDamages[0].apply(damaged, readMovi(damaged));
    writeFile(dir.file("lost.avi"), damaged);

    struct Case {
        const char* name;
        // An ffmpeg command without its output file; the loop appends the quoted path.
        std::string makeReference;
        const char* reason;
    };
    const std::string lavfi = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 ";
    const Case cases[] = {
        {"other codec", lavfi + "-f lavfi -i sine=r=48000:d=1 -ac 2 -c:v mpeg4 -c:a pcm_s16le", "the chunks hold JPEG"},
        {"other stream numbers", lavfi + "-c:v mjpeg", "chunks of stream 1"},
        {"other frame size", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi "
                             "-i sine=r=48000:d=1 -ac 2 -c:v mjpeg -c:a pcm_s16le", "320x240"},
        {"other audio block", lavfi + "-f lavfi -i sine=r=48000:d=1 -ac 6 -c:v mjpeg -c:a pcm_s24le", "blocks"},
        {"other audio codec", lavfi + "-f lavfi -i sine=r=48000:d=1 -ac 2 -c:v mjpeg -c:a libmp3lame", "frame header"},
        {"no AVI at all", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:d=1 -frames:v 1 -f image2 -c:v png",
         "not an AVI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ref = dir.file("ref.avi");
        // Removes the previous case's reference, so that each case can only be judged on its own
        // file. The last one stays: the JSON call behind the loop is refused because of that PNG.
        std::remove(ref.c_str());
        ASSERT_EQ(runCommand(c.makeReference + " " + shellQuote(ref)), 0);
        int status = -1;
        const std::string out = cli("fix --reference " + shellQuote(ref) + " " + shellQuote(dir.file("lost.avi")), &status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(readFile(dir.file("lost.avi")), damaged);
    }
    // A refusal must leave no undo or partial output file behind either.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"lost.avi", "rec.avi", "ref.avi"}));

    // Scripts get the same as JSON: what check found and why fix refused.
    int status = -1;
    const std::string json = cli("check --json " + shellQuote(dir.file("lost.avi")), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(json.find("\"verdict\":\"header-lost\""), std::string::npos) << json;
    // For JPEG with PCM and no reference, the frame rate and the audio format are what the caller
    // has to supply.
    EXPECT_NE(json.find("\"needs\":[\"--fps\",\"--audio\"]"), std::string::npos) << json;
    const std::string refused = cli("fix --json --reference " + shellQuote(dir.file("ref.avi")) + " " +
                                    shellQuote(dir.file("lost.avi")), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(refused.find("\"outcome\":\"not-rebuilt\""), std::string::npos) << refused;
}

// ffmpeg: test picture at `fps` and a tone, `seconds` long, with `codecs`.
bool record(const std::string& path, const std::string& fps, double seconds, int sampleRate, int channels,
            const std::string& codecs) {
    return runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=" + fps + ":duration=" +
                      secs(seconds) + " -f lavfi -i sine=f=440:r=" + std::to_string(sampleRate) + ":d=" + secs(seconds) +
                      " -ac " + std::to_string(channels) + " " + codecs + " " + shellQuote(path)) == 0;
}

// A reference whose header fits the chunks' codecs but not what the data
// says (its bitstream, or its audio lasting as long as its video) is refused,
// naming the field and what the data says; the file keeps every byte.
TEST(LostHeaderReference, OneTheDataContradictsIsRefusedAndTheFileIsUntouched) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // What one of the two recordings is made with; data is the one to repair, reference the one
    // whose header is offered.
    struct Side {
        const char* fps;
        double seconds;
        int sampleRate, channels;
        const char* codecs;
    };
    struct Case {
        const char* name;
        const char* encoder;  // an ffmpeg encoder both need, or ""
        Side data, reference;
        const char* reason;
    };
    // The durations in the reasons follow from the bytes. Two seconds of 32 kHz mono 16 bit are
    // 128000 bytes, which at 192000 bytes per second last 0.67 s. Two seconds of 48 kHz stereo 16
    // bit are 384000 bytes, which read as 8 bit at 96000 per second last 4.00 s. Eight seconds at
    // 29.97 fps are 240 frames, which at 25 fps last 9.60 s.
    const Case cases[] = {
        {"PCM 48 kHz stereo for 32 kHz mono", "", {"25", 2, 32000, 1, "-c:v mpeg4 -c:a pcm_s16le"},
         {"25", 1, 48000, 2, "-c:v mpeg4 -c:a pcm_s16le"}, "the reference's audio format (48000 Hz, 2 ch, 16 bit) it lasts 0.67 s"},
        {"PCM 8 bit for 16 bit", "", {"25", 2, 48000, 2, "-c:v mpeg4 -c:a pcm_s16le"},
         {"25", 1, 48000, 2, "-c:v mpeg4 -c:a pcm_u8"}, "the reference's audio format (48000 Hz, 2 ch, 8 bit) it lasts 4.00 s"},
        {"MJPEG 25 fps for 29.97 with PCM", "", {"30000/1001", 8, 48000, 2, "-c:v mjpeg -c:a pcm_s16le"},
         {"25", 1, 48000, 2, "-c:v mjpeg -c:a pcm_s16le"}, "and frame rate (25 fps) it lasts 8.00 s, the video 9.60 s"},
        {"MJPEG 25 fps for 29.97 with MPEG audio", "", {"30000/1001", 8, 48000, 2, "-c:v mjpeg -c:a mp2"},
         {"25", 1, 48000, 2, "-c:v mjpeg -c:a mp2"}, "frame rate (dwRate/dwScale 25 fps) makes the video last 9.60 s"},
        {"H.264 30 fps for an SPS of 25", "libx264", {"25", 2, 48000, 2, "-c:v libx264 -c:a pcm_s16le"},
         {"30", 1, 48000, 2, "-c:v libx264 -c:a pcm_s16le"}, "sequence parameter set says 25 fps"},
        {"MPEG-4 30 fps for VOP times of 25", "", {"25", 2, 48000, 2, "-c:v mpeg4 -bf 2 -c:a mp2"},
         {"30", 1, 48000, 2, "-c:v mpeg4 -c:a mp2"}, "VOP times say 25 fps"},
        {"MP3 mono for stereo frames", "libmp3lame", {"25", 2, 48000, 2, "-c:v mpeg4 -c:a libmp3lame"},
         {"25", 1, 48000, 1, "-c:v mpeg4 -c:a libmp3lame"}, "frame headers say 2 channels, the reference's nChannels 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this case is passed over; a skip here would end the test and leave the remaining
        // cases unrun.
        if (*c.encoder && !ffmpegHasEncoder(c.encoder)) continue;
        // A fresh directory for each case, so the listing at the end holds only this case's three
        // files.
        TempDir dir;
        const std::string rec = dir.file("rec.avi"), lost = dir.file("lost.avi"), ref = dir.file("ref.avi");
        ASSERT_TRUE(record(rec, c.data.fps, c.data.seconds, c.data.sampleRate, c.data.channels, c.data.codecs));
        ASSERT_TRUE(record(ref, c.reference.fps, c.reference.seconds, c.reference.sampleRate, c.reference.channels,
                           c.reference.codecs));
        Bytes damaged = readFile(rec);
        kDamages[0].apply(damaged, readMovi(damaged));
        writeFile(lost, damaged);

        int status = -1;
        const std::string out = cli("fix --reference " + shellQuote(ref) + " " + shellQuote(lost), &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(readFile(lost), damaged);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"lost.avi", "rec.avi", "ref.avi"}));
    }
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// A carved recording begins with its first chunk: there is no room for a
// header in front of the data, so the repair in place is refused with the
// file untouched and names --output, which repairs a new file.
TEST(LostHeaderNoRoom, ACarvedRecordingIsLeftAsItIsAndRepairedIntoANewFile) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    ASSERT_TRUE(ffmpegWriter("-c:v mjpeg -c:a pcm_s16le")(dir.file("rec.avi"), kSeconds));
    ASSERT_TRUE(ffmpegWriter("-c:v mjpeg -c:a pcm_s16le")(dir.file("ref.avi"), kReferenceSeconds));
    const Bytes original = readFile(dir.file("rec.avi"));
    const Movi movi = readMovi(original);
    Bytes carved = original;
    // Row 4 erases everything up to the first chunk, so the file starts directly with chunk data.
    kDamages[4].apply(carved, movi);
    const std::string file = dir.file("carved.avi");
    const std::string reference = "--reference " + shellQuote(dir.file("ref.avi")) + " ";
    writeFile(file, carved);

    int status = -1;
    std::string out = cli("fix " + reference + shellQuote(file), &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("--output"), std::string::npos) << out;
    EXPECT_EQ(readFile(file), carved);
    // The refused repair in place must not have created an undo or temporary file.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"carved.avi", "rec.avi", "ref.avi"}));

    const std::string copy = dir.file("new.avi");
    out = cli("fix " + reference + "--output " + shellQuote(copy) + " " + shellQuote(file), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(readFile(file), carved);
    EXPECT_EQ(streamParameters(copy), streamParameters(dir.file("rec.avi")));
    // Counting from offset 0 expects each chunk with data to come back, since carving removed none
    // of them.
    for (const auto& [stream, packets] : survivingPackets(movi, 0)) EXPECT_EQ(ffprobePackets(copy, stream), packets);
    EXPECT_EQ(ffmpegDecodeErrors(copy), "");
}

}  // namespace
}  // namespace quorvel::test
