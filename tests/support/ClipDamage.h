#pragma once
// Damaged copies of a real clip, made the way recordings get damaged, with the
// bytes each damage touched; and the repair's promises tried on every copy.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/AviBuilder.h"
#include "support/Ffmpeg.h"

namespace quorvel::test {

inline constexpr std::uint64_t kToEnd = ~std::uint64_t(0);

struct Range {
    std::uint64_t begin;
    std::uint64_t end;  // exclusive; kToEnd for "to the end of the file"
    [[nodiscard]] bool overlaps(std::uint64_t b, std::uint64_t e) const { return b < end && begin < e; }
    [[nodiscard]] bool contains(std::uint64_t p) const { return p >= begin && p < end; }
};

enum class Damage {
    None,                  // the old index is still there
    IndexCutOff,           // the file ends where the old idx1 chunk began
    TruncatedInData,       // the file ends inside a chunk's data
    TruncatedInSizeField,  // the file ends inside a chunk's size field
    GarbageStretch,        // random bytes over two and a half chunks, index cut off
    ZeroStretch,           // zeros over two and a half chunks, the old index kept
    CorruptSize,           // one chunk's size reaches far past the end, index cut off
    // Damages whose ranges are not set (they move the bytes behind them or keep a cut chunk):
    Interrupted,            // index cut off, RIFF size 0xFFFFFFFF, movi size, counts and index flag 0
    CutBehindOddChunkData,  // the file ends behind an odd-sized chunk's data, its pad byte gone
    OddGarbageInMovi,       // three bytes of garbage between two chunks, index cut off
    OddJunkAtTheEnd,        // a JUNK chunk of odd size and no pad byte ends movi, index cut off
    OddJunkBeforeTheIndex,  // the same JUNK between movi's chunks and the old index, sizes counting it
    WrappingSize,           // one chunk's size wraps past 2^32, the old index kept
    IndexChunkInMovi,       // a standard index chunk of the two chunks before it, index cut off
    IndexChunkAtTheEnd,     // the same standard index chunk ends movi, index cut off
};

struct DamageCase {
    const char* name;
    Damage kind;
};

// The damages whose surviving chunks the ranges tell.
inline constexpr DamageCase kClipDamages[] = {
    {"None", Damage::None},
    {"IndexCutOff", Damage::IndexCutOff},
    {"TruncatedInData", Damage::TruncatedInData},
    {"TruncatedInSizeField", Damage::TruncatedInSizeField},
    {"GarbageStretch", Damage::GarbageStretch},
    {"ZeroStretch", Damage::ZeroStretch},
    {"CorruptSize", Damage::CorruptSize},
};

// The others: what the repair's promises are tried on besides.
inline constexpr DamageCase kMoreClipDamages[] = {
    {"Interrupted", Damage::Interrupted},
    {"CutBehindOddChunkData", Damage::CutBehindOddChunkData},
    {"OddGarbageInMovi", Damage::OddGarbageInMovi},
    {"OddJunkAtTheEnd", Damage::OddJunkAtTheEnd},
    {"OddJunkBeforeTheIndex", Damage::OddJunkBeforeTheIndex},
    {"WrappingSize", Damage::WrappingSize},
    {"IndexChunkInMovi", Damage::IndexChunkInMovi},
    {"IndexChunkAtTheEnd", Damage::IndexChunkAtTheEnd},
};

inline void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

struct Damaged {
    Bytes bytes;
    std::vector<Range> ranges;  // the bytes that no longer hold what the writer wrote
    bool truncated = false;     // the damage is the end of the file
    bool midMovi = false;       // the scan has to resynchronise past it
};

// The clip's idx1 entries with offsets from "movi", also where the writer
// gave them from the start of the file (GStreamer's avimux does).
[[nodiscard]] std::vector<IndexEntry> moviIndex(const Bytes& clip, const RiffLayout& layout);

// The clip with one damage; `index` is moviIndex(clip, layout). Empty bytes
// when the damage needs what the clip has not (an odd-sized chunk).
[[nodiscard]] Damaged applyDamage(const Bytes& clip, const RiffLayout& layout, const std::vector<IndexEntry>& index,
                                  Damage kind);

// A copy of the clip with one to three damages drawn from `seed`, the same
// bytes for the same seed on every machine: the index cut off or kept, and
// then cuts at any byte or right behind a chunk's data, garbage or zeros
// written over any stretch, bytes or an odd-sized JUNK put between chunks, a
// chunk's size set to anything or one off, header counts cleared.
struct RandomClipDamage {
    Bytes bytes;
    std::string recipe;  // what was done, for a failure message
};
[[nodiscard]] RandomClipDamage randomClipDamage(const Bytes& clip, std::uint64_t seed);

// How many copies damaged at random brokenPromisesOfDamagedCopies tries.
inline constexpr std::uint64_t kRandomCopies = 4;

// Every damage of kClipDamages and kMoreClipDamages applied to the clip in
// turn, and then randomClipDamage with the seeds 1 to kRandomCopies, each copy
// written to `path` and tried with tryRepairPromises: one line for each copy
// of the tables that the repair did not end with "Fixed OK", and for each
// copy whose repair broke a promise. `path` is gone afterwards.
[[nodiscard]] std::vector<std::string> brokenPromisesOfDamagedCopies(const Bytes& clip, const std::string& path);

}  // namespace quorvel::test
