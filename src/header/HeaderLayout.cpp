/*
 * Turns a header model into bytes whose length equals a space fixed in advance. layOut measures a
 * candidate with hdrlSize, checks that the rest can be filled, then writes it with writeHdrl
 * through a ByteWriter. Measuring and writing share one Omission and must count alike: a chunk
 * added to one has to be added to the other, or the JUNK filler gets the wrong length. layOutHead
 * puts the result between the RIFF header and the movi list header.
 */
#include "header/HeaderLayout.h"

#include <cstring>

#include "avi/AviLayout.h"

namespace quorvel::header {

using namespace quorvel::avi;

namespace {

[[nodiscard]] std::uint64_t padded(std::uint64_t n) noexcept { return n + (n & 1); }

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void append(const void* src, std::size_t n) {
        const std::size_t at = out_.size();
        out_.resize(at + n);
        // With n == 0, out_[at] would lie behind the last element, and src may be null, as an
        // empty vector's data() can be.
        if (n > 0) std::memcpy(&out_[at], src, n);
    }
    void fourcc(const char* id) { append(id, 4); }
    void u32(std::uint32_t v) {
        std::uint8_t b[4];
        storeLE32(b, v);
        append(b, 4);
    }
    void chunk(const char* id, const std::uint8_t* data, std::size_t n) {
        fourcc(id);
        // The size field leaves out the pad byte: a strf of 41 bytes is recorded as 41 but takes 8
        // + 41 + 1 = 50.
        u32(std::uint32_t(n));
        append(data, n);
        if (n & 1) out_.push_back(0);
    }
    // A LIST header whose size is filled in by close().
    std::size_t openList(const char* type) {
        fourcc("LIST");
        // An offset rather than a pointer, because later appends may reallocate the vector.
        const std::size_t at = out_.size();
        u32(0);
        fourcc(type);
        return at;
    }
    // A list's size counts from its type on. An empty list opened at offset 0 has sizeAt 4 and
    // ends at 12, which gives 4.
    void close(std::size_t sizeAt) { storeLE32(&out_[sizeAt], std::uint32_t(out_.size() - sizeAt - 4)); }
    void junk(std::uint64_t total) {  // total >= 8, the chunk header included
        fourcc("JUNK");
        u32(std::uint32_t(total - kChunkHeaderSize));
        out_.resize(out_.size() + total - kChunkHeaderSize, 0);
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Whether the extra chunk at (stream, index) is kept, given how many optional
// chunks are left out, counted from the last one.
struct Omission {
    std::size_t leaveOut = 0;
    std::vector<const ExtraChunk*> optionalOrder;  // every optional chunk, in file order

    [[nodiscard]] bool kept(const ExtraChunk& c) const {
        // With three optional chunks and leaveOut 1, only index 2 is compared. leaveOut must not
        // exceed the number of optional chunks, or the subtraction wraps. Chunks are told apart by
        // address, so the model's vectors must not change while an Omission is in use.
        for (std::size_t i = optionalOrder.size() - leaveOut; i < optionalOrder.size(); ++i) {
            if (optionalOrder[i] == &c) return false;
        }
        return true;
    }
};

[[nodiscard]] std::uint64_t hdrlSize(const HeaderModel& m, const Omission& o) {
    std::uint64_t n = kListHeaderSize + kChunkHeaderSize + avi::MainAVIHeader::kSize;
    for (const StreamPart& s : m.streams) {
        n += kListHeaderSize + kChunkHeaderSize + AVIStreamHeader::kSize + kChunkHeaderSize + padded(s.strf.size());
        for (const ExtraChunk& c : s.extras) {
            if (o.kept(c)) n += kChunkHeaderSize + padded(c.data.size());
        }
    }
    if (m.dmlh) n += kListHeaderSize + kChunkHeaderSize + padded(m.dmlh->size());
    return n;
}

void writeHdrl(const HeaderModel& m, const Omission& o, ByteWriter& w) {
    const std::size_t hdrl = w.openList("hdrl");
    w.chunk("avih", m.avih.bytes.data(), m.avih.bytes.size());
    for (const StreamPart& s : m.streams) {
        const std::size_t strl = w.openList("strl");
        w.chunk("strh", s.strh.bytes.data(), s.strh.bytes.size());
        w.chunk("strf", s.strf.data(), s.strf.size());
        for (const ExtraChunk& c : s.extras) {
            if (!o.kept(c)) continue;
            const char id[5] = {c.id[0], c.id[1], c.id[2], c.id[3], 0};
            w.chunk(id, c.data.data(), c.data.size());
        }
        w.close(strl);
    }
    if (m.dmlh) {
        const std::size_t odml = w.openList("odml");
        w.chunk("dmlh", m.dmlh->data(), m.dmlh->size());
        w.close(odml);
    }
    w.close(hdrl);
}

// The rest must hold a whole JUNK chunk of even size: readers step over a
// chunk to an even offset.
[[nodiscard]] bool restHoldsFiller(std::uint64_t rest) noexcept {
    // A rest of 0 needs no filler, 8 takes a JUNK without data, 4 is refused.
    return rest % 2 == 0 && (rest == 0 || rest >= kChunkHeaderSize);
}

}  // namespace

LaidOut layOut(const HeaderModel& model, std::uint64_t space) {
    Omission o;
    for (const StreamPart& s : model.streams) {
        for (const ExtraChunk& c : s.extras) {
            if (c.optional) o.optionalOrder.push_back(&c);
        }
    }
    LaidOut out;
    // Measured without any optional chunk, so that a failed result still tells the least space.
    o.leaveOut = o.optionalOrder.size();
    out.needed = hdrlSize(model, o);
    // Leaves out as few chunks as possible: the first fit wins. If the space is 500 and the full
    // header 496, the 4 bytes left hold no chunk; without an optional chunk of 24 bytes, 28 are
    // left, a JUNK with 20 data bytes.
    for (o.leaveOut = 0; o.leaveOut <= o.optionalOrder.size(); ++o.leaveOut) {
        const std::uint64_t size = hdrlSize(model, o);
        if (size > space || !restHoldsFiller(space - size) || space > 0xFFFFFFFFu) continue;
        out.fit = LayoutFit::Fits;
        out.leftOut = o.leaveOut;
        out.bytes.reserve(std::size_t(space));
        ByteWriter w(out.bytes);
        writeHdrl(model, o, w);
        if (space > size) w.junk(space - size);
        return out;
    }
    // The smallest layout and a filler if the space is just short of one.
    if (space >= out.needed) out.needed += kChunkHeaderSize;
    return out;
}

LaidOut layOutHead(const HeaderModel& model, std::uint64_t firstChunkPos, std::uint32_t riffSize,
                   std::uint32_t moviSize) {
    const std::uint64_t frame = kRiffHeaderSize + kMoviListHeaderSize;
    // A position inside the 24 frame bytes is laid out as space 0, which cannot fit but still
    // yields `needed`.
    LaidOut out = layOut(model, firstChunkPos >= frame ? firstChunkPos - frame : 0);
    out.needed += frame;
    if (out.fit != LayoutFit::Fits || firstChunkPos < frame) {
        out.fit = LayoutFit::TooSmall;
        out.bytes.clear();
        return out;
    }
    std::vector<std::uint8_t> head;
    head.reserve(std::size_t(firstChunkPos));
    ByteWriter w(head);
    w.fourcc("RIFF");
    w.u32(riffSize);
    w.fourcc("AVI ");
    w.append(out.bytes.data(), out.bytes.size());
    w.fourcc("LIST");
    w.u32(moviSize);
    w.fourcc("movi");
    out.bytes = std::move(head);
    return out;
}

}  // namespace quorvel::header
