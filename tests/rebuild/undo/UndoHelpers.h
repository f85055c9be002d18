#pragma once
// What the undo tests share: the recordings they repair, the command line
// run in a child, and edits of an undo file's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "rebuild/undo/UndoChecksum.h"
#include "rebuild/undo/UndoLayout.h"
#include "rebuild/undo/UndoReader.h"
#include "support/AviBuilder.h"
#include "support/ChildProcess.h"
#include "support/Recording.h"

namespace quorvel::test {

// A recording whose index is missing and whose last chunk is cut short: the
// repair writes its index behind the old end.
inline Bytes cutRecording(int frames) {
    Bytes file = buildAvi(recordingParts(frames));
    file.resize(file.size() - 5);
    return file;
}

// A recording with an old index of the right length whose entries are all
// wrong: the repair writes its index over the old one, inside the old length.
inline Bytes staleIndexRecording(int frames) {
    AviParts p = recordingParts(frames);
    Bytes entries;
    for (int i = 0; i < 2 * frames; ++i) append(entries, cat({fourcc("00dc"), le32(0), le32(4), le32(1)}));
    p.tail = chunk("idx1", entries);
    return buildAvi(p);
}

inline ChildResult cli(std::initializer_list<std::string> args, const ChildOptions& options = {}) {
    std::vector<std::string> argv{QUORVEL_CLI_PATH};
    argv.insert(argv.end(), args);
    return runChild(argv, options);
}

inline std::string lastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The repair of `original` with its undo file, made in the current folder.
struct Repaired {
    Bytes fixed;
    Bytes undo;
};

inline Repaired repairOnce(const Bytes& original, bool keepUndoFile = false) {
    writeFile("clip.avi", original);
    const ChildResult r = cli({"fix", "clip.avi"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    Repaired out{readFile("clip.avi"), readFile("clip.avi.undo")};
    if (!keepUndoFile) std::remove("clip.avi.undo");
    return out;
}

inline void setField32(Bytes& b, std::size_t pos, std::uint32_t v) {
    const Bytes raw = le32(v);
    std::copy(raw.begin(), raw.end(), b.begin() + long(pos));
}

inline void setField64(Bytes& b, std::size_t pos, std::uint64_t v) { rebuild::storeLE64(&b[pos], v); }

// Gives the undo file's bytes their checksums again after an edit.
inline void resealUndo(Bytes& undo) {
    rebuild::UndoChecksum sum;
    sum.add(undo.data() + rebuild::UndoHeader::kSize, undo.size() - rebuild::UndoHeader::kSize);
    setField64(undo, rebuild::UndoHeader::kPayloadChecksumAt, sum.value());
    rebuild::UndoHeader h;
    std::copy(undo.begin(), undo.begin() + long(rebuild::UndoHeader::kSize), h.bytes.begin());
    setField64(undo, rebuild::UndoHeader::kHeaderChecksumAt, rebuild::headerChecksumOf(h));
}

}  // namespace quorvel::test
