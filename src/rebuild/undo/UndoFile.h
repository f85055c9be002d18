#pragma once
// The undo file a repair keeps beside the AVI file (see UndoName.h for its
// name): the old bytes of every region the commit writes, what the commit
// writes there, the file's identity and old length, written and synced
// before the commit's first byte. After several repairs it keeps what the
// file held before the first one. Deleting it accepts the repairs.
//
// Its life: prepare (check and merge an earlier one, write the new one
// unnamed, sync, name it, sync the folder); markCommitted (one 4-byte write
// and a sync); or settleAfterFailure. The restore is in UndoRestore.h.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/OverlayBackend.h"
#include "storage/PosixFile.h"
#include "storage/Stream.h"
#include "base/Status.h"
#include "rebuild/undo/UndoName.h"
#include "rebuild/undo/UndoRestore.h"

namespace quorvel::rebuild {

class UndoFile;

// The undo file kept, or why not, for the user.
using UndoPrepared = Result<std::unique_ptr<UndoFile>>;

class UndoFile {
public:
    // Keeps the old bytes of `regions` of `aviFile` (the file at aviPath, open
    // and locked at fileFd, still as it was; read there only) and the bytes `after` (the file as the commit will
    // leave it) holds there in the undo file, with the bytes it writes more
    // than once (`rewritten`), merged with the one an earlier
    // repair left, and syncs it and its folder. Fails, leaving everything as
    // it was, when the name holds anything but a sound undo file of the
    // running user, when an earlier undo file does not match the file or was
    // being restored, or when the file cannot be written.
    [[nodiscard]] static UndoPrepared prepare(const std::string& aviPath, int fileFd, storage::Stream& aviFile,
                                              const std::vector<storage::WrittenExtent>& regions, storage::Stream& after,
                                              const std::vector<storage::WrittenExtent>& rewritten);
    ~UndoFile();
    UndoFile(const UndoFile&) = delete;
    UndoFile& operator=(const UndoFile&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // After a commit that ended at the size it was expected to leave: marks
    // the undo file committed, with one write of its state.
    [[nodiscard]] bool markCommitted(storage::Stream& aviFile);
    // After a commit that failed: when the file is still as it was before it,
    // a new undo file goes again; any other stays prepared, which restores
    // the original all the same. The file is read afresh on its descriptor: a
    // failed write breaks the commit's stream.
    void settleAfterFailure();
    // When the commit did not run after all: a new undo file goes; a merged
    // one stays prepared, which restores the original all the same.
    void discard();

private:
    UndoFile(std::string name, int fileFd, storage::UniqueFd fd, bool merged, std::uint64_t sizeAfter);

    std::string name_;
    int fileFd_;  // the file's, owned by the run, which outlives this
    storage::UniqueFd fd_;
    bool merged_;  // an earlier repair's undo file was merged in
    std::uint64_t sizeAfter_;
};

}  // namespace quorvel::rebuild
