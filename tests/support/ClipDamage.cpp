/*
 * Makes damaged copies of a clip and tries the repair on them. The layout and moviIndex give the
 * chunk positions; applyDamage makes the named damages and hands those without ranges to
 * moreDamage, while randomClipDamage stacks several damageAtRandom steps on one copy. They need a
 * clip with an idx1 chunk, so brokenPromisesOfDamagedCopies tests for that first, and that the
 * index leads to the chunks, before it writes each copy to the same path and gathers the failures.
 */
#include "support/ClipDamage.h"

#include <unistd.h>

#include <algorithm>
#include <random>
#include <span>

#include "support/RepairPromises.h"

namespace quorvel::test {

namespace {

// The position is 64 bits wide so that the sum of two 32-bit offsets cannot wrap round and pass
// the bounds test.
[[nodiscard]] bool holdsId(const Bytes& b, std::uint64_t pos, const std::string& id) {
    return pos + 4 <= b.size() && std::equal(id.begin(), id.end(), b.begin() + long(pos));
}

// Overwrites in place and does not grow b, so the caller has to make sure that pos + 4 lies inside
// it.
void putLE32(Bytes& b, std::size_t pos, std::uint32_t v) {
    const Bytes raw = le32(v);
    std::copy(raw.begin(), raw.end(), b.begin() + long(pos));
}

[[nodiscard]] Bytes insertedAt(Bytes b, std::size_t pos, const Bytes& what) {
    b.insert(b.begin() + long(pos), what.begin(), what.end());
    return b;
}

// A standard index chunk, as an OpenDML writer puts one into movi, of the
// (up to) two chunks of the stream of entry `i - 1` before entry `i`.
[[nodiscard]] Bytes standardIndexBefore(const RiffLayout& layout, const std::vector<IndexEntry>& index,
                                        std::size_t i) {
    const std::string ckid = index.at(i - 1).ckid;
    Bytes entries;
    std::uint32_t n = 0;
    // Walks backwards but puts each match in front of the earlier ones, so the entries end up in
    // file order. The test k-- > 0 compares before it decrements, which ends the loop at entry 0
    // although k is unsigned.
    for (std::size_t k = i; k-- > 0 && n < 2;) {
        if (index[k].ckid != ckid) continue;
        // The two index kinds mark frames the opposite way: idx1 sets 0x10 on a key frame, a
        // standard index sets bit 31 of the size on a frame that is not one. Length 100 without
        // the flag becomes 0x80000064.
        const std::uint32_t notKey = index[k].flags & 0x10 ? 0 : 0x80000000u;
        // A standard index points at a chunk's data, idx1 at its id, hence the 8. With moviStart
        // 220 and offset 4 the chunk is at 224 and its data at 232.
        entries = cat({le32(layout.moviStart + index[k].offset + 8), le32(index[k].length | notKey), entries});
        ++n;
    }
    // wLongsPerEntry 2, bIndexSubType 0, bIndexType 1 (an index of chunks), qwBaseOffset 0.
    const Bytes header = cat({Bytes{2, 0, 0, 1}, le32(n), fourcc(ckid), le32(0), le32(0), le32(0)});
    return chunk("ix" + ckid.substr(0, 2), cat({header, entries}));
}

// 8 header bytes and 5 data bytes make 13, so whatever follows moves between even and odd
// positions.
[[nodiscard]] Bytes oddJunk() { return chunk("JUNK", Bytes{1, 2, 3, 4, 5}, false); }

// The damages whose ranges are not set.
[[nodiscard]] Bytes moreDamage(const Bytes& clip, const RiffLayout& layout, const std::vector<IndexEntry>& index,
                               Damage kind) {
    const std::size_t idx1 = *layout.idx1Pos;
    const Bytes cut(clip.begin(), clip.begin() + long(idx1));
    const std::size_t middle = index.size() / 2;
    const std::size_t middleAt = layout.moviStart + index.at(middle).offset;
    switch (kind) {
        case Damage::Interrupted: {
            Bytes d = cut;
            // The fixed offsets count on avih being the first chunk in hdrl: its data then starts
            // at 32, with dwFlags at 44 and dwTotalFrames at 48.
            putLE32(d, 4, 0xFFFFFFFF);
            putLE32(d, 44, readLE32At(d, 44) & ~std::uint32_t(0x10));
            putLE32(d, 48, 0);
            putLE32(d, layout.moviSizeOffset, 0);
            // dwLength lies 32 bytes into a stream header.
            for (const StreamHeaderAt& s : layout.streams) putLE32(d, s.blockPos + 32, 0);
            return d;
        }
        case Damage::CutBehindOddChunkData:
            // The search starts two thirds in, so that plenty of whole chunks stay in front of the
            // cut. When no odd-sized chunk follows, the empty result tells the caller to skip this
            // damage.
            for (std::size_t i = index.size() * 2 / 3; i < index.size(); ++i) {
                const std::size_t end = layout.moviStart + index[i].offset + 8 + index[i].length;
                if (index[i].length & 1) return Bytes(clip.begin(), clip.begin() + long(end));
            }
            return {};
        case Damage::OddGarbageInMovi:
            return insertedAt(cut, middleAt, Bytes{0x5a, 0xc3, 0x11});
        case Damage::OddJunkAtTheEnd:
            return cat({cut, oddJunk()});
        case Damage::OddJunkBeforeTheIndex: {
            Bytes d = insertedAt(clip, idx1, oddJunk());
            const std::uint32_t grown = std::uint32_t(oddJunk().size());
            putLE32(d, 4, readLE32At(d, 4) + grown);
            const std::uint32_t moviSize = readLE32At(d, layout.moviSizeOffset);
            // The list size counts from the list type, so moviStart + moviSize is where movi ends.
            // Only when that is exactly where idx1 began does the JUNK join movi; otherwise the
            // size stays as the writer left it.
            if (layout.moviStart + moviSize == idx1) putLE32(d, layout.moviSizeOffset, moviSize + grown);
            return d;
        }
        case Damage::WrappingSize: {
            Bytes d = clip;
            // 0xFFFFFFF8 plus the 8 header bytes is 2^32, so a reader adding in 32 bits would
            // arrive at the same chunk again.
            putLE32(d, middleAt + 4, 0xFFFFFFF8);
            return d;
        }
        case Damage::IndexChunkInMovi:
            return insertedAt(cut, middleAt, standardIndexBefore(layout, index, middle));
        case Damage::IndexChunkAtTheEnd:
            return cat({cut, standardIndexBefore(layout, index, index.size())});
        default:
            return {};
    }
}

// One damage of randomClipDamage on `d`; `ids` are the clip's chunk positions.
void damageAtRandom(Bytes& d, const std::vector<std::size_t>& ids, std::mt19937_64& random, std::string& recipe) {
    // Takes the remainder of the engine's own numbers, which the C++ standard fixes, while the
    // results of its distributions may differ between libraries. An empty range gives 0 instead of
    // a division by zero.
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(random() % n); };
    // The positions are those of the undamaged clip. After an earlier damage one may lie past the
    // end or no longer on a chunk, so the cases below test it against the current size.
    const std::size_t id = ids.at(pick(ids.size()));
    const auto at = [&](std::size_t p) { return std::to_string(p); };
    switch (random() % 8) {
        case 0: {
            // Starts at the first chunk, so a cut leaves the headers whole and the later steps can
            // still write to them.
            const std::size_t cut = ids.front() + pick(d.size() - ids.front());
            d.resize(cut);
            recipe += " cut at " + at(cut) + ";";
            return;
        }
        case 1:
            if (id + 8 <= d.size()) {
                const std::size_t end = std::min(d.size(), id + 8 + readLE32At(d, id + 4));
                d.resize(end);
                recipe += " cut behind the data of the chunk at " + at(id) + ";";
            }
            return;
        case 2:
        case 3: {
            const bool zeros = random() % 2;
            const std::size_t begin = ids.front() + pick(d.size() - ids.front());
            const std::size_t end = std::min(d.size(), begin + 1 + pick(zeros ? 20000 : 3000));
            for (std::size_t p = begin; p < end; ++p) d[p] = zeros ? 0 : std::uint8_t(random());
            recipe += std::string(zeros ? " zeros" : " garbage") + " over " + at(begin) + ".." + at(end) + ";";
            return;
        }
        case 4: {
            // A position equal to the size is allowed: the bytes are then put at the end.
            if (id > d.size()) return;
            Bytes garbage(1 + pick(7));
            for (std::uint8_t& b : garbage) b = std::uint8_t(random());
            d = insertedAt(d, id, garbage);
            recipe += " " + at(garbage.size()) + " bytes put in at " + at(id) + ";";
            return;
        }
        case 5:
            if (id > d.size()) return;
            d = insertedAt(d, id, oddJunk());
            recipe += " odd JUNK put in at " + at(id) + ";";
            return;
        case 6: {
            if (id + 8 > d.size()) return;
            const std::uint32_t old = readLE32At(d, id + 4);
            // Half the time any value, else one more or one less than before. The sum is unsigned,
            // so a size of 0 made one less becomes 0xFFFFFFFF.
            const std::uint32_t size = random() % 2 ? std::uint32_t(random()) : old + (random() % 2 ? 1 : -1);
            putLE32(d, id + 4, size);
            recipe += " size of the chunk at " + at(id) + " set to " + std::to_string(size) + ";";
            return;
        }
        default:
            putLE32(d, 4, 0xFFFFFFFF);
            putLE32(d, 48, 0);
            recipe += " RIFF size 0xFFFFFFFF and dwTotalFrames 0;";
            return;
    }
}

}  // namespace

