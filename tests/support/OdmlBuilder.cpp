/*
 * Builds small OpenDML AVI files with known contents and reads their indexes back from disk. One
 * routine lays out the head and the RIFF segments as pieces at file positions, while recording
 * where chunks and headers landed; the result is then either written as a sparse file or joined
 * into one buffer. Sizes, frame counts and super indexes are patched in once the data they
 * describe has been placed. The remaining functions change, resize or read a finished file by
 * path, using positions such as those in the returned layout.
 */
#include "support/OdmlBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace quorvel::test {

namespace {

// A row of 8 pixels at 24 bits is 24 bytes, already a multiple of 4, so the DIB needs no row
// padding and a frame is 192 bytes.
constexpr std::uint32_t kFrameBytes = 8 * 8 * 3;
constexpr std::uint32_t kAudioBytes = 320;  // 160 samples of 16 bits: 1/25 s at 8 kHz
constexpr std::uint32_t kAudioBlockAlign = 2;

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    const Bytes x = le32(v);
    std::copy(x.begin(), x.end(), b.begin() + long(at));
}

Bytes le64(std::uint64_t v) { return cat({le32(std::uint32_t(v)), le32(std::uint32_t(v >> 32))}); }

Bytes le16(std::uint16_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }

// Pieces of a file at their positions; the gaps between them stay holes.
struct Pieces {
    // In ascending order and without overlap, since add and skip only move the cursor forward.
    std::vector<std::pair<std::uint64_t, Bytes>> parts;
    std::uint64_t cursor = 0;
    void add(const Bytes& b) {
        // Data that continues the last piece joins it, so a new piece starts only after a skip.
        // Patches depend on this, because a patch must fit inside a single piece.
        if (!parts.empty() && parts.back().first + parts.back().second.size() == cursor) {
            append(parts.back().second, b);
        } else {
            parts.emplace_back(cursor, b);
        }
        cursor += b.size();
    }
    void skip(std::uint64_t n) { cursor += n; }
    void patch(std::uint64_t pos, const Bytes& b) {
        for (auto& [at, bytes] : parts) {
            if (pos >= at && pos + b.size() <= at + bytes.size()) {
                std::copy(b.begin(), b.end(), bytes.begin() + long(pos - at));
                return;
            }
        }
        throw std::logic_error("patch outside the pieces");
    }
};

Bytes videoStrf() {
    return cat({le32(40), le32(8), le32(8), le16(1), le16(24), le32(0), le32(kFrameBytes), le32(0), le32(0),
                le32(0), le32(0)});
}

Bytes audioStrf() {
    return cat({le16(1), le16(1), le32(8000), le32(16000), le16(kAudioBlockAlign), le16(16), le16(0)});
}

std::string chunkIdOf(int stream) { return stream == 0 ? "00db" : "01wb"; }

