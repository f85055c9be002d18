// The keyframe rules: which codec gets which rule, the prefix tests at their
// edges, and the scan applying them per stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/MemoryBackend.h"
#include "rebuild/streams/KeyframeRule.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/streams/StreamCatalog.h"
#include "support/AviBuilder.h"
#include "support/RecordingWindow.h"
#include "support/ScanHarness.h"

namespace quorvel::rebuild {
namespace {

using namespace quorvel::test;

constexpr std::uint32_t K = 0x10;  // AVIIF_KEYFRAME

[[nodiscard]] std::uint32_t fourccValue(const char* s) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

TEST(KeyframeRule, CodecClassification) {
    struct Case {
        const char* handler;
        const char* compression;  // nullptr: no strf
        KeyframeRule rule;
    };
    const Case cases[] = {
        {"MJPG", "MJPG", KeyframeRule::IntraOnly},
        {"dmb1", "dmb1", KeyframeRule::IntraOnly},
        {"I420", "I420", KeyframeRule::IntraOnly},
        {"\0\0\0\0", "\0\0\0\0", KeyframeRule::IntraOnly},  // BI_RGB
        {"HFYU", "HFYU", KeyframeRule::IntraOnly},
        {"dvsd", "dvsd", KeyframeRule::IntraOnly},
        {"FFV1", "FFV1", KeyframeRule::Ffv1},
        {"FMP4", "FMP4", KeyframeRule::Mpeg4Visual},
        {"xvid", "XVID", KeyframeRule::Mpeg4Visual},
        {"DX50", nullptr, KeyframeRule::Mpeg4Visual},  // no strf: the handler decides
        {"divx", "DIV3", KeyframeRule::FirstByte},    // the data are MS-MPEG4 v3
        {"MP43", "MP43", KeyframeRule::FirstByte},
        {"H264", "H264", KeyframeRule::H264},
        {"avc1", "avc1", KeyframeRule::H264},
        {"mpg2", "mpg2", KeyframeRule::MpegVideo},
        {"XVID", "ABCD", KeyframeRule::Mpeg4Visual},  // unknown compression: the handler decides
        {"WXYZ", "ABCD", KeyframeRule::FirstByte},   // unknown codec keeps the first-byte rule
        {"\0\0\0\0", nullptr, KeyframeRule::FirstByte},
    };
    for (const Case& c : cases) {
        const bool have = c.compression != nullptr;
        EXPECT_EQ(videoRuleFor(fourccValue(c.handler), have, have ? fourccValue(c.compression) : 0), c.rule)
            << c.handler << " / " << (have ? c.compression : "(none)");
    }
}

TEST(KeyframeRule, PrefixTests) {
    struct Case {
        const char* name;
        KeyframeRule rule;
        Bytes data;
        PrefixVerdict verdict;
        bool dataEnds = true;  // the bytes are the whole chunk
    };
    const Bytes vos = {0, 0, 1, 0xB0, 0x01};
    const Bytes vol = {0, 0, 1, 0x20, 0x00, 0xC4, 0x88, 0x80};
    const Bytes gov = {0, 0, 1, 0xB3, 0x00, 0x10, 0x07};
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x0C};
    const Bytes pps = {0, 0, 0, 1, 0x68, 0xEB, 0xE3};
    const Bytes sei = {0, 0, 1, 0x06, 0x05, 0x10, 0x00, 0x00, 0x03, 0x01};
    const Bytes seq = {0, 0, 1, 0xB3, 0x0A, 0x00, 0x78, 0x13};
    const Bytes gop = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
    const Case cases[] = {
        {"I-VOP behind VOS, VOL and GOV", KeyframeRule::Mpeg4Visual, cat({vos, vol, gov, {0, 0, 1, 0xB6, 0x10, 0x55}}),
         PrefixVerdict::Key},
        {"P-VOP", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x51, 0x23}, PrefixVerdict::NotKey},
        {"B-VOP", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x92}, PrefixVerdict::NotKey},
        {"N-VOP (not coded, P type)", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x40, 0x00}, PrefixVerdict::NotKey},
        // XviD's uncoded VOPs behind packed B-frames: vop_coded 0, with 5 bits of
        // vop_time_increment at 25 ticks a second, the I and the P coding type.
        {"uncoded I-VOP", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x16, 0x4F}, PrefixVerdict::NotKey},
        {"uncoded P-VOP", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x51, 0xCF}, PrefixVerdict::NotKey},
        {"uncoded I-VOP, zeros behind it", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x16, 0x4F, 0, 0},
         PrefixVerdict::NotKey},
        {"uncoded I-VOP, 16 increment bits, 2 seconds", KeyframeRule::Mpeg4Visual,
         {0, 0, 1, 0xB6, 0x36, 0x12, 0x32, 0x7F}, PrefixVerdict::NotKey},
        {"uncoded I-VOP at the prefix end", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x16, 0x4F},
         PrefixVerdict::Undecided, false},
        {"uncoded I-VOP, then an I-VOP", KeyframeRule::Mpeg4Visual,
         {0, 0, 1, 0xB6, 0x16, 0x4F, 0, 0, 1, 0xB6, 0x10, 0x55}, PrefixVerdict::Key},
        {"uncoded I-VOP, then a P-VOP", KeyframeRule::Mpeg4Visual,
         {0, 0, 1, 0xB6, 0x16, 0x4F, 0, 0, 1, 0xB6, 0x51, 0x23}, PrefixVerdict::NotKey},
        // Coded I-VOPs: vop_coded 1 where an uncoded one would have 0, a marker
        // 0, a VOP longer than any uncoded one.
        {"coded I-VOP of two bytes", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x16, 0x6F}, PrefixVerdict::Key},
        {"I-VOP with a marker 0", KeyframeRule::Mpeg4Visual, {0, 0, 1, 0xB6, 0x16, 0x0F}, PrefixVerdict::Key},
        {"long I-VOP ending like an uncoded one", KeyframeRule::Mpeg4Visual,
         cat({{0, 0, 1, 0xB6, 0x16}, filled(8, 0x55), {0x4F}}), PrefixVerdict::Key},
        {"VOL but no VOP", KeyframeRule::Mpeg4Visual, cat({vos, vol}), PrefixVerdict::Undecided},
        {"VOP start code ends the prefix", KeyframeRule::Mpeg4Visual, cat({vol, {0, 0, 1, 0xB6}}),
         PrefixVerdict::Undecided},
        {"IDR behind SPS, PPS and SEI", KeyframeRule::H264, cat({sps, pps, sei, {0, 0, 1, 0x65, 0x88}}),
         PrefixVerdict::Key},
        {"non-IDR behind SEI", KeyframeRule::H264, cat({{0, 0, 0, 1, 0x09, 0xF0}, sei, {0, 0, 1, 0x41, 0x9A}}),
         PrefixVerdict::NotKey},
        {"non-IDR before IDR", KeyframeRule::H264, {0, 0, 1, 0x01, 0x9A, 0, 0, 1, 0x65, 0x88}, PrefixVerdict::NotKey},
        {"only parameter sets", KeyframeRule::H264, cat({sps, pps}), PrefixVerdict::Undecided},
        {"length prefixes: SPS, PPS, IDR", KeyframeRule::H264,
         {0, 0, 0, 3, 0x67, 0x64, 0x00, 0, 0, 0, 2, 0x68, 0xEB, 0, 0, 0x01, 0x10, 0x65, 0x88}, PrefixVerdict::Key},
        {"length prefixes: non-IDR", KeyframeRule::H264, {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 5, 0x41, 0x9A},
         PrefixVerdict::NotKey},
        {"I picture behind sequence and GOP headers", KeyframeRule::MpegVideo,
         cat({seq, gop, {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF}}), PrefixVerdict::Key},
        {"P picture", KeyframeRule::MpegVideo, {0, 0, 1, 0x00, 0x00, 0x57, 0xFF}, PrefixVerdict::NotKey},
        {"B picture", KeyframeRule::MpegVideo, {0, 0, 1, 0x00, 0x00, 0x9F, 0xFF}, PrefixVerdict::NotKey},
        {"no picture header", KeyframeRule::MpegVideo, cat({seq, gop}), PrefixVerdict::Undecided},
        {"FFV1 keyframe bit set", KeyframeRule::Ffv1, {0x7F, 0x80, 0x12}, PrefixVerdict::Key},
        {"FFV1 keyframe bit clear", KeyframeRule::Ffv1, {0x7F, 0x7F, 0xFF}, PrefixVerdict::NotKey},
        {"FFV1 one byte", KeyframeRule::Ffv1, {0xFF}, PrefixVerdict::Undecided},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prefixVerdict(c.rule, c.data.data(), c.data.size(), c.dataEnds), c.verdict) << c.name;
    }
}