RandomClipDamage randomClipDamage(const Bytes& clip, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const RiffLayout layout = readRiffLayout(clip);
    const std::vector<IndexEntry> index = moviIndex(clip, layout);
    std::vector<std::size_t> ids;
    for (const IndexEntry& e : index) ids.push_back(layout.moviStart + e.offset);
    RandomClipDamage out{clip, "seed " + std::to_string(seed) + ":"};
    // Three copies in four lose the index; the others keep it, though it may no longer match the
    // damaged chunks.
    if (random() % 4 != 0) {
        out.bytes.resize(*layout.idx1Pos);
        out.recipe += " index cut off;";
    }
    for (std::uint64_t n = 1 + random() % 3; n > 0; --n) damageAtRandom(out.bytes, ids, random, out.recipe);
    return out;
}

std::vector<IndexEntry> moviIndex(const Bytes& clip, const RiffLayout& layout) {
    std::vector<IndexEntry> index = readIndexAt(clip, *layout.idx1Pos);
    if (index.empty() || holdsId(clip, std::uint64_t(layout.moviStart) + index[0].offset, index[0].ckid)) return index;
    // Offsets from the start of the file: with moviStart 220 and the first chunk at 224, the entry
    // says 224 and not 4. 220 + 224 does not lead to the id but 224 alone does, so 220 is taken
    // off each entry. If neither reading fits, the index is returned unchanged.
    if (index[0].offset < layout.moviStart || !holdsId(clip, index[0].offset, index[0].ckid)) return index;
    for (IndexEntry& e : index) e.offset -= layout.moviStart;
    return index;
}

