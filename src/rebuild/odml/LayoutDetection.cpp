#include "rebuild/odml/LayoutDetection.h"

#include <vector>

#include "avi/AviLayout.h"
#include "avi/ChunkId.h"
#include "avi/OdmlLayout.h"
#include "avi/StreamReads.h"
#include "avi/OdmlHeaders.h"
#include "rebuild/odml/SegmentScan.h"
#include "rebuild/state/StreamPlace.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

// How far behind the end of a classic scan a segment header is looked for.
constexpr std::uint64_t kSegmentSearchSpan = 1 << 20;

}  // namespace

FileLayout detectLayout(Stream& file) {
    if (readOdmlHeaders(file).hasSuperIndex()) return FileLayout::OpenDml;
    std::uint32_t riffSize = 0;
    file.seek(kRiffSizeOffset);
    readSize(file, riffSize);
    if (!file.eof() && isSegmentHeaderAt(file, std::uint64_t(kChunkHeaderSize) + riffSize)) return FileLayout::OpenDml;
    return FileLayout::Classic;
}

std::optional<std::uint64_t> segmentFollows(Stream& file, std::uint64_t scanEnd) {
    const KeptPlace kept(file);
    file.setPositionLimit(kOdmlPositionLimit);
    std::uint64_t from = scanEnd;
    ChunkId id;
    std::uint32_t size = 0;
    file.seek(scanEnd);
    readChunkId(file, id);
    readSize(file, size);
    // Behind an old index, or behind its header when its size runs past the
    // end of the file (the segment header then lies inside what it claims).
    const std::uint64_t fileSize = file.size().value_or(0);
    if (!file.eof() && id.is("idx1")) {
        const std::uint64_t end = scanEnd + kChunkHeaderSize + size;
        from = end <= fileSize ? end : scanEnd + kChunkHeaderSize;
        // And behind a JUNK chunk there: a repair's cover over the rest of a
        // longer old index, so the look begins where it began before that repair.
        file.seek(from);
        readChunkId(file, id);
        readSize(file, size);
        if (!file.eof() && end <= fileSize && id.is("JUNK") && from + kChunkHeaderSize + size <= fileSize) {
            from += kChunkHeaderSize + size;
        }
    }

    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::uint8_t> buf(kBlock);
    for (std::uint64_t p = from; p < from + kSegmentSearchSpan;) {
        file.seek(p);
        const std::size_t got = file.read(buf.data(), buf.size());
        for (std::size_t i = 0; i + OdmlSegmentHeader::kSize <= got; ++i) {
            if (buf[i] == 'R' && isSegmentHeader(buf.data() + i)) return p + i;
        }
        if (file.eof() || got < OdmlSegmentHeader::kSize) break;
        p += got - (OdmlSegmentHeader::kSize - 1);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> segmentBehindIndexes(Stream& file, std::uint64_t pos) {
    constexpr int kMaxSteps = 256;
    const KeptPlace kept(file);
    file.setPositionLimit(kOdmlPositionLimit);
    for (int step = 0; step < kMaxSteps; ++step) {
        if (isSegmentHeaderAt(file, pos)) return pos;
        ChunkId id;
        std::uint32_t size = 0;
        file.seek(pos);
        readChunkId(file, id);
        readSize(file, size);
        const bool index = (id.bytes[0] == 'i' && id.bytes[1] == 'x') || id.is("idx1") || id.is("JUNK");
        if (file.eof() || !index) break;
        pos += kChunkHeaderSize + std::uint64_t(size) + (size & 1);
    }
    return std::nullopt;
}

}  // namespace quorvel::rebuild
