#include "rebuild/classic/IndexCommit.h"

#include <algorithm>
#include <array>
#include <optional>

#include "storage/FilePosition.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"
#include "avi/StreamWrites.h"
#include "rebuild/classic/MoviScan.h"
#include "rebuild/streams/FormatFill.h"
#include "rebuild/streams/MainHeaderPatch.h"
#include "rebuild/streams/StreamLength.h"
#include "rebuild/sync/SyncFills.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

constexpr std::size_t kCopyBlockEntries = 4096;  // 64 KiB per copy step

// Copies the entries from the temporary index behind the idx1 header just
// written, with the entries that keep the streams in sync (when planned) put
// in among them at their places.
[[nodiscard]] bool copyEntries(RebuildState& s) {
    std::vector<std::uint8_t> block(kCopyBlockEntries * AVIINDEXENTRY::kSize);
    s.tempFile->seek(TempIndexFile::kFirstEntryOffset);
    const std::vector<SyncInsert>& inserts = s.sync.inserts;
    std::size_t nextInsert = 0;
    std::uint32_t copied = 0;
    const auto scanned = std::uint32_t(s.entryCount - inserts.size());
    for (;;) {
        while (nextInsert < inserts.size() && inserts[nextInsert].afterEntries == copied) {
            const auto& e = inserts[nextInsert++].entry;
            if (!s.aviFile->write(e.data(), e.size())) return false;
        }
        if (copied == scanned) return nextInsert == inserts.size();
        std::uint32_t n = std::min<std::uint32_t>(scanned - copied, kCopyBlockEntries);
        if (nextInsert < inserts.size()) n = std::min(n, inserts[nextInsert].afterEntries - copied);
        const std::size_t bytes = std::size_t(n) * AVIINDEXENTRY::kSize;
        if (s.tempFile->read(block.data(), bytes) != bytes) return false;
        if (!s.aviFile->write(block.data(), bytes)) return false;
        copied += n;
    }
}

// The end of an old "idx1" chunk at indexPos that lies whole in the file, read
// before the new index goes over it.
[[nodiscard]] std::optional<std::uint64_t> wholeOldIndexEnd(Stream& avi, std::uint64_t indexPos,
                                                            std::uint64_t fileSize) {
    ChunkId id;
    std::uint32_t size = 0;
    avi.seek(indexPos);
    readChunkId(avi, id);
    readSize(avi, size);
    if (avi.eof() || !id.is("idx1")) return std::nullopt;
    const std::uint64_t end = indexPos + kChunkHeaderSize + size;
    if (end > fileSize) return std::nullopt;
    return end;
}

// Where the commit writes, worked out before its first write.
struct IndexCommitPlan {
    std::uint32_t indexBytes = 0;    // the new idx1's data
    std::uint64_t scanEnd = 0;       // where the scan stopped
    std::uint64_t moviSize = 0;      // the movi list's new size
    std::uint64_t indexPos = 0;      // the new idx1: at scanEnd, or behind a pad byte there
    std::uint64_t indexEnd = 0;
    std::uint64_t contentEnd = 0;    // the end of the new idx1, or of the JUNK over a longer old one
    std::optional<std::uint64_t> oldIndexEnd;
    std::uint64_t sizeBefore = 0;
    std::uint32_t riffSize = 0;      // as recorded
};

// Every position checked against the 32-bit limit, and what the file holds
// where the commit writes: the old index the scan ended at (at scanEnd, or
// behind the pad byte there) and the RIFF size. nullopt when the index cannot
// be written there.
[[nodiscard]] std::optional<IndexCommitPlan> planIndexCommit(RebuildState& s, std::uint32_t indexBytes) {
    Stream& avi = *s.aviFile;
    IndexCommitPlan p;
    p.indexBytes = indexBytes;
    // Behind an odd scanOffset the index goes behind a pad byte, which the
    // movi list counts as RIFF lists count their chunks' pad bytes.
    p.scanEnd = filePosition(s.moviStart, s.scanOffset);
    p.moviSize = newIndexOffset(s.scanOffset);
    p.indexPos = std::uint64_t(s.moviStart) + p.moviSize;
    p.indexEnd = p.indexPos + kChunkHeaderSize + indexBytes;
    const std::optional<std::uint64_t> sizeBefore = avi.size();
    if (p.indexEnd > kPositionLimit || p.moviSize >= kPositionLimit || !sizeBefore) return std::nullopt;
    p.sizeBefore = *sizeBefore;

    p.oldIndexEnd = wholeOldIndexEnd(avi, p.scanEnd, p.sizeBefore);
    if (!p.oldIndexEnd && p.indexPos != p.scanEnd) p.oldIndexEnd = wholeOldIndexEnd(avi, p.indexPos, p.sizeBefore);
    avi.seek(kRiffSizeOffset);
    readSize(avi, p.riffSize);
    p.contentEnd = p.indexEnd;
    if (p.oldIndexEnd && *p.oldIndexEnd >= p.indexEnd + kChunkHeaderSize) p.contentEnd = *p.oldIndexEnd;
    return p;
}

