#include "rebuild/run/OwnWritesRecheck.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "avi/AviLayout.h"
#include "storage/FileBackend.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"
#include "storage/UnnamedFile.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/odml/LayoutDetection.h"
#include "rebuild/state/CollectingWindow.h"
#include "rebuild/run/RepairRun.h"
#include "rebuild/run/ScanStart.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

constexpr const char* kNextStep =
    "; nothing was changed. The file is damaged where a repair in place cannot mend it: players that read its "
    "chunks without an index play what it holds";

[[nodiscard]] std::string leftAsItIs(const char* what) {
    return std::string("Left as it is: the repair would write ") + what + kNextStep;
}

struct Visit {
    std::uint32_t pos = 0;
    std::array<std::uint8_t, 4> type{};
    bool operator==(const Visit&) const = default;
};

// The stream headers the header walk visits, in its order; the walk ends
// after as many as a file can name streams.
[[nodiscard]] std::vector<Visit> headerVisits(Stream& file) {
    std::vector<Visit> out;
    (void)StreamHeaderWalk(file, [&](StreamHeaderBlock& block, std::uint32_t pos) {
        Visit v{pos, {}};
        std::memcpy(v.type.data(), &block.bytes[StreamHeaderBlock::kFccType], 4);
        out.push_back(v);
        return out.size() < kMaxStreams;
    });
    return out;
}

// Whether the commit writes a byte in the movi list in front of the new idx1,
// where the scan read chunks: then the scan runs again over what it wrote.
[[nodiscard]] bool writesInFrontOfTheIndex(const RebuildState& s, const OverlayBackend& overlay) {
    const std::uint64_t from = std::uint64_t(s.moviStart) + 4;
    const std::uint64_t indexPos = std::uint64_t(s.moviStart) + newIndexOffset(s.scanOffset);
    for (const WrittenExtent& e : overlay.extents()) {
        if (e.pos < indexPos && e.pos + e.length > from) return true;
    }
    return false;
}

// The new idx1 reads back as the commit wrote it: its id and its size.
[[nodiscard]] bool indexReadsBack(const RebuildState& s, Stream& after) {
    std::uint8_t b[8] = {};
    after.seek(std::uint64_t(s.moviStart) + newIndexOffset(s.scanOffset));
    if (after.read(b, sizeof b) < sizeof b) return false;
    return std::memcmp(b, "idx1", 4) == 0 && loadLE32(b + 4) == s.entryCount * AVIINDEXENTRY::kSize;
}

// The scan over the result finds the chunks the scan found and ends where the new index begins.
[[nodiscard]] bool scanFindsTheSame(const RebuildState& first, Stream& after, Stream& temp, WindowOperations& window) {
    RebuildState second;
    RepairSteps steps;
    steps.commit = [](RebuildState&) { return CommitResult::Done; };  // the scan alone
    if (runRepair(second, after, temp, window, steps) != RepairEnd::Done) return false;
    if (second.layout != first.layout) return false;
    if (first.layout == FileLayout::OpenDml) {
        return second.odml.entryCount == first.odml.entryCount &&
               second.odml.segments.size() == first.odml.segments.size();
    }
    return second.entryCount == first.entryCount && second.videoFrameCount == first.videoFrameCount &&
           newIndexOffset(second.scanOffset) == newIndexOffset(first.scanOffset);
}

}  // namespace

std::optional<std::string> ownWritesMisread(RebuildState& state, CommitPreview& preview) {
    Stream& after = preview.after();
    // The OpenDML commit lays out header room and indexes of its own, which
    // its scan and commit check against each other; of its walks the movi
    // search runs again here, and the whole scan where the header no longer
    // says OpenDML (no room for a super index): the next scan must find the
    // segments again.
    const bool classic = state.layout == FileLayout::Classic;
    if (classic && headerVisits(*state.aviFile) != headerVisits(after)) {
        return leftAsItIs("stream header fields that its walk of the header reads as chunk sizes");
    }
    const FileLayout layoutAfter = detectLayout(after);
    if (classic && layoutAfter != FileLayout::Classic) {
        return leftAsItIs("fields that make its walk of the header find an OpenDML file");
    }
    const int fd = openUnnamedFile();
    if (fd < 0) return std::nullopt;  // the walks cannot run again; the commit runs as planned
    Stream temp(std::make_unique<FileBackend>(fd));
    std::vector<std::string> lines;
    CollectingWindow window(lines);
    RebuildState second;
    if (setUpScan(second, after, temp, window, nullptr) != ScanSetUp::Ready || second.moviStart != state.moviStart) {
        return leftAsItIs("fields that its search for the movi list reads as chunk sizes");
    }
    if (!classic) {
        if (layoutAfter != FileLayout::Classic || scanFindsTheSame(state, after, temp, window)) return std::nullopt;
        return leftAsItIs("bytes that make its scan find other segments");
    }
    if (!indexReadsBack(state, after)) return leftAsItIs("header fields over the new idx1");
    if (writesInFrontOfTheIndex(state, preview.overlay()) && !scanFindsTheSame(state, after, temp, window)) {
        return leftAsItIs("bytes inside the chunks that its scan reads");
    }
    return std::nullopt;
}

}  // namespace quorvel::rebuild
