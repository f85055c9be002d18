/*
 * Walks the nested chunks of a header list and copies them into a header model. readHeaderModel
 * checks the first 24 bytes of the file, loads the rest of the list and hands it to
 * parseHeaderList, which passes each strl to parseStreamList. All levels step through their bytes
 * with forEachChunk, so a chunk that overruns its parent ends the walk of that parent without an
 * error of its own. What is missing shows up afterwards, in the checks for avih, strl, strh and
 * strf.
 */
#include "header/HeaderParse.h"

#include <cstring>
#include <vector>

#include "avi/AviLayout.h"
#include "header/HeaderLayout.h"

namespace quorvel::header {

using namespace quorvel::avi;

namespace {

// A view into the walked bytes, valid only as long as they are; the parsers copy what they keep.
struct RawChunk {
    const std::uint8_t* id;
    std::span<const std::uint8_t> data;
};

// Calls f for each whole chunk in `bytes`, stepping over pad bytes; stops at
// the first chunk that does not fit.
template <class F>
void forEachChunk(std::span<const std::uint8_t> bytes, F&& f) {
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        const std::uint32_t size = loadLE32(&bytes[at + 4]);
        // Compared with what remains instead of adding to `at`, so a huge size cannot overflow.
        if (size > bytes.size() - at - 8) return;
        f(RawChunk{&bytes[at], bytes.subspan(at + 8, size)});
        at += 8 + std::size_t(size) + (size & 1);
        // A last chunk of odd size may lack its pad byte: 5 data bytes in a span of 13 put `at` at
        // 14. Going on would wrap the unsigned subtraction in the loop condition.
        if (at > bytes.size()) return;
    }
}

[[nodiscard]] bool idIs(const std::uint8_t* id, const char* literal) { return std::memcmp(id, literal, 4) == 0; }

[[nodiscard]] bool isList(const RawChunk& c, const char* type) {
    return idIs(c.id, "LIST") && c.data.size() >= 4 && idIs(c.data.data(), type);
}

[[nodiscard]] bool parseStreamList(std::span<const std::uint8_t> strl, StreamPart& part) {
    bool haveStrh = false, haveStrf = false;
    forEachChunk(strl, [&](const RawChunk& c) {
        if (idIs(c.id, "strh") && !haveStrh && c.data.size() >= AVIStreamHeader::kSize) {
            std::memcpy(part.strh.bytes.data(), c.data.data(), AVIStreamHeader::kSize);
            haveStrh = true;
        } else if (idIs(c.id, "strf") && !haveStrf) {
            part.strf.assign(c.data.begin(), c.data.end());
            haveStrf = true;
        } else {
            // A second strh or strf, or an strh that is too short, also lands here and is kept as
            // an extra that layOut may not leave out.
            ExtraChunk extra;
            std::memcpy(extra.id.data(), c.id, 4);
            extra.data.assign(c.data.begin(), c.data.end());
            extra.optional = idIs(c.id, "JUNK") || idIs(c.id, "indx") || idIs(c.id, "vprp") || idIs(c.id, "strn");
            part.extras.push_back(std::move(extra));
        }
    });
    return haveStrh && haveStrf;
}

}  // namespace

ParsedHeader parseHeaderList(std::span<const std::uint8_t> hdrlData) {
    HeaderModel model;
    bool haveAvih = false;
    bool badStream = false;
    forEachChunk(hdrlData, [&](const RawChunk& c) {
        if (idIs(c.id, "avih") && !haveAvih && c.data.size() >= avi::MainAVIHeader::kSize) {
            std::memcpy(model.avih.bytes.data(), c.data.data(), avi::MainAVIHeader::kSize);
            haveAvih = true;
        } else if (isList(c, "strl")) {
            StreamPart part;
            if (!parseStreamList(c.data.subspan(4), part)) badStream = true;
            // Added even when incomplete, so that the failure names the missing strh or strf
            // instead of a missing strl.
            model.streams.push_back(std::move(part));
        } else if (isList(c, "odml")) {
            forEachChunk(c.data.subspan(4), [&](const RawChunk& d) {
                // A later dmlh replaces an earlier one.
                if (idIs(d.id, "dmlh") && d.data.size() >= 4) model.dmlh.emplace(d.data.begin(), d.data.end());
            });
        }
    });
    if (!haveAvih) return Status::failure("its header has no main header (avih)");
    if (model.streams.empty()) return Status::failure("its header has no stream list (strl)");
    if (badStream) return Status::failure("a stream list of its header has no strh or strf");
    return model;
}

ParsedHeader readHeaderModel(storage::Stream& file, std::uint32_t maxBytes) {
    std::uint8_t head[kRiffHeaderSize + 12];
    file.seek(0);
    if (file.read(head, sizeof head) != sizeof head || !idIs(head, "RIFF") || !idIs(head + 8, "AVI ") ||
        !idIs(head + 12, "LIST") || !idIs(head + 20, "hdrl")) {
        return Status::failure("it is not an AVI file with a header list");
    }
    const std::uint32_t size = loadLE32(head + 16);
    // The size counts the list type, already read into head, hence at least 4; below that, size -
    // 4 would wrap. The upper bound is checked before memory is allocated for the list.
    if (size < 4 || size > maxBytes) {
        return Status::failure("its header list has an implausible size");
    }
    std::vector<std::uint8_t> data(size - 4);
    if (file.read(data.data(), data.size()) != data.size()) {
        return Status::failure("its header list runs past the end of the file");
    }
    return parseHeaderList(data);
}

}  // namespace quorvel::header