// The rest of a longer old index would be read as more chunks: a JUNK header
// makes readers step over it. A rest of 1 to 7 bytes cannot hold one and stays
// as it is; no reader finds a chunk header in it. It is written before the new
// idx1 header, which hides the old index's size: a run cut short anywhere
// after this point is repeated by the next run.
[[nodiscard]] bool writeOldIndexJunk(Stream& avi, const IndexCommitPlan& p) {
    if (p.contentEnd == p.indexEnd) return true;
    avi.seek(p.indexEnd);
    return avi.write("JUNK", 4) && writeLE32(avi, std::uint32_t(p.contentEnd - p.indexEnd - kChunkHeaderSize));
}

// The idx1 header, the entries and the pad byte in front of it.
[[nodiscard]] bool writeIndex(RebuildState& s, const IndexCommitPlan& p) {
    Stream& avi = *s.aviFile;
    avi.seek(p.indexPos);
    if (!avi.write("idx1", 4) || !writeLE32(avi, p.indexBytes) || !copyEntries(s)) return false;
    if (p.indexPos == p.scanEnd) return true;
    static constexpr std::uint8_t kPad = 0;
    avi.seek(p.scanEnd);
    return avi.write(&kPad, 1);
}

[[nodiscard]] bool writeMoviSize(RebuildState& s, const IndexCommitPlan& p) {
    s.aviFile->seek(s.moviSizeOffset);
    return writeLE32(*s.aviFile, std::uint32_t(p.moviSize));
}

// A RIFF that ends before the new index hides it; one that ends behind the
// end of the file (an interrupted recording leaves 0xFFFFFFFF) gives readers a
// wrong duration. Either way it then ends where the index (or the JUNK over
// the old one) ends.
[[nodiscard]] bool mendRiffSize(Stream& avi, const IndexCommitPlan& p) {
    const std::uint64_t fileEnd = std::max(p.sizeBefore, p.indexEnd);
    const std::uint64_t riffEnd = std::uint64_t(kChunkHeaderSize) + p.riffSize;
    if (riffEnd <= fileEnd && riffEnd >= p.contentEnd) return true;
    avi.seek(kRiffSizeOffset);
    return writeLE32(avi, std::uint32_t(p.contentEnd - kChunkHeaderSize));
}

// Stream numbers count the stream headers in the order the walk visits them.
[[nodiscard]] bool patchStreamHeaders(RebuildState& s) {
    bool patched = true;
    std::size_t streamNumber = 0;
    (void)StreamHeaderWalk(*s.aviFile, [&](StreamHeaderBlock& block, std::uint32_t pos) {
        const StreamTally tally = streamNumber < kMaxStreams ? s.tallies[streamNumber] : StreamTally{};
        ++streamNumber;
        // The placeholders first: the audio length follows the filled sample size.
        const std::vector<FieldFill> formatFills =
            applyToBlock(placeholderFills(*s.aviFile, block, pos, tally), block, pos);
        patched = patchStreamHeader(*s.aviFile, block, pos, s.videoFrameCount, tally) &&
                  writeFills(*s.aviFile, formatFills) && patched;
        return true;
    });
    return patched;
}

}  // namespace

bool patchStreamHeader(Stream& aviFile, StreamHeaderBlock& block, std::uint32_t streamHeaderPos,
                       std::uint32_t videoFrameCount, const StreamTally& tally) {
    const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
    if (type.is("vids")) {
        block.setDwLength(videoFrameCount);
    } else if (type.is("auds")) {
        block.setDwLength(audioLength(tally, block.dwSampleSize()));
    } else {
        return true;
    }
    aviFile.seek(streamHeaderPos);
    return aviFile.write(block.bytes.data(), block.bytes.size());
}

CommitResult commitIndex(RebuildState& s) {
    Stream& avi = *s.aviFile;
    Stream& temp = *s.tempFile;

    const std::uint64_t indexBytes = std::uint64_t(s.entryCount) * AVIINDEXENTRY::kSize;
    // The idx1 size field holds 32 bits: a larger index cannot be written.
    if (indexBytes >= kPositionLimit) return CommitResult::FileWriteFailed;
    temp.seek(TempIndexFile::kSizeFieldOffset);
    if (!writeLE32(temp, std::uint32_t(indexBytes)) || !temp.flush()) return CommitResult::TempWriteFailed;

    const std::optional<IndexCommitPlan> plan = planIndexCommit(s, std::uint32_t(indexBytes));
    if (!plan) return CommitResult::FileWriteFailed;
    // Everything the commit writes lies below this end: the index and, in a
    // file too short to hold it, the main header.
    const std::uint64_t writtenEnd = std::max<std::uint64_t>(plan->indexEnd, kMainHeaderOffset + MainAVIHeader::kSize);
    if (!avi.reserve(writtenEnd)) return CommitResult::FileWriteFailed;

    const bool written = writeSyncFills(s) && writeOldIndexJunk(avi, *plan) && writeIndex(s, *plan) &&
                         patchMainHeader(avi, s.videoFrameCount, true) && writeMoviSize(s, *plan) &&
                         mendRiffSize(avi, *plan) && patchStreamHeaders(s);
    if (!written || !avi.sync()) return CommitResult::FileWriteFailed;
    return CommitResult::Done;
}

}  // namespace quorvel::rebuild
