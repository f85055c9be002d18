/*
 * Reads single records of the temporary index and rewrites their flags and size in place. The file
 * layout decides the record length and where the size stands, and both functions move the index's
 * stream position.
 */
#include "rebuild/sync/ScannedEntries.h"

#include "avi/AviLayout.h"
#include "avi/OdmlLayout.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;

namespace {

[[nodiscard]] bool odml(const RebuildState& s) noexcept { return s.layout == FileLayout::OpenDml; }

[[nodiscard]] std::uint64_t entryPos(const RebuildState& s, std::uint64_t k) noexcept {
    // Entry 3 lies 48 bytes behind the first in the classic layout, 60 in the OpenDML one.
    return TempIndexFile::kFirstEntryOffset + k * (odml(s) ? OdmlTempEntry::kSize : AVIINDEXENTRY::kSize);
}

}  // namespace

ScannedEntry scannedEntry(RebuildState& s, std::uint64_t k) {
    s.tempFile->seek(entryPos(s, k));
    ScannedEntry out;
    if (odml(s)) {
        OdmlTempEntry e;
        (void)s.tempFile->read(e.bytes.data(), e.bytes.size());
        out = {ChunkId::fromBytes(e.bytes.data()), e.dwFlags(), e.qwPosition(), e.dwSize()};
    } else {
        AVIINDEXENTRY e;
        (void)s.tempFile->read(e.bytes.data(), e.bytes.size());
        // Widened before adding, so the sum cannot wrap at 32 bits.
        out = {ChunkId::fromBytes(e.bytes.data()), e.dwFlags(), std::uint64_t(s.moviStart) + e.dwChunkOffset(),
               e.dwChunkLength()};
    }
    return out;
}

bool rewriteScannedEntry(RebuildState& s, std::uint64_t k, std::uint32_t flags, std::uint32_t size) {
    std::uint8_t b[4];
    storeLE32(b, flags);
    // The flags follow the four id bytes in both layouts.
    s.tempFile->seek(entryPos(s, k) + 4);
    if (!s.tempFile->write(b, sizeof b)) return false;
    storeLE32(b, size);
    // In a classic record the size comes last, behind id, flags and offset of 4 bytes each.
    s.tempFile->seek(entryPos(s, k) + (odml(s) ? OdmlTempEntry::kDwSize : 12));
    return s.tempFile->write(b, sizeof b);
}

}  // namespace quorvel::rebuild