// A file with one strl per stream, each with its own strf, and the given movi chunks.
struct StreamDef {
    StreamHeaderFields header;
    Bytes strf;
};

[[nodiscard]] Bytes bitmapInfo(const char* compression) {
    return cat({le32(40), le32(160), le32(120), {1, 0, 24, 0}, fourcc(compression), filled(20, 0)});
}

[[nodiscard]] Bytes fileWith(const std::vector<StreamDef>& streams, const Bytes& moviChunks) {
    Bytes strls;
    for (const StreamDef& s : streams) append(strls, strl(s.header, s.strf));
    const Bytes hdrl = list("hdrl", cat({chunk("avih", mainHeader(0)), strls}));
    const Bytes form = cat({fourcc("AVI "), hdrl, list("movi", moviChunks)});
    return cat({fourcc("RIFF"), le32(std::uint32_t(form.size())), form});
}

// Scans the movi list of `file`; with `catalog`, the stream rules are read first.
[[nodiscard]] std::vector<IndexEntry> scanFlags(const Bytes& file, bool catalog) {
    const std::size_t movi = std::string(file.begin(), file.end()).find("movi");
    return scanMovi(file, std::uint32_t(movi), catalog).entries;
}

[[nodiscard]] std::vector<std::uint32_t> flagsOf(const std::vector<IndexEntry>& entries) {
    std::vector<std::uint32_t> out;
    for (const IndexEntry& e : entries) out.push_back(e.flags);
    return out;
}

