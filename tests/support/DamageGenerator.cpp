/*
 * Builds small AVI files with random content and random damage from a seed. generateDamagedAvi
 * picks classicFile, which plans the streams, fills movi item by item and adds a tail, or
 * odmlFile, which varies the parts given to buildOdml; both finish with damage. One Rng passes by
 * reference through these steps, so a draw added, dropped or moved changes what the later ones
 * give for the same seed. The Recipe beside it collects in words what was done.
 */
#include "support/DamageGenerator.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "support/OdmlBuilder.h"

namespace quorvel::test {

namespace {

// splitmix64: small, and its numbers are the same on every platform (the
// standard distributions are not).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, and 0 for an empty range, where no number is drawn.
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : std::uint32_t(next() % n); }
    bool oneIn(std::uint32_t n) { return below(n) == 0; }
    Bytes bytes(std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = std::uint8_t(next());
        return b;
    }

private:
    std::uint64_t state_;
};

class Recipe {
public:
    void add(std::string_view what) {
        if (!text.empty()) text += ", ";
        text += what;
    }
    std::string text;
};

// A field that does not lie wholly inside the file is left alone.
void put32(Bytes& b, std::size_t pos, std::uint32_t v) {
    const Bytes raw = le32(v);
    if (pos + 4 <= b.size()) std::copy(raw.begin(), raw.end(), b.begin() + long(pos));
}

std::string twoDigits(int n) { return std::string{char('0' + n / 10 % 10), char('0' + n % 10)}; }

struct StreamPlan {
    StreamHeaderFields header;
    bool video = true;
};

std::vector<StreamPlan> planStreams(Rng& r, Recipe& rc) {
    std::vector<StreamPlan> out;
    const int videos = r.oneIn(5) ? 2 : 1;
    if (videos == 2) rc.add("two video streams");
    static constexpr const char* kHandlers[] = {"MJPG", "DIB ", "FMP4", "H264"};
    for (int i = 0; i < videos; ++i) {
        StreamPlan v;
        v.header.fccHandler = kHandlers[r.below(4)];
        // The length is drawn on its own and not counted from the chunks made later, so header and
        // content usually disagree.
        v.header.dwLength = r.below(50);
        out.push_back(v);
    }
    // None to two audio streams, placed behind the video streams. A stream's place in this vector
    // is the number its chunk ids carry.
    for (std::uint32_t i = r.below(3); i > 0; --i) {
        StreamPlan a;
        a.video = false;
        a.header.fccType = "auds";
        // The length is given because the literal holds zero bytes, at the first of which the
        // string would otherwise end.
        a.header.fccHandler = std::string("\1\0\0\0", 4);
        a.header.dwRate = 8000;
        static constexpr std::uint32_t kSampleSizes[] = {0, 1, 4};
        a.header.dwSampleSize = kSampleSizes[r.below(3)];
        a.header.dwLength = r.below(5000);
        out.push_back(a);
    }
    return out;
}

// The strl of a stream, sometimes with the JUNK a writer reserves for a super
// index, or with an "indx" full of garbage.
Bytes strlOf(Rng& r, Recipe& rc, const StreamPlan& s) {
    Bytes children = cat({chunk("strh", streamHeader(s.header)), chunk("strf", Bytes(40, 0))});
    const std::uint32_t extra = r.below(8);
    if (extra == 0) {
        // 24, 40 or 56 bytes: the room for a super index header of 24 bytes and no, one or two
        // entries of 16.
        append(children, chunk("JUNK", Bytes(24 + 16 * r.below(3), 0)));
        rc.add("JUNK in a strl");
    } else if (extra == 1) {
        append(children, chunk("indx", r.bytes(24 + r.below(40))));
        rc.add("indx of garbage");
    }
    return list("strl", children);
}

// Where a data chunk's id lies and how long its data is, noted while movi is built: idx1Of turns
// this into index entries, classicFile into places to cut at.
struct Placed {
    std::string id;
    std::size_t pos;  // in the movi content
    std::uint32_t size;
    std::uint8_t first;
};

struct MoviPlan {
    Bytes content;
    std::vector<Placed> chunks;  // the data chunks, whole
};

void addDataChunk(Rng& r, MoviPlan& m, const std::vector<StreamPlan>& streams, bool pad) {
    int n = int(r.below(std::uint32_t(streams.size())));
    // There are at most four streams, so the numbers 5 to 9 have no header.
    if (r.oneIn(20)) n = 5 + int(r.below(5));  // a stream without a header
    const bool video = n < int(streams.size()) ? streams[std::size_t(n)].video : r.oneIn(2);
    const std::string id = twoDigits(n) + (video ? (r.oneIn(4) ? "db" : "dc") : "wb");
    const Bytes data = r.bytes(r.below(34));
    // Noted before the append, while the size of the content is still the position at which the
    // chunk will start.
    m.chunks.push_back({id, m.content.size(), std::uint32_t(data.size()), data.empty() ? std::uint8_t(0) : data[0]});
    append(m.content, chunk(id, data, pad));
}

