#include "rebuild/run/UndoBeforeCommit.h"

#include <algorithm>
#include <cstring>

#include "rebuild/run/CommitStep.h"
#include "rebuild/run/HeadReplacement.h"
#include "rebuild/run/OwnWritesRecheck.h"
#include "rebuild/run/ReaderChanges.h"

namespace quorvel::rebuild {

namespace {

// Whether `after` holds the bytes `file` holds in every region and is as long:
// only the regions are read, so a big file costs no more than its new index.
[[nodiscard]] bool sameBytes(storage::Stream& file, storage::Stream& after, const std::vector<storage::WrittenExtent>& regions) {
    const std::optional<std::uint64_t> size = file.size();
    if (!size || after.size() != size) return false;
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::uint8_t> a(kBlock), b(kBlock);
    for (const storage::WrittenExtent& e : regions) {
        for (std::uint64_t done = 0; done < e.length;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, e.length - done));
            file.seek(e.pos + done);
            after.seek(e.pos + done);
            if (file.read(a.data(), n) != n || after.read(b.data(), n) != n) return false;
            if (std::memcmp(a.data(), b.data(), n) != 0) return false;
            done += n;
        }
    }
    return true;
}

}  // namespace

BeforeCommit prepareCommit(RebuildState& state, const std::string& aviPath, int fileFd, bool keepUndo, storage::Stream* original,
                           const std::vector<storage::WrittenExtent>& alsoWritten) {
    BeforeCommit out;
    const std::unique_ptr<CommitPreview> preview = CommitPreview::run(state);
    if (preview->result() != CommitResult::Done) {
        if (keepUndo && preview->overlay().spillError() != 0) {
            // What the commit writes cannot be known, so neither can its undo.
            out.status = Status::failure(std::string("cannot work out what the repair writes: ") +
                                         std::strerror(preview->overlay().spillError()) + "; nothing was changed");
        }
        return out;
    }
    out.regions = mergeExtents(preview->overlay().extents(), alsoWritten);
    storage::Stream& file = original ? *original : *state.aviFile;
    // Left alone exactly when `check` calls the file healthy: the result is
    // the same byte for byte or differs only in what readers do not use. A
    // replaced head is a change in itself: only the same bytes leave it.
    out.unchanged = original ? sameBytes(file, preview->after(), out.regions)
                             : readerChanges(file, *preview, state).found.empty();
    out.sizeAfter = preview->after().size().value_or(0);
    if (!out.unchanged) out.leftAsItIs = ownWritesMisread(state, *preview);
    if (!keepUndo || out.unchanged || out.leftAsItIs) return out;
    UndoPrepared prepared = UndoFile::prepare(aviPath, fileFd, file, out.regions,
                                              preview->after(), preview->rewritten());
    if (prepared.ok()) {
        out.undo = std::move(prepared).value();
    } else {
        out.status = prepared.status();
    }
    return out;
}

}  // namespace quorvel::rebuild