Damaged applyDamage(const Bytes& clip, const RiffLayout& layout, const std::vector<IndexEntry>& index,
                    Damage kind) {
    const std::size_t idx1 = *layout.idx1Pos;
    const auto idAt = [&](std::size_t i) { return std::size_t(layout.moviStart) + index.at(i).offset; };
    const std::size_t truncAt = index.size() * 2 / 3;
    const std::size_t stretchAt = index.size() / 2;

    Damaged d;
    switch (kind) {
        case Damage::None:
            d.bytes = clip;
            break;
        case Damage::IndexCutOff:
            d.bytes.assign(clip.begin(), clip.begin() + long(idx1));
            d.ranges.push_back({idx1, kToEnd});
            d.truncated = true;
            break;
        case Damage::TruncatedInData:
        case Damage::TruncatedInSizeField: {
            // Adding 8 skips the id and the size, so the first cut falls in the middle of the
            // data. Adding 6 keeps the id and two of the four size bytes.
            const std::size_t cut = kind == Damage::TruncatedInData
                                        ? idAt(truncAt) + 8 + index[truncAt].length / 2
                                        : idAt(truncAt) + 6;
            d.bytes.assign(clip.begin(), clip.begin() + long(cut));
            d.ranges.push_back({cut, kToEnd});
            d.truncated = true;
            break;
        }
        case Damage::GarbageStretch:
        case Damage::ZeroStretch: {
            const std::size_t begin = idAt(stretchAt);
            // From the id of one chunk to the middle of the data two chunks on. That takes an
            // index of at least five entries: with five, the stretch runs from entry 2 into entry
            // 4; with fewer, at() throws.
            const std::size_t end = idAt(stretchAt + 2) + 8 + index[stretchAt + 2].length / 2;
            if (kind == Damage::GarbageStretch) {
                d.bytes.assign(clip.begin(), clip.begin() + long(idx1));
                d.ranges.push_back({idx1, kToEnd});
                std::mt19937 random(7);  // fixed seed: the same garbage on every run
                for (std::size_t p = begin; p < end; ++p) d.bytes[p] = std::uint8_t(random());
            } else {
                d.bytes = clip;
                std::fill(d.bytes.begin() + long(begin), d.bytes.begin() + long(end), std::uint8_t(0));
            }
            d.ranges.push_back({begin, end});
            d.midMovi = true;
            break;
        }
        case Damage::CorruptSize: {
            d.bytes.assign(clip.begin(), clip.begin() + long(idx1));
            d.ranges.push_back({idx1, kToEnd});
            const std::size_t sizeField = idAt(stretchAt) + 4;
            // Positive even as a signed 32-bit number, so this size points far ahead without
            // wrapping, unlike WrappingSize.
            const Bytes huge = le32(0x7FFFFF00);
            std::copy(huge.begin(), huge.end(), d.bytes.begin() + long(sizeField));
            d.ranges.push_back({sizeField, sizeField + 4});
            d.midMovi = true;
            break;
        }
        default:
            d.bytes = moreDamage(clip, layout, index, kind);
            break;
    }
    return d;
}

