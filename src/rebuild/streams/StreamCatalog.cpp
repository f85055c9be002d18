/*
 * Walks the stream headers to collect one entry per header, a keyframe rule in one function and
 * the type's text in the other. Entries are appended in walk order, so an entry's index is its
 * stream number. Both callbacks return false once kMaxStreams entries are held.
 */
#include "rebuild/streams/StreamCatalog.h"

#include "avi/AviLayout.h"
#include "avi/StreamFormatChunk.h"
#include "avi/StreamHeaderWalk.h"
#include "avi/StreamReads.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

namespace {

// Reads biCompression from the strf behind the strh of the strl list whose
// stream header block lies at streamHeaderPos. False when there is none
// inside the list.
[[nodiscard]] bool readBiCompression(Stream& file, std::uint32_t streamHeaderPos, std::uint32_t& biCompression) {
    const std::optional<StreamFormatChunk> strf = readStreamFormatChunk(file, streamHeaderPos);
    // The chunk's own size and the end of the list must both leave room for the whole field.
    if (!strf || strf->size < BITMAPINFOHEADER::kBiCompression + 4) return false;
    if (strf->dataPos + BITMAPINFOHEADER::kBiCompression + 4 > strf->listEnd) return false;

    std::uint32_t biSize = 0;
    file.seek(strf->dataPos);
    readSize(file, biSize);
    file.seek(strf->dataPos + BITMAPINFOHEADER::kBiCompression);
    readSize(file, biCompression);
    // On false biCompression may already be overwritten, so callers must go by the result.
    return !file.eof() && biSize >= BITMAPINFOHEADER::kSize;
}

}  // namespace

StreamCatalog readStreamCatalog(Stream& aviFile) {
    StreamCatalog catalog;
    // Even with no stream header found the catalog counts as known, and ruleFor gives "wb" chunks
    // Always.
    catalog.markRead();
    (void)StreamHeaderWalk(aviFile, [&](StreamHeaderBlock& block, std::uint32_t streamHeaderPos) {
        const ChunkId type = ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]);
        if (type.is("auds")) {
            catalog.add(KeyframeRule::Always);
        } else if (type.is("vids")) {
            std::uint32_t biCompression = 0;
            const bool haveCompression = readBiCompression(aviFile, streamHeaderPos, biCompression);
            catalog.add(videoRuleFor(loadLE32(&block.bytes[StreamHeaderBlock::kFccHandler]), haveCompression,
                                     biCompression));
        } else {
            // Other types take a slot too: with vids, txts, vids the third rule must land at index
            // 2, where ruleFor looks for 02dc.
            catalog.add(KeyframeRule::FirstByte);
        }
        return catalog.count() < kMaxStreams;
    });
    return catalog;
}

std::vector<std::string> readStreamTypes(Stream& aviFile) {
    std::vector<std::string> types;
    (void)StreamHeaderWalk(aviFile, [&](StreamHeaderBlock& block, std::uint32_t) {
        types.emplace_back(ChunkId::fromBytes(&block.bytes[StreamHeaderBlock::kFccType]).text());
        return types.size() < kMaxStreams;
    });
    return types;
}

}  // namespace quorvel::rebuild