// Lays out the file in one forward pass. Fields whose values come later are written as zeros and
// their offsets kept, so patching them at the end moves nothing.
OdmlFileLayout build(const OdmlParts& p, Pieces& out) {
    const int streams = p.audio ? 2 : 1;
    OdmlFileLayout layout;

    // The head, with room for what is known only at the end.
    const std::uint32_t indxData = 24 + 16 * p.indxSlots;
    Bytes strls;
    std::vector<std::size_t> indxAtInHdrl, strhAtInHdrl;
    const std::size_t hdrlChildrenStart = 12 + 8 + 56;  // "LIST" size "hdrl", avih
    for (int s = 0; s < streams; ++s) {
        StreamHeaderFields f;
        if (s == 1) {
            f.fccType = "auds";
            f.fccHandler = "";
            f.dwScale = kAudioBlockAlign;
            f.dwRate = 16000;
            f.dwSampleSize = kAudioBlockAlign;
        } else {
            f.fccHandler = "DIB ";
        }
        const Bytes strh = chunk("strh", streamHeader(f));
        const Bytes strf = chunk("strf", s == 0 ? videoStrf() : audioStrf());
        const Bytes indx = p.indxSpace ? chunk(p.reserveIndxAsJunk ? "JUNK" : "indx", Bytes(indxData, 0)) : Bytes{};
        const std::size_t listAt = hdrlChildrenStart + strls.size();
        // Offset of the strh data, past the 12-byte list head and the 8-byte chunk header. For the
        // first stream that is 76 + 20 = 96 within hdrl, or 108 in the file.
        strhAtInHdrl.push_back(listAt + 12 + 8);
        // Offset of the chunk header, not of its data, so the patch below adds 8.
        indxAtInHdrl.push_back(listAt + 12 + strh.size() + strf.size());
        append(strls, list("strl", cat({strh, strf, indx})));
    }
    const std::size_t odmlAtInHdrl = hdrlChildrenStart + strls.size();
    Bytes odml = p.odmlList ? list("odml", chunk("dmlh", Bytes(248, 0))) : Bytes{};
    // Only the four id bytes change. The size and all offsets stay as they were, but a reader that
    // goes by chunk ids skips the list.
    if (p.odmlAsJunk && p.odmlList) std::copy_n(fourcc("JUNK").begin(), 4, odml.begin());
    Bytes avih = mainHeader(0, 0x10 | 0x100);
    // The stream count lies 24 bytes into the main header.
    put32(avih, 24, std::uint32_t(streams));
    const Bytes hdrl = list("hdrl", cat({chunk("avih", avih), strls, odml}));

    const Bytes info = p.infoList ? list("INFO", chunk("ISFT", Bytes{'O', 'd', 'm', 'l', 'B', 'u', 'i', 'l', 'd', 'e', 'r', 0}))
                                  : Bytes{};
    const Bytes junk = p.junkBeforeMovi ? chunk("JUNK", Bytes(p.junkBeforeMovi, 0)) : Bytes{};
    Bytes head = cat({fourcc("RIFF"), le32(0), fourcc("AVI "), hdrl, info, junk});
    const std::uint64_t hdrlPos = 12;
    for (int s = 0; s < streams; ++s) {
        layout.indxPos.push_back(hdrlPos + indxAtInHdrl[std::size_t(s)]);
        layout.streamHeaderPos.push_back(hdrlPos + strhAtInHdrl[std::size_t(s)]);
    }
    layout.dmlhPos = p.odmlList ? hdrlPos + odmlAtInHdrl + 12 + 8 : 0;
    out.add(head);

    // superEntries[stream]: (ix position, ix size, duration)
    std::vector<std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>>> superEntries;
    superEntries.resize(std::size_t(streams));
    struct PendingIndex {
        int segment;
        int stream;
        std::uint64_t base;
        std::vector<OdmlChunk> chunks;
        // The data opens with 24 bytes: two 32-bit words per entry, index type 1 (an index of
        // chunks), the entry count, the chunk id, the 64-bit base and a reserved word. With the
        // chunk header that makes 32 bytes before the first entry, which readStdIndex counts on.
        [[nodiscard]] Bytes bytes() const {  // the whole ix## chunk
            Bytes ix = cat({le16(2), Bytes{0, 1}, le32(std::uint32_t(chunks.size())), fourcc(chunkIdOf(stream)),
                            le64(base), le32(0)});
            // Offsets lead to the chunk's data and count from base, the movi list type. The first
            // chunk of a segment without a gap starts 4 bytes after base, so its entry holds 12;
            // it takes 8 + 192 bytes, so the next entry in the file's order would hold 212.
            for (const OdmlChunk& c : chunks) append(ix, cat({le32(std::uint32_t(c.pos + 8 - base)), le32(c.size)}));
            return chunk("ix0" + std::to_string(stream), ix);
        }
        [[nodiscard]] std::uint32_t duration() const {
            std::uint64_t bytes = 0;
            for (const OdmlChunk& c : chunks) bytes += c.size;
            // Counted in the stream's own units: frames for video, sample blocks for audio, where
            // one 320-byte chunk adds 160.
            return stream == 0 ? std::uint32_t(chunks.size()) : std::uint32_t(bytes / kAudioBlockAlign);
        }
    };
    std::vector<PendingIndex> pending;
    int frame = 0;
    for (int seg = 0; seg < p.segments; ++seg) {
        OdmlSegmentAt at;
        at.riffPos = out.cursor;
        // The first RIFF header went out with the head at position 0, so only the movi list opens
        // here. Later segments need a RIFF header of their own.
        if (seg == 0) {
            at.riffPos = 0;
            out.add(cat({fourcc("LIST"), le32(0), fourcc("movi")}));
            at.moviListType = out.cursor - 4;
        } else {
            out.add(cat({fourcc("RIFF"), le32(0), fourcc("AVIX"), fourcc("LIST"), le32(0), fourcc("movi")}));
            at.moviListType = out.cursor - 4;
        }
        const std::size_t firstChunk = layout.chunks.size();
        for (int f = 0; f < p.framesPerSegment; ++f, ++frame) {
            // Each segment from gapSegment on gets the gap, ahead of its middle frame: with 5
            // frames, before the one with f == 2. Only the 8-byte JUNK header is stored; the body
            // remains a hole.
            if (p.gapBytes > 0 && seg >= p.gapSegment && f == p.framesPerSegment / 2) {
                out.add(cat({fourcc("JUNK"), le32(std::uint32_t(p.gapBytes))}));
                out.skip(p.gapBytes);
            }
            for (int s = 0; s < streams; ++s) {
                const std::uint32_t size = s == 0 ? kFrameBytes : kAudioBytes;
                Bytes data(size);
                for (std::uint32_t i = 0; i < size; ++i) {
                    // The running frame number goes on across segments, so neighbouring chunks of
                    // a stream differ and a mix-up between them shows in the data.
                    data[i] = std::uint8_t(s == 0 ? (frame * 7 + i) : (i * 13 + frame));
                }
                layout.chunks.push_back({s, out.cursor, size, true, seg});
                out.add(chunk(chunkIdOf(s), data));
            }
        }
        for (int s = 0; s < streams; ++s) {
            std::vector<OdmlChunk> mine;
            for (std::size_t c = firstChunk; c < layout.chunks.size(); ++c) {
                if (layout.chunks[c].stream == s) mine.push_back(layout.chunks[c]);
            }
            // The stream's index of the segment before takes the first chunks of this one.
            const auto before = std::find_if(pending.rbegin(), pending.rend(),
                                             [&](const PendingIndex& ix) { return ix.stream == s; });
            // Stays 0 unless an earlier index of this stream is still pending, which takes
            // indexesAtEnd. With two segments of 4 frames and a reach of 1, the first index gets 5
            // entries and the second 3. A reach beyond the segment is cut to its size and leaves
            // this index empty.
            const long reach =
                before == pending.rend() ? 0 : long(std::min<std::size_t>(std::size_t(p.stdIndexReach), mine.size()));
            // The earlier index keeps its own base, so the chunks it takes over must lie within 32
            // bits of that older movi list.
            if (reach > 0) before->chunks.insert(before->chunks.end(), mine.begin(), mine.begin() + reach);
            pending.push_back({seg, s, at.moviListType, std::vector<OdmlChunk>(mine.begin() + reach, mine.end())});
        }
        // Standard indexes at the end of their segment's movi, or all at the end of the last one.
        if (!p.indexesAtEnd || seg + 1 == p.segments) {
            for (const PendingIndex& ix : pending) {
                // The current segment joins layout.segments only at the end of this pass, so its
                // positions go into the local record. Pending indexes are queued in stream order,
                // which lets stdIndexPos be read by stream number.
                std::vector<std::uint64_t>& positions =
                    ix.segment == seg ? at.stdIndexPos : layout.segments[std::size_t(ix.segment)].stdIndexPos;
                positions.push_back(out.cursor);
                if (p.writeStdIndexes) {
                    const Bytes bytes = ix.bytes();
                    // Position and size describe the whole chunk, header included. The entry must
                    // be made before the index is added, because that moves the cursor.
                    superEntries[std::size_t(ix.stream)].emplace_back(out.cursor, std::uint32_t(bytes.size()),
                                                                      ix.duration());
                    out.add(bytes);
                }
            }
            pending.clear();
        }
        // Taken before idx1 is written, as idx1 belongs to the RIFF chunk but lies outside the
        // movi list.
        const std::uint64_t moviEnd = out.cursor;
        if (seg == 0 && p.writeIdx1) {
            layout.idx1Pos = out.cursor;
            Bytes entries;
            // Covers the first segment only. Offsets run from the movi list type to the chunk
            // header, so a first chunk right behind it gets 4, where the standard index holds 12.
            for (std::size_t c = firstChunk; c < layout.chunks.size(); ++c) {
                const OdmlChunk& ch = layout.chunks[c];
                append(entries, cat({fourcc(chunkIdOf(ch.stream)), le32(0x10),
                                     le32(std::uint32_t(ch.pos - at.moviListType)), le32(ch.size)}));
            }
            out.add(chunk("idx1", entries));
        }
        at.end = out.cursor;
        // A list's size field sits just before its type and counts from the type on. The RIFF size
        // likewise leaves out its own 8-byte header.
        out.patch(at.moviListType - 4, le32(std::uint32_t(moviEnd - at.moviListType)));
        out.patch(at.riffPos + 4, le32(std::uint32_t(at.end - at.riffPos - 8)));
        layout.segments.push_back(at);
    }
    layout.size = out.cursor;

    // Counts and super indexes.
    const int frames = layout.videoFrames();
    // The avih data starts at 12 + 12 + 8 = 32, and its frame total is 16 bytes in. This total
    // covers the first segment only, while the stream lengths patched next cover the whole file.
    out.patch(32 + 16, le32(std::uint32_t(layout.framesOfSegment(0))));
    out.patch(layout.streamHeaderPos[0] + 32, le32(std::uint32_t(frames)));
    if (streams > 1) {
        out.patch(layout.streamHeaderPos[1] + 32, le32(std::uint32_t(frames) * kAudioBytes / kAudioBlockAlign));
    }
    if (p.odmlList) {
        const int dmlh = p.dmlhOfFirstSegment ? layout.framesOfSegment(0) : frames;
        out.patch(layout.dmlhPos, le32(p.odmlAsJunk ? 0 : std::uint32_t(dmlh)));
    }
    // Room reserved as JUNK keeps its zeros, and without indxSpace there is no chunk to fill.
    if (!p.reserveIndxAsJunk && p.indxSpace) {
        for (int s = 0; s < streams; ++s) {
            const auto& entries = superEntries[std::size_t(s)];
            // A writer that ran out of room stops adding entries.
            const std::size_t used = std::min<std::size_t>(entries.size(), p.indxSlots);
            Bytes indx = cat({le16(4), Bytes{0, 0}, le32(std::uint32_t(used)), fourcc(chunkIdOf(s)),
                              le32(0), le32(0), le32(0)});
            for (std::size_t e = 0; e < used; ++e) {
                const auto& [pos, size, duration] = entries[e];
                append(indx, cat({le64(pos), le32(size), le32(duration)}));
            }
            // Overwrites the data behind the chunk header. Unused slots stay zero, and the chunk
            // keeps its full reserved size whatever the count says.
            out.patch(layout.indxPos[std::size_t(s)] + 8, indx);
        }
    }
    return layout;
}

}  // namespace