std::vector<std::string> brokenPromisesOfDamagedCopies(const Bytes& clip, const std::string& path) {
    const RiffLayout layout = readRiffLayout(clip);
    std::vector<std::string> broken;
    if (!layout.idx1Pos) return {"the clip has no idx1 to damage"};
    const std::vector<IndexEntry> index = moviIndex(clip, layout);
    for (const IndexEntry& e : index) {
        if (!holdsId(clip, std::uint64_t(layout.moviStart) + e.offset, e.ckid)) {
            return {"the clip's index does not lead to its chunks"};
        }
    }
    // The damages from the tables must end in a fix. A random copy may be beyond repair, so for it
    // only a broken promise counts.
    const auto tryCopy = [&](const Bytes& copy, const std::string& what, bool mustFix) {
        writeFile(path, copy);
        const PromiseResult r = tryRepairPromises(path);
        if (mustFix && !r.fixed) broken.push_back(what + ": the repair did not end with Fixed OK");
        if (!r.broken.empty()) broken.push_back(what + ": " + r.broken);
    };
    const std::span<const DamageCase> tables[] = {kClipDamages, kMoreClipDamages};
    for (const std::span<const DamageCase> table : tables) {
        for (const DamageCase& c : table) {
            const Bytes copy = applyDamage(clip, layout, index, c.kind).bytes;
            if (!copy.empty()) tryCopy(copy, c.name, true);
        }
    }
    for (std::uint64_t seed = 1; seed <= kRandomCopies; ++seed) {
        const RandomClipDamage d = randomClipDamage(clip, seed);
        tryCopy(d.bytes, d.recipe, false);
    }
    ::unlink(path.c_str());
    return broken;
}

}  // namespace quorvel::test