const StreamHeaderFields kXvid{"vids", "XVID", 1, 25, 0, 0};
const StreamHeaderFields kMjpg{"vids", "MJPG", 1, 25, 0, 0};
const StreamHeaderFields kPcm{"auds", "\0\0\0\0", 1, 8000, 0, 2};

// Video chunk data: an I-VOP and a P-VOP whose first bytes would give the
// opposite flags under the first-byte rule.
const Bytes kIVop = {0, 0, 1, 0xB6, 0x10, 0x40};
const Bytes kPVop = {0, 0, 1, 0xB6, 0x50, 0x00};

TEST(KeyframeRule, ScanFlagsEachStreamByItsCodec) {
    const Bytes movi = cat({chunk("00dc", kIVop), chunk("01wb", {0x40, 0x40}), chunk("00dc", kPVop),
                            chunk("02dc", {0x40, 1, 2}), chunk("02dc", {}), chunk("01wb", {}),
                            chunk("03dc", {0x40}), chunk("03dc", {0x00})});
    const Bytes file = fileWith({{kXvid, bitmapInfo("XVID")},
                                 {kPcm, Bytes(18, 0)},
                                 {kMjpg, bitmapInfo("MJPG")},
                                 {{"vids", "WXYZ", 1, 25, 0, 0}, bitmapInfo("WXYZ")}},
                                movi);
    // XVID by its VOPs, audio key unless empty, MJPEG key unless empty, an
    // unknown codec by the first byte.
    EXPECT_EQ(flagsOf(scanFlags(file, true)), (std::vector<std::uint32_t>{K, K, 0, K, 0, 0, 0, K}));
    // A state built without stream information keeps the first-byte rule for
    // every chunk; a size-0 chunk is never key.
    EXPECT_EQ(flagsOf(scanFlags(file, false)), (std::vector<std::uint32_t>{K, 0, K, 0, 0, 0, 0, K}));
}

