#include "rebuild/undo/UndoFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "rebuild/undo/UndoMatch.h"
#include "rebuild/undo/UndoStateMark.h"
#include "rebuild/undo/UndoWriter.h"

namespace quorvel::rebuild {

namespace {

constexpr const char* kUnchanged = "; nothing was changed";

// The earlier undo file, when there is one, read and checked against the file.
struct Earlier {
    OpenedUndo opened;
    UndoContents contents;
};

[[nodiscard]] Status readEarlier(const std::string& name, const std::string& aviPath, int fileFd, Earlier& out) {
    out.opened = openUndoFile(name, storage::FileAccess::Read);
    if (out.opened.missing) return {};
    if (!out.opened.fd) return out.opened.status;
    const int fd = out.opened.fd.get();
    UndoMatch m = UndoMatch::Matches;
    if (Status wrong = readUndoFor(fd, fileFd, out.contents, m); !wrong.ok() && m == UndoMatch::Matches) {
        return Status::failure(name + " is " + wrong.message() +
                               ": it is not used; delete it (or move it away) to repair the file without it");
    }
    if (m == UndoMatch::Matches && out.contents.state() == UndoState::Restoring) {
        return Status::failure("an undo of this file was interrupted: run the undo again to finish it");
    }
    if (m == UndoMatch::Matches) m = matchFile(fd, out.contents, fileFd, expectationOf(out.contents.state()));
    if (m == UndoMatch::Matches) return {};
    return Status::failure(name + " does not match the file: " + mismatchText(m, aviPath) +
                           ". It holds the only copy of the bytes an earlier repair overwrote: undo that repair if "
                           "this is still its file, or move " + name + " away to repair this file without it");
}

// A new file for the undo file, in its folder: unnamed where the file system
// can, else under this run's own name (`part`, then set).
[[nodiscard]] storage::OpenedFile createUndo(const std::string& name, const std::string& aviPath, std::string& part) {
    storage::OpenedFile made = storage::openUnnamedIn(storage::folderOf(name));
    if (made.fd || (made.error != EOPNOTSUPP && made.error != EISDIR && made.error != EINVAL)) return made;
    part = undoPartName(aviPath);
    struct stat st {};
    if (::lstat(part.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)storage::removeFile(part);  // this process's own
    return storage::openFile(part, {storage::FileAccess::ReadWrite, storage::FileLinks::OwnFileOnly,
                                storage::FileCreation::CreateOnly, storage::FileLock::None});
}

// The regions the commit writes, in file order and apart, each below `end`.
[[nodiscard]] bool regionsFit(const std::vector<storage::WrittenExtent>& regions, std::uint64_t end) {
    for (const storage::WrittenExtent& w : regions) {
        if (w.pos + w.length > end || (&w != &regions.front() && w.pos < (&w - 1)->pos + (&w - 1)->length)) {
            return false;
        }
    }
    return true;
}

// The header's fields that tell the file: its length before the first of the
// repairs this file undoes, its sizes around this one, its identity.
[[nodiscard]] UndoHeader fieldsFor(std::uint64_t oldLength, std::uint64_t size, std::uint64_t sizeAfter,
                                   const FileIdentity& id, std::uint64_t positionLimit) {
    UndoHeader fields;
    storeLE64(&fields.bytes[UndoHeader::kOldLengthAt], oldLength);
    storeLE64(&fields.bytes[UndoHeader::kSizeBeforeAt], size);
    storeLE64(&fields.bytes[UndoHeader::kSizeAfterAt], std::max(size, sizeAfter));
    storeLE64(&fields.bytes[UndoHeader::kDeviceAt], id.device);
    storeLE64(&fields.bytes[UndoHeader::kInodeAt], id.inode);
    storeLE64(&fields.bytes[UndoHeader::kBirthTimeAt], id.birthTime);
    storeLE64(&fields.bytes[UndoHeader::kPositionLimitAt], positionLimit);
    return fields;
}

// The file as it is now, read on the run's own descriptor (the file it holds
// locked, whatever its name leads to meanwhile): its identity, and its bytes
// at any position.
struct FileNow {
    int fd = -1;
    FileIdentity id;
    std::uint64_t size = 0;
    std::uint64_t sizeAfter = 0;  // as the commit leaves it
};

// Fills `now`, and tests that the regions the commit writes lie in the file
// as the commit leaves it; a failure says why not, for the user.
[[nodiscard]] Status readFileNow(const std::string& aviPath, int fileFd, storage::Stream& aviFile, storage::Stream& after,
                                 const std::vector<storage::WrittenExtent>& regions, FileNow& now) {
    now.fd = fileFd;
    const std::optional<std::uint64_t> size = aviFile.size();
    const std::optional<std::uint64_t> sizeAfter = after.size();
    if (fileFd < 0 || !identityOf(fileFd, now.id) || !size || !sizeAfter || now.id.size != *size) {
        return Status::failure("cannot read " + aviPath + " again to keep its old bytes");
    }
    now.size = *size;
    now.sizeAfter = *sizeAfter;
    if (!regionsFit(regions, std::min(*sizeAfter, aviFile.positionLimit()))) {
        return Status::failure("the repair would write outside the file");
    }
    return {};
}

[[nodiscard]] UndoHeader headerFor(const UndoHeader& fields, std::uint64_t regionCount, std::uint64_t checksum) {
    UndoHeader h = fields;
    std::memcpy(h.bytes.data(), UndoHeader::kMagic, sizeof UndoHeader::kMagic);
    storeLE32(&h.bytes[UndoHeader::kVersionAt], UndoHeader::kVersion);
    storeLE32(&h.bytes[UndoHeader::kStateAt], std::uint32_t(UndoState::Prepared));
    storeLE64(&h.bytes[UndoHeader::kRegionCountAt], regionCount);
    storeLE64(&h.bytes[UndoHeader::kPayloadChecksumAt], checksum);
    storeLE64(&h.bytes[UndoHeader::kHeaderChecksumAt], headerChecksumOf(h));
    return h;
}

// Gives the written undo file its name: linked when there is none yet (and
// refused when one appeared meanwhile), else put in place of the earlier one.
[[nodiscard]] bool nameUndo(int fd, const std::string& name, const std::string& aviPath, const std::string& part,
                            bool replacing) {
    if (!part.empty()) return storage::renameFile(part, name);
    if (!replacing) return storage::linkUnnamedFile(fd, name);
    const std::string link = undoPartName(aviPath);
    if (!storage::linkUnnamedFile(fd, link)) return false;
    if (storage::renameFile(link, name)) return true;
    const int e = errno;
    (void)storage::removeFile(link);
    errno = e;
    return false;
}

}  // namespace

UndoFile::UndoFile(std::string name, int fileFd, storage::UniqueFd fd, bool merged, std::uint64_t sizeAfter)
    : name_(std::move(name)), fileFd_(fileFd), fd_(std::move(fd)), merged_(merged), sizeAfter_(sizeAfter) {}

UndoFile::~UndoFile() = default;

UndoPrepared UndoFile::prepare(const std::string& aviPath, int fileFd, storage::Stream& aviFile,
                               const std::vector<storage::WrittenExtent>& regions, storage::Stream& after,
                               const std::vector<storage::WrittenExtent>& rewritten) {
    const std::string name = undoFileName(aviPath);
    removeUndoLeftovers(aviPath);

    FileNow now;
    if (Status refused = readFileNow(aviPath, fileFd, aviFile, after, regions, now); !refused.ok()) {
        return Status::failure(refused.message() + kUnchanged);
    }

    Earlier earlier;
    if (Status refused = readEarlier(name, aviPath, now.fd, earlier); !refused.ok()) {
        return Status::failure(refused.message() + kUnchanged);
    }
    const bool merging = bool(earlier.opened.fd);
    const std::uint64_t oldLength = merging ? earlier.contents.header.oldLength() : now.size;
    UndoHeader fields = fieldsFor(oldLength, now.size, now.sizeAfter, now.id, aviFile.positionLimit());

    std::string part;
    storage::OpenedFile made = createUndo(name, aviPath, part);
    if (!made.fd) {
        return Status::failure("cannot create an undo file in " + storage::folderOf(name) + ": " +
                               storage::errnoText(made.error) + kUnchanged);
    }
    const int fd = made.fd.get();
    const std::vector<UndoPiece> pieces = planPieces(regions, earlier.contents.regions);
    const UndoSources from{now.fd, &after, earlier.opened.fd.get(), fields.oldLength(), now.size};
    std::uint64_t checksum = 0;
    storeLE64(&fields.bytes[UndoHeader::kRewrittenCountAt], rewritten.size());
    bool ok = writePieces(fd, rewritten, pieces, from, checksum);
    const UndoHeader header = headerFor(fields, pieces.size(), checksum);
    ok = ok && storage::writeFull(fd, 0, header.bytes.data(), header.bytes.size()) && storage::syncFile(fd) &&
         nameUndo(fd, name, aviPath, part, merging);
    if (!ok) {
        const int e = errno;
        if (!part.empty()) (void)storage::removeFile(part);
        return Status::failure("cannot write " + name + ": " + storage::errnoText(e) + kUnchanged);
    }
    if (!storage::syncFolderOf(name)) {
        // The undo file may not survive a crash: the repair must not start.
        // A merged one still restores the file as it is; a new one is not needed.
        const int e = errno;
        if (!merging) (void)storage::removeFile(name);
        return Status::failure("cannot sync the folder of " + name + ": " + storage::errnoText(e) + kUnchanged);
    }
    return std::unique_ptr<UndoFile>(new UndoFile(name, fileFd, std::move(made.fd), merging, header.sizeAfter()));
}

bool UndoFile::markCommitted(storage::Stream& aviFile) {
    // A size other than the one worked out beforehand leaves it prepared.
    if (aviFile.size() != sizeAfter_) return false;
    return markUndoState(fd_.get(), UndoState::Committed);
}

void UndoFile::settleAfterFailure() {
    if (merged_) return;
    UndoContents contents;
    if (!readUndoContents(fd_.get(), contents).ok()) return;
    if (matchFile(fd_.get(), contents, fileFd_, UndoExpectation::AsBeforeCommit) != UndoMatch::Matches) return;
    (void)storage::removeFile(name_);
    (void)storage::syncFolderOf(name_);
}

void UndoFile::discard() {
    if (merged_) return;
    (void)storage::removeFile(name_);
    (void)storage::syncFolderOf(name_);
}

}  // namespace quorvel::rebuild