void addMoviItem(Rng& r, Recipe& rc, MoviPlan& m, const std::vector<StreamPlan>& streams) {
    const std::uint32_t kind = r.below(100);
    if (kind < 55) {
        const bool pad = !r.oneIn(10);
        if (!pad) rc.add("odd chunk without its pad byte");
        addDataChunk(r, m, streams, pad);
    } else if (kind < 63) {
        const std::uint32_t n = r.below(12);
        append(m.content, chunk("JUNK", Bytes(n, 0), r.oneIn(2)));
        if (n % 2) rc.add("odd JUNK");
    } else if (kind < 71) {
        append(m.content, chunk("ix0" + std::to_string(r.below(3)), r.bytes(r.oneIn(3) ? 8 : 24 + r.below(40))));
        rc.add("ix## chunk");
    } else if (kind < 76) {
        MoviPlan inner;
        // The inner plan starts with a copy of the content and 12 bytes in place of the list
        // header, so addDataChunk notes positions that hold in the outer movi. With 100 bytes so
        // far, the first inner chunk is at 112. Only the bytes behind the placeholder are then
        // wrapped in the real list.
        inner.content = m.content;
        inner.content.resize(m.content.size() + 12);  // LIST, size, "rec "
        for (std::uint32_t i = 1 + r.below(3); i > 0; --i) addDataChunk(r, inner, streams, true);
        const Bytes children(inner.content.begin() + long(m.content.size()) + 12, inner.content.end());
        m.chunks.insert(m.chunks.end(), inner.chunks.begin(), inner.chunks.end());
        append(m.content, list("rec ", children));
        rc.add("rec list");
    } else if (kind < 86) {
        // 1, 3, 5, 7 or 9 bytes, so the chunks behind change between even and odd positions.
        append(m.content, r.bytes(1 + 2 * r.below(5)));
        rc.add("odd garbage");
    } else if (kind < 90) {
        // Sizes from 0xFFFFFFF0 up; from 0xFFFFFFF8 on, adding the 8 header bytes reaches 2^32.
        // The chunk is not noted in m.chunks, so idx1Of gives it no entry.
        append(m.content, cat({fourcc("00dc"), le32(0xFFFFFFF0u + r.below(16)), r.bytes(r.below(6))}));
        rc.add("size that wraps");
    } else if (kind < 94) {
        append(m.content, cat({fourcc(r.oneIn(2) ? "01wb" : "JUNK"), le32(0x00100000u + r.below(1000)), r.bytes(4)}));
        rc.add("size past the end");
    } else {
        append(m.content, Bytes(1 + r.below(6), 0));
        rc.add("zero bytes");
    }
}

Bytes idx1Of(Rng& r, const MoviPlan& m) {
    Bytes entries;
    for (const Placed& c : m.chunks) {
        // An empty chunk has 0 as its first byte and so gets the key frame flag.
        const std::uint32_t flags = (c.first & 0x40) == 0 ? 0x10 : 0;
        // Index offsets count from the list type "movi", 4 bytes before the content, so a chunk at
        // position 0 gets offset 4.
        append(entries, cat({fourcc(c.id), le32(flags), le32(std::uint32_t(c.pos + 4)), le32(c.size)}));
    }
    // One to three entries of garbage, in whole steps of 16 bytes, so the chunk's size still looks
    // right.
    if (r.oneIn(4)) append(entries, r.bytes(16 * (1 + r.below(3))));
    return chunk("idx1", entries);
}

Bytes tailOf(Rng& r, Recipe& rc, const MoviPlan& m) {
    switch (r.below(8)) {
        case 0: return {};
        case 1: rc.add("garbage behind movi"); return r.bytes(1 + r.below(30));
        case 2: {
            rc.add("ix## chain to the end");
            Bytes out;
            for (std::uint32_t i = 1 + r.below(3); i > 0; --i) append(out, chunk("ix00", r.bytes(8 + r.below(30))));
            return out;
        }
        case 3: {
            rc.add("ix## chain ending in a data chunk");
            return cat({chunk("ix00", r.bytes(24)), chunk("ix01", r.bytes(9)), chunk("00dc", r.bytes(5))});
        }
        case 4: rc.add("INFO list and idx1"); return cat({list("INFO", chunk("ISFT", r.bytes(7))), idx1Of(r, m)});
        default: rc.add("idx1"); return idx1Of(r, m);
    }
}

