/*
 * Puts a repaired file's original bytes and length back from its undo file, or tells whether that
 * could be done. Both entry points go through checkUndo; only restoreFromUndo takes the lock and
 * writes. Its order matters: lock, check, mark the undo file Restoring, write and sync the
 * originals, remove the undo file. A run cut short before the removal leaves the undo file in
 * place, and the next one copies every region again from the start.
 */
#include "rebuild/undo/UndoRestore.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "storage/PosixFile.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/state/TempIndex.h"
#include "rebuild/undo/UndoMatch.h"
#include "rebuild/undo/UndoName.h"
#include "rebuild/undo/UndoReader.h"
#include "rebuild/undo/UndoStateMark.h"

namespace quorvel::rebuild {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr const char* kUnchanged = "; nothing was changed";

// The undo file of aviPath, read and checked against `file` (aviPath opened):
// a failure says why a restore may not run.
struct CheckedUndo {
    OpenedUndo opened;
    UndoContents contents;
    Status status;
};

// The undo file is opened before `file` is looked at, so a missing one is reported as missing even
// if aviPath cannot be opened either.
[[nodiscard]] CheckedUndo checkUndo(const std::string& aviPath, const storage::OpenedFile& file, storage::FileAccess access) {
    CheckedUndo out;
    const std::string name = undoFileName(aviPath);
    out.opened = openUndoFile(name, access);
    if (!out.opened.fd) {
        out.status = out.opened.missing ? Status::failure("no undo file " + name) : out.opened.status;
        return out;
    }
    if (!file.fd) {
        out.status = Status::failure("cannot open " + aviPath + ": " + storage::errnoText(file.error));
        return out;
    }
    UndoMatch m = UndoMatch::Matches;
    // With m still Matches, a failure means the undo file itself is unusable. With m changed, the
    // two files do not belong together: matchFile is skipped and the mismatch text below is given.
    if (Status wrong = readUndoFor(out.opened.fd.get(), file.fd.get(), out.contents, m);
        !wrong.ok() && m == UndoMatch::Matches) {
        out.status = Status::failure(name + " is " + wrong.message() + ": it is not used");
        return out;
    }
    if (m == UndoMatch::Matches) {
        m = matchFile(out.opened.fd.get(), out.contents, file.fd.get(), expectationOf(out.contents.state()));
    }
    if (m != UndoMatch::Matches) {
        out.status = Status::failure(mismatchText(m, aviPath) + "; delete " + name + " to keep the file as it is");
    }
    return out;
}

// Writes every region's original bytes back and gives the file its old length.
// A failure names the step that failed; errno says why.
[[nodiscard]] Status writeOriginal(int undoFd, const UndoContents& undo, int aviFd) {
    std::vector<std::uint8_t> block(kBlock);
    const std::uint64_t oldLength = undo.header.oldLength();
    for (const UndoRegion& r : undo.regions) {
        // Bytes past the old length were not there before the repair, so they are left to the
        // truncation below. A length of 150000 is copied as 65536, 65536 and 18928 bytes.
        const std::uint64_t length = partBelow(r.pos, r.length, oldLength);
        for (std::uint64_t done = 0; done < length;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, length - done));
            if (!storage::readFull(undoFd, r.originalAt + done, block.data(), n)) {
                return Status::failure("cannot read the undo file");
            }
            if (!storage::writeFull(aviFd, r.pos + done, block.data(), n)) return Status::failure("cannot write the file");
            done += n;
        }
    }
    // The sync must succeed before the caller removes the undo file, or a power loss could take
    // the originals with it.
    if (!storage::truncateFile(aviFd, oldLength) || !storage::syncFile(aviFd)) return Status::failure("cannot write the file");
    return {};
}

}  // namespace

RestoreResult restoreFromUndo(const std::string& aviPath) {
    RestoreResult result{RestoreOutcome::Refused, {}};
    const std::string name = undoFileName(aviPath);
    const storage::OpenedFile file = storage::openFile(
        aviPath, {storage::FileAccess::ReadWrite, storage::FileLinks::Follow, storage::FileCreation::Existing, storage::FileLock::Exclusive});
    // Tested before the clean-up below, since leftovers may belong to the run that holds the lock.
    if (file.locked) {
        result.status = Status::failure(kLineFileInUse);
        return result;
    }
    if (file.fd) {
        // Under the lock: no other run of this file is at work.
        removeUndoLeftovers(aviPath);
        removeLeftoverTempIndexes(aviPath);
    }
    CheckedUndo undo = checkUndo(aviPath, file, storage::FileAccess::ReadWrite);
    if (!undo.status.ok()) {
        if (undo.opened.missing) result.outcome = RestoreOutcome::NoUndoFile;
        result.status = Status::failure(undo.status.message() + (undo.opened.missing ? "" : kUnchanged));
        return result;
    }
    const int undoFd = undo.opened.fd.get();
    // Marked before the first write to the file: a later run then judges a half-restored file by
    // the Restoring state. An undo file already so marked needs no second write.
    if (undo.contents.state() != UndoState::Restoring && !markUndoState(undoFd, UndoState::Restoring)) {
        result.status = Status::failure("cannot write " + name + ": " + storage::errnoText(errno) + kUnchanged);
        return result;
    }
    // From here a failure can leave the file altered, so it is no longer a refusal.
    result.outcome = RestoreOutcome::Failed;
    if (const Status written = writeOriginal(undoFd, undo.contents, file.fd.get()); !written.ok()) {
        result.status = Status::failure(written.message() + " " + aviPath + ": " + storage::errnoText(errno) +
                                        ". The file is partly restored; " + name +
                                        " stays marked as being restored: run the undo again to finish it once the "
                                        "cause is mended (for example, space freed on the disk)");
        return result;
    }
    if (!storage::removeFile(name)) {
        result.status = Status::failure("cannot remove " + name + ": " + storage::errnoText(errno) +
                                        ". The file is back as it was; run the undo again to remove " + name);
        return result;
    }
    (void)storage::syncFolderOf(name);
    result.outcome = RestoreOutcome::Restored;
    result.status = Status::success(aviPath + " is back as it was before the repair");
    return result;
}

UndoStatus undoState(const std::string& aviPath) {
    const storage::OpenedFile file = storage::openFile(
        aviPath, {storage::FileAccess::Read, storage::FileLinks::Follow, storage::FileCreation::Existing, storage::FileLock::None});
    const CheckedUndo undo = checkUndo(aviPath, file, storage::FileAccess::Read);
    // Tested first, as a missing undo file also sets a failed status.
    if (undo.opened.missing) return {UndoAvailability::None, {}};
    if (!undo.status.ok()) return {UndoAvailability::Refused, undo.status};
    return {UndoAvailability::CanRestore, {}};
}

}  // namespace quorvel::rebuild