TEST(KeyframeRule, PrefixIsBoundedAndChunksOfUnknownStreamsKeepTheFirstByteRule) {
    // The VOP start code of the first chunk lies just inside the prefix limit,
    // that of the second just behind it; "05dc" has no stream header.
    const std::size_t lead = kKeyframePrefixMax - 5;
    const Bytes inside = cat({filled(lead, 0xFF), kIVop});
    const Bytes behind = cat({filled(lead + 1, 0xFF), kIVop});
    const Bytes movi = cat({chunk("00dc", inside), chunk("00dc", behind), chunk("05dc", {0x40}), chunk("05wb", {0x40})});
    const Bytes file = fileWith({{kXvid, bitmapInfo("XVID")}}, movi);
    EXPECT_EQ(flagsOf(scanFlags(file, true)), (std::vector<std::uint32_t>{K, 0, 0, K}));
}

TEST(KeyframeRule, ScanReadsOnWhereTheFirstPrefixEndsInsideAShortVop) {
    // XviD's uncoded I-VOP alone is no keyframe. The same six bytes where the
    // first prefix step ends, with the VOP's data going on behind them: the
    // scan reads on and finds a coded I-VOP.
    const Bytes uncoded = {0, 0, 1, 0xB6, 0x16, 0x4F};
    const Bytes lead = filled(10, 0xFF);
    const Bytes movi = cat({chunk("00dc", kIVop), chunk("00dc", uncoded), chunk("00dc", cat({lead, uncoded})),
                            chunk("00dc", cat({lead, uncoded, filled(20, 0x55)}))});
    const Bytes file = fileWith({{kXvid, bitmapInfo("XVID")}}, movi);
    EXPECT_EQ(flagsOf(scanFlags(file, true)), (std::vector<std::uint32_t>{K, 0, 0, K}));
}

TEST(StreamCatalog, RulesInWalkOrderFromHandlerAndStrf) {
    // A text stream, an audio stream, DivX 3 data under a "divx" handler, and
    // a last list whose recorded size ends behind its strh: the strf after it
    // is not the stream's, so its handler decides.
    Bytes shortList = strl({"vids", "FMP4", 1, 25, 0, 0}, bitmapInfo("MJPG"));
    const Bytes shortSize = le32(4 + 8 + 56);
    std::copy(shortSize.begin(), shortSize.end(), shortList.begin() + 4);
    const Bytes strls = cat({strl({"txts", "none", 1, 25, 0, 0}, Bytes(4, 0)), strl(kPcm, Bytes(18, 0)),
                             strl({"vids", "divx", 1, 25, 0, 0}, bitmapInfo("DIV3")), shortList});
    const Bytes hdrl = list("hdrl", cat({chunk("avih", mainHeader(0)), strls}));
    const Bytes form = cat({fourcc("AVI "), hdrl, list("movi", {})});
    auto bytes = std::make_shared<Bytes>(cat({fourcc("RIFF"), le32(std::uint32_t(form.size())), form}));
    storage::Stream file(std::make_unique<storage::MemoryBackend>(bytes));

    const StreamCatalog catalog = readStreamCatalog(file);
    ASSERT_EQ(catalog.count(), 4u);
    EXPECT_EQ(catalog.rule(0), KeyframeRule::FirstByte);
    EXPECT_EQ(catalog.rule(1), KeyframeRule::Always);
    EXPECT_EQ(catalog.rule(2), KeyframeRule::FirstByte);   // DIV3 data under a divx handler
    EXPECT_EQ(catalog.rule(3), KeyframeRule::Mpeg4Visual);  // strf outside the list: FMP4 handler
}

}  // namespace
}  // namespace quorvel::rebuild