int OdmlFileLayout::videoFrames() const {
    int n = 0;
    for (const OdmlChunk& c : chunks) n += c.stream == 0;
    return n;
}

int OdmlFileLayout::framesOfSegment(int segment) const {
    int n = 0;
    for (const OdmlChunk& c : chunks) n += c.stream == 0 && c.segment == segment;
    return n;
}

OdmlFileLayout writeOdmlFile(const std::string& path, const OdmlParts& parts) {
    Pieces pieces;
    OdmlFileLayout layout = build(parts, pieces);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    // Setting the full length first lets the gaps read as zeros without being written, so a file
    // with a huge gap takes little disk space where holes are supported.
    bool ok = ::ftruncate(fd, off_t(layout.size)) == 0;
    for (const auto& [at, bytes] : pieces.parts) {
        // A short write counts as a failure and stops the later ones; the descriptor is still
        // closed before the throw.
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
    }
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
    return layout;
}

Bytes buildOdml(const OdmlParts& parts, OdmlFileLayout* layout) {
    // Joining the pieces in memory would have to fill the hole with real zeros.
    if (parts.gapBytes > 0) throw std::logic_error("a gap needs a sparse file");
    Pieces pieces;
    OdmlFileLayout l = build(parts, pieces);
    if (layout) *layout = l;
    Bytes out;
    for (const auto& [at, bytes] : pieces.parts) {
        out.resize(at);
        append(out, bytes);
    }
    return out;
}

