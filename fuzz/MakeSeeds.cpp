// Writes the fuzzers' seed corpus: small AVI files, sound and damaged, built
// in code. Usage: quorvel-fuzz-seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/AviBuilder.h"
#include "support/DamageGenerator.h"
#include "support/OdmlBuilder.h"

using namespace quorvel::test;

namespace {

Bytes frame(std::size_t n, std::uint8_t first) {
    Bytes b = filled(n, 0x5A);
    if (!b.empty()) b[0] = first;
    return b;
}

Bytes idx1For(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes entries;
    std::uint32_t offset = 4;
    for (const auto& [id, data] : chunks) {
        append(entries, cat({fourcc(id), le32(0x10), le32(offset), le32(std::uint32_t(data.size()))}));
        offset += 8 + std::uint32_t(data.size() + (data.size() & 1));
    }
    return chunk("idx1", entries);
}

Bytes chunksOf(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes out;
    for (const auto& [id, data] : chunks) append(out, chunk(id, data));
    return out;
}

StreamHeaderFields audio() {
    StreamHeaderFields a;
    a.fccType = "auds";
    a.fccHandler = std::string("\0\0\0\0", 4);
    a.dwRate = 8000;
    a.dwSampleSize = 1;
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<std::pair<std::string, Bytes>> seeds;

    const std::vector<std::pair<std::string, Bytes>> av = {
        {"00dc", frame(40, 0x00)}, {"01wb", frame(33, 0x80)}, {"00dc", frame(24, 0x40)},
        {"01wb", frame(32, 0x80)}, {"00db", frame(17, 0x00)}, {"01wb", frame(8, 0x80)},
    };

    AviParts sound;
    sound.streams = {StreamHeaderFields{}, audio()};
    sound.moviChunks = chunksOf(av);
    sound.tail = idx1For(av);
    const Bytes soundFile = buildAvi(sound);
    seeds.emplace_back("sound.avi", soundFile);

    // The index cut off, and the tail cut inside a chunk.
    AviParts noIndex = sound;
    noIndex.tail.clear();
    seeds.emplace_back("no-index.avi", buildAvi(noIndex));
    Bytes cut = buildAvi(noIndex);
    cut.resize(cut.size() - 13);
    seeds.emplace_back("truncated.avi", cut);

    // Garbage and zeros in the middle of movi.
    AviParts garbage = noIndex;
    garbage.moviChunks = cat({chunksOf({av[0], av[1]}), Bytes{'x', 'y', 'd', 'q', 0, 0, 0}, filled(9, 0),
                              chunksOf({av[2], av[3], av[4]})});
    seeds.emplace_back("garbage.avi", buildAvi(garbage));

    // One chunk's size corrupted, and a JUNK size that reaches past the end.
    Bytes badSize = buildAvi(noIndex);
    const AviOffsets off = offsetsOf(noIndex);
    const std::size_t secondSize = off.moviStart + 4 + 8 + 40 + 4;
    badSize[secondSize + 3] = 0x7F;
    seeds.emplace_back("bad-size.avi", badSize);

    AviParts skips = noIndex;
    skips.moviChunks = cat({chunk("JUNK", filled(11, 0)), list("rec ", chunksOf({av[0], av[1]})),
                            chunk("ix00", filled(24, 0)), chunksOf({av[2]}), chunk("JUNK", filled(2, 0)),
                            chunksOf({av[3], av[4], av[5]})});
    skips.tail = cat({list("INFO", chunk("ISFT", Bytes{'q', 0})), idx1For(av)});
    seeds.emplace_back("skips.avi", buildAvi(skips));

    Bytes junkPastEnd = buildAvi(skips);
    junkPastEnd[off.moviStart + 4 + 4 + 3] = 0x40;
    seeds.emplace_back("junk-past-end.avi", junkPastEnd);

    // An odml list in the header list, a JUNK between hdrl and movi, and the
    // recorded movi size wrong.
    AviParts odml = noIndex;
    odml.moviSizeFromContent = false;
    odml.moviSize = 7;
    Bytes odmlFile = buildAvi(odml);
    const Bytes odmlList = list("odml", chunk("dmlh", filled(248, 0)));
    const Bytes junk = chunk("JUNK", filled(6, 0));
    Bytes withLists(odmlFile.begin(), odmlFile.begin() + off.moviStart - 8);
    append(withLists, odmlList);
    append(withLists, junk);
    withLists.insert(withLists.end(), odmlFile.begin() + off.moviStart - 8, odmlFile.end());
    const std::uint32_t hdrlSize = readLE32At(withLists, 16) + std::uint32_t(odmlList.size());
    const Bytes hs = le32(hdrlSize);
    std::copy(hs.begin(), hs.end(), withLists.begin() + 16);
    seeds.emplace_back("odml-junk.avi", withLists);

    // Video only, no chunks; and a header that is only the first bytes.
    AviParts empty;
    seeds.emplace_back("empty-movi.avi", buildAvi(empty));
    Bytes head = buildAvi(empty);
    head.resize(100);
    seeds.emplace_back("head.avi", head);

    // Odd sizes with the pad byte missing, and a pair across the resync.
    AviParts odd = noIndex;
    odd.moviChunks = cat({chunk("00dc", frame(7, 0), false), chunk("01wb", frame(5, 0x80), false),
                          Bytes{'0', '0', 'd'}, chunk("00dc", frame(9, 0))});
    seeds.emplace_back("odd.avi", buildAvi(odd));

    // OpenDML: two segments with their standard and super indexes; the same
    // cut inside the second segment with its sizes 0, as a killed writer
    // leaves it; and one whose super index space is still JUNK.
    OdmlParts segmented;
    segmented.segments = 2;
    segmented.framesPerSegment = 3;
    segmented.indxSlots = 4;
    OdmlFileLayout odmlLayout;
    const Bytes segmentedFile = buildOdml(segmented, &odmlLayout);
    seeds.emplace_back("opendml.avi", segmentedFile);
    Bytes killed = segmentedFile;
    killed.resize(std::size_t(odmlLayout.chunks.back().pos + 20));
    const Bytes zero = le32(0);
    std::copy(zero.begin(), zero.end(), killed.begin() + long(odmlLayout.segments[1].riffPos + 4));
    std::copy(zero.begin(), zero.end(), killed.begin() + long(odmlLayout.segments[1].moviListType - 4));
    seeds.emplace_back("opendml-killed.avi", killed);
    segmented.reserveIndxAsJunk = true;
    seeds.emplace_back("opendml-indx-junk.avi", buildOdml(segmented));

    // Damaged files made at random, of every kind the generator makes.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        seeds.emplace_back("generated-" + std::to_string(seed) + ".avi", generateDamagedAvi(seed).bytes);
    }

    for (const auto& [name, bytes] : seeds) writeFile((dir / name).string(), bytes);
    return 0;
}