// Cut, invalid data, wrong header sizes: each now and then, several at once.
void damage(Rng& r, Recipe& rc, Bytes& file, std::size_t moviContent, const std::vector<std::size_t>& dataEnds) {
    // The comma joins the write and the recipe's note into one statement, so both depend on the
    // condition.
    if (r.oneIn(3)) put32(file, 4, r.oneIn(2) ? 0xFFFFFFFFu : r.below(std::uint32_t(file.size() * 2))), rc.add("RIFF size wrong");
    // moviContent lies behind "LIST", the size and "movi", so the size field is 8 bytes before it.
    if (r.oneIn(3)) put32(file, moviContent - 8, r.oneIn(3) ? 0 : r.below(std::uint32_t(file.size()))), rc.add("movi size wrong");
    if (r.oneIn(4) && file.size() > moviContent) {
        const std::size_t at = moviContent + r.below(std::uint32_t(file.size() - moviContent));
        const Bytes junk = r.bytes(1 + r.below(12));
        for (std::size_t i = 0; i < junk.size() && at + i < file.size(); ++i) file[at + i] = junk[i];
        rc.add("invalid data");
    }
    const std::uint32_t cut = r.below(6);
    if (cut == 0 && file.size() > moviContent) {
        file.resize(moviContent + r.below(std::uint32_t(file.size() - moviContent)));
        rc.add("cut");
    } else if (cut == 1 && !dataEnds.empty()) {
        // Cutting here also drops the pad byte of an odd-sized chunk. The minimum keeps resize
        // from making the file longer.
        file.resize(std::min(file.size(), dataEnds[r.below(std::uint32_t(dataEnds.size()))]));
        rc.add("cut behind a chunk's data");
    }
}

DamagedFile classicFile(Rng& r) {
    Recipe rc;
    rc.add("classic");
    const std::vector<StreamPlan> streams = planStreams(r, rc);
    Bytes strls;
    for (const StreamPlan& s : streams) append(strls, strlOf(r, rc, s));
    const Bytes hdrl = list("hdrl", cat({chunk("avih", mainHeader(r.below(40), r.oneIn(2) ? 0x10 : 0)), strls}));

    MoviPlan m;
    for (std::uint32_t i = r.below(24); i > 0; --i) addMoviItem(r, rc, m, streams);
    const Bytes tail = tailOf(r, rc, m);
    const Bytes form = cat({fourcc("AVI "), hdrl, list("movi", m.content), tail});
    Bytes file = cat({fourcc("RIFF"), le32(std::uint32_t(form.size())), form});

    // 12 bytes of RIFF header, then hdrl, then the 12 bytes that open the movi list.
    const std::size_t moviContent = 12 + hdrl.size() + 12;
    std::vector<std::size_t> dataEnds;
    for (const Placed& c : m.chunks) dataEnds.push_back(moviContent + c.pos + 8 + c.size);
    damage(r, rc, file, moviContent, dataEnds);
    return {std::move(file), rc.text};
}

DamagedFile odmlFile(Rng& r) {
    Recipe rc;
    rc.add("OpenDML");
    OdmlParts parts;
    parts.segments = 1 + int(r.below(3));
    parts.framesPerSegment = 1 + int(r.below(4));
    parts.audio = !r.oneIn(3);
    parts.indxSlots = 1 + r.below(4);
    parts.reserveIndxAsJunk = r.oneIn(4);
    parts.odmlAsJunk = r.oneIn(4);
    parts.writeIdx1 = !r.oneIn(4);
    parts.writeStdIndexes = !r.oneIn(4);
    parts.indexesAtEnd = r.oneIn(4);
    OdmlFileLayout layout;
    Bytes file = buildOdml(parts, &layout);
    if (r.oneIn(4) && !layout.indxPos.empty()) {
        // Skips the chunk's id and size, so the garbage hits the index header while the chunk
        // itself can still be found.
        const std::size_t at = std::size_t(layout.indxPos[r.below(std::uint32_t(layout.indxPos.size()))]) + 8;
        const Bytes junk = r.bytes(24);
        std::copy(junk.begin(), junk.end(), file.begin() + long(std::min(at, file.size() - junk.size())));
        rc.add("super index full of garbage");
    }
    std::vector<std::size_t> dataEnds;
    for (const OdmlChunk& c : layout.chunks) dataEnds.push_back(std::size_t(c.pos) + 8 + c.size);
    // Only the first segment's movi list has its size changed, but a cut may fall behind a chunk
    // of any segment.
    damage(r, rc, file, std::size_t(layout.segments.front().moviListType) + 4, dataEnds);
    return {std::move(file), rc.text};
}

}  // namespace

DamagedFile generateDamagedAvi(std::uint64_t seed) {
    Rng r(seed);
    DamagedFile f = r.oneIn(6) ? odmlFile(r) : classicFile(r);
    f.recipe = "seed " + std::to_string(seed) + ": " + f.recipe;
    return f;
}

}  // namespace quorvel::test
