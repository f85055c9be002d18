#include "header/OdmlHeaderRoom.h"

#include <cstring>

#include "avi/AviLayout.h"
#include "avi/OdmlLayout.h"
#include "header/HeaderLayout.h"
#include "header/HeaderParse.h"

namespace quorvel::header {

namespace {

constexpr std::uint64_t kMaxKeptBytes = 1u << 20;

// A JUNK chunk whose data is an empty super index with room for `slots`
// entries: the reservation a writer leaves, which the OpenDML commit fills
// and renames "indx".
ExtraChunk superIndexReservation(const SuperIndexNeed& need) {
    ExtraChunk c;
    std::memcpy(c.id.data(), "JUNK", 4);
    c.data.assign(avi::OdmlIndexHeader::kSize + std::size_t(need.slots) * avi::AVISUPERINDEX_ENTRY::kSize, 0);
    avi::OdmlIndexHeader h;
    h.set(avi::AVISUPERINDEX_ENTRY::kLongsPerEntry, avi::AVI_INDEX_OF_INDEXES, 0, need.chunkId.data());
    std::memcpy(c.data.data(), h.bytes.data(), h.bytes.size());
    return c;
}

[[nodiscard]] bool isIndexSpace(const ExtraChunk& c) {
    return std::memcmp(c.id.data(), "indx", 4) == 0 || std::memcmp(c.id.data(), "JUNK", 4) == 0;
}

// The chunks between the header list and the movi list other than JUNK, as
// they are, or nothing when they cannot be read whole.
std::vector<std::uint8_t> keptChunks(storage::Stream& file, std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint8_t> kept;
    for (std::uint64_t p = from; p + avi::kChunkHeaderSize <= to;) {
        std::uint8_t head[avi::kChunkHeaderSize];
        file.seek(p);
        file.read(head, sizeof head);
        const std::uint64_t size = avi::loadLE32(head + 4);
        const std::uint64_t whole = avi::kChunkHeaderSize + size + (size & 1);
        if (file.eof() || p + whole > to || kept.size() + whole > kMaxKeptBytes) return {};
        if (std::memcmp(head, "JUNK", 4) != 0) {
            const std::size_t at = kept.size();
            kept.resize(at + std::size_t(whole));
            file.seek(p);
            file.read(&kept[at], std::size_t(whole));
            if (file.eof()) return {};
        }
        p += whole;
    }
    return kept;
}

}  // namespace

OdmlRoom layOutSuperIndexRoom(storage::Stream& file, std::uint64_t moviListPos, std::span<const SuperIndexNeed> needs) {
    OdmlRoom out;
    ParsedHeader parsed = readHeaderModel(file);
    if (!parsed.ok() || parsed->streams.size() != needs.size() || moviListPos <= avi::kHeaderListOffset) return out;
    HeaderModel& model = parsed.value();
    for (std::size_t k = 0; k < needs.size(); ++k) {
        auto& extras = model.streams[k].extras;
        // An index space a stream has must not be left out to make room.
        for (ExtraChunk& c : extras) c.optional = c.optional && !isIndexSpace(c);
        if (!needs[k].hasSpace) extras.insert(extras.begin(), superIndexReservation(needs[k]));
    }
    if (!model.dmlh) model.dmlh.emplace(avi::ODMLExtendedAVIHeader::kSize, 0);

    std::uint8_t hdrlHead[avi::kChunkHeaderSize];
    file.seek(avi::kHeaderListOffset);
    file.read(hdrlHead, sizeof hdrlHead);
    const std::uint64_t hdrlEnd = avi::kHeaderListOffset + avi::kChunkHeaderSize + avi::loadLE32(hdrlHead + 4);
    const std::vector<std::uint8_t> kept =
        hdrlEnd < moviListPos ? keptChunks(file, hdrlEnd, moviListPos) : std::vector<std::uint8_t>{};

    const std::uint64_t space = moviListPos - avi::kHeaderListOffset;
    LaidOut laid = layOut(model, space - kept.size());
    if (laid.fit == LayoutFit::Fits) {
        laid.bytes.insert(laid.bytes.end(), kept.begin(), kept.end());
    } else if (!kept.empty()) {
        laid = layOut(model, space);  // the super indexes matter more than an INFO list
    }
    if (laid.fit != LayoutFit::Fits) {
        out.result = OdmlRoomResult::TooSmall;
        out.needed = laid.needed;
        return out;
    }
    out.result = OdmlRoomResult::Laid;
    out.region = std::move(laid.bytes);
    return out;
}

}  // namespace quorvel::header
