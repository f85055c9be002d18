#include "rebuild/odml/SuperIndexRoom.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "avi/AviLayout.h"
#include "avi/StreamHeaderWalk.h"
#include "header/OdmlHeaderRoom.h"

namespace quorvel::rebuild {

namespace {

// Per stream list: whether it has room, and one slot for each segment that
// holds chunks of the stream (the commit's plan of one standard index each).
std::vector<header::SuperIndexNeed> needsOf(const OdmlScan& scan, const avi::OdmlHeaders& headers, bool& anyMissing) {
    std::vector<header::SuperIndexNeed> needs(headers.streams.size());
    anyMissing = false;
    for (std::size_t k = 0; k < needs.size(); ++k) {
        header::SuperIndexNeed& need = needs[k];
        need.hasSpace = headers.streams[k].superIndex && headers.streams[k].superIndex->holdsHeader();
        const char fallback[4] = {char('0' + k / 10), char('0' + k % 10), 'd', 'c'};
        std::memcpy(need.chunkId.data(), fallback, 4);
        bool seen = false;
        for (const OdmlSegment& seg : scan.segments) {
            if (seg.streams.size() <= k || seg.streams[k].chunks == 0) continue;
            if (!seen) std::memcpy(need.chunkId.data(), seg.streams[k].ckid, 4);
            seen = true;
            ++need.slots;
        }
        need.slots = std::max<std::uint32_t>(need.slots, 1);
        anyMissing = anyMissing || (seen && !need.hasSpace);
    }
    return needs;
}

// Whether the walk over the stream headers (the one the scan's keyframe rules
// and the header patch take) visits every stream list the header holds, in
// order. Where it does not, the header is damaged: laid out anew, it would
// read otherwise the next time, and so would the rules.
[[nodiscard]] bool walkSeesEveryStream(storage::Stream& file, const avi::OdmlHeaders& headers) {
    std::vector<std::uint64_t> walked;
    (void)avi::StreamHeaderWalk(file, [&](avi::StreamHeaderBlock&, std::uint32_t pos) {
        walked.push_back(pos);
        return true;
    });
    return std::equal(walked.begin(), walked.end(), headers.streams.begin(), headers.streams.end(),
                      [](std::uint64_t pos, const avi::StreamListInfo& info) { return pos == info.streamHeaderPos; });
}

}  // namespace

SuperIndexRoomResult makeSuperIndexRoom(storage::Stream& file, const OdmlScan& scan, avi::OdmlHeaders& headers) {
    if (scan.segments.size() < 2 || headers.streams.empty()) return SuperIndexRoomResult::NotNeeded;
    bool anyMissing = false;
    const std::vector<header::SuperIndexNeed> needs = needsOf(scan, headers, anyMissing);
    if (!anyMissing) return SuperIndexRoomResult::NotNeeded;
    if (!walkSeesEveryStream(file, headers)) return SuperIndexRoomResult::NoRoom;
    const std::uint64_t moviListPos = scan.segments[0].moviListType - avi::kChunkHeaderSize;
    const header::OdmlRoom room = header::layOutSuperIndexRoom(file, moviListPos, needs);
    if (room.result != header::OdmlRoomResult::Laid) return SuperIndexRoomResult::NoRoom;
    file.seek(avi::kHeaderListOffset);
    if (!file.write(room.region.data(), room.region.size())) return SuperIndexRoomResult::WriteFailed;
    headers = avi::readOdmlHeaders(file);
    return SuperIndexRoomResult::Laid;
}

}  // namespace quorvel::rebuild