// The file must exist, and bytes outside the patched range keep their values. Writing past the end
// makes the file longer.
void patchFile(const std::string& path, std::uint64_t pos, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), off_t(pos)) == ssize_t(bytes.size());
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("cannot patch " + path);
}

// Works both ways: a smaller size cuts the tail off, a larger one adds zeros.
void resizeFile(const std::string& path, std::uint64_t size) {
    if (::truncate(path.c_str(), off_t(size)) != 0) throw std::runtime_error("cannot resize " + path);
}

Bytes readFileAt(const std::string& path, std::uint64_t pos, std::size_t n) {
    Bytes out(n);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::pread(fd, out.data(), n, off_t(pos)) : -1;
    if (fd >= 0) ::close(fd);
    if (got < 0) throw std::runtime_error("cannot read " + path);
    // A range that runs past the end of the file gives fewer bytes, down to none, without an
    // error. Callers have to look at the size of what they get.
    out.resize(std::size_t(got));
    return out;
}

namespace {
std::uint64_t load64(const Bytes& b, std::size_t at) {
    return std::uint64_t(readLE32At(b, at)) | std::uint64_t(readLE32At(b, at + 4)) << 32;
}
}  // namespace

std::vector<StdIndexEntry> readStdIndex(const std::string& path, std::uint64_t pos) {
    const Bytes head = readFileAt(path, pos, 32);
    if (head.size() < 32 || head[0] != 'i' || head[1] != 'x') throw std::runtime_error("no ix## chunk");
    const std::uint32_t n = readLE32At(head, 12);
    const std::uint64_t base = load64(head, 20);
    const Bytes body = readFileAt(path, pos + 32, std::size_t(n) * 8);
    std::vector<StdIndexEntry> out;
    // Goes by the bytes really read, so an index cut short by the end of the file gives the
    // entries that are still whole.
    for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
        const std::uint32_t size = readLE32At(body, i + 4);
        // Taking 8 off turns the data offset back into the position of the chunk header, matching
        // OdmlChunk's pos. Bit 31 of the size marks a chunk that is no key frame: 0x800000C0 means
        // 192 bytes, not key.
        out.push_back({base + readLE32At(body, i) - 8, size & 0x7FFFFFFFu, (size & 0x80000000u) == 0});
    }
    return out;
}

// Takes the position of the chunk header, as indxPos holds it. Room still reserved as JUNK fails
// the id check and throws.
std::vector<SuperIndexEntry> readSuperIndex(const std::string& path, std::uint64_t pos) {
    const Bytes head = readFileAt(path, pos, 32);
    if (head.size() < 32 || std::string(head.begin(), head.begin() + 4) != "indx") {
        throw std::runtime_error("no indx chunk");
    }
    const std::uint32_t n = readLE32At(head, 12);
    const Bytes body = readFileAt(path, pos + 32, std::size_t(n) * 16);
    std::vector<SuperIndexEntry> out;
    for (std::size_t i = 0; i + 16 <= body.size(); i += 16) {
        // Positions here are 64-bit and absolute, so unlike standard index entries they need no
        // base.
        out.push_back({load64(body, i), readLE32At(body, i + 8), readLE32At(body, i + 12)});
    }
    return out;
}

}  // namespace quorvel::test
