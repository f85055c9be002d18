#include "header/HeadPlan.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "storage/FileOpen.h"
#include "storage/PosixFile.h"
#include "header/HeaderFromReference.h"
#include "header/HeaderParse.h"

namespace quorvel::header {

namespace {

// The size fields are 32 bits wide, so larger values saturate instead of wrapping to a small
// number.
[[nodiscard]] std::uint32_t clamp32(std::uint64_t v) noexcept { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(v); }

// Lays the head out for a file whose first data chunk lies at firstChunkPos.
[[nodiscard]] LaidOut headFor(const HeadPlan& plan, std::uint64_t firstChunkPos, std::uint64_t fileSize) {
    // The list size counts from the "movi" type, four bytes in front of the first chunk, and the
    // RIFF size leaves out its own eight head bytes. With the first chunk at 2048 in a file of
    // 10000 bytes they are 7956 and 9992.
    const std::uint64_t moviStart = firstChunkPos - 4;
    return layOutHead(plan.built.model, firstChunkPos, clamp32(fileSize - 8), clamp32(fileSize - moviStart));
}

[[nodiscard]] BuiltHeader buildHeader(const HeaderSource& source, const DataSurvey& survey) {
    if (source.referencePath.empty()) return headerFromData(survey, source.data);
    BuiltHeader refused;
    storage::OpenResult opened = storage::openRegularFile(source.referencePath, storage::OpenMode::ReadOnly);
    if (!opened.stream) {
        refused.status = Status::failure("the reference " + source.referencePath +
                                         " cannot be opened: " + std::strerror(opened.error));
        return refused;
    }
    const ParsedHeader parsed = readHeaderModel(*opened.stream);
    if (!parsed.ok()) {
        refused.status = Status::failure("the reference " + source.referencePath + " cannot be used: " +
                                         parsed.message());
        return refused;
    }
    BuiltHeader built = headerFromReference(parsed.value(), survey);
    if (!built.status.ok()) {
        built.status = Status::failure("the reference does not fit the data: " + built.status.message());
    }
    return built;
}

// A head that reads whole: the header list holds avih and stream lists whose
// strh and strf are there and whose stream types are known. Such a file has
// its header, whatever streams it describes (an audio-only AVI among them).
[[nodiscard]] bool isSoundHead(storage::Stream& file) {
    const ParsedHeader parsed = readHeaderModel(file);
    if (!parsed.ok()) return false;
    for (const StreamPart& s : parsed.value().streams) {
        const std::uint8_t* type = s.strh.bytes.data();
        const bool known = std::memcmp(type, "vids", 4) == 0 || std::memcmp(type, "auds", 4) == 0 ||
                           std::memcmp(type, "txts", 4) == 0 || std::memcmp(type, "mids", 4) == 0;
        if (!known) return false;
    }
    return true;
}

[[nodiscard]] Status cannotCreate(const std::string& path, int error) {
    return Status::failure("cannot create " + path + ": " + storage::errnoText(error));
}

// The new file of a copy, readable by all (0644 less the umask).
struct CopyTarget {
    storage::OpenedFile file;
    bool unnamed = false;  // named only once it is whole and synced
};

// An unnamed file in the new name's folder, so that a power cut leaves no
// name or the whole copy; where the folder takes none, the file at its name.
[[nodiscard]] CopyTarget createCopy(const std::string& path) {
    CopyTarget out;
    out.file = storage::openUnnamedIn(storage::folderOf(path), 0644);
    out.unnamed = bool(out.file.fd);
    const int e = out.file.error;
    if (out.unnamed || (e != EOPNOTSUPP && e != EISDIR && e != EINVAL)) return out;
    out.file = storage::openFile(path, {storage::FileAccess::ReadWrite, storage::FileLinks::OwnFileOnly,
                                        storage::FileCreation::CreateOnly, storage::FileLock::None, 0644});
    return out;
}

// Copies the file's bytes from `from` to `size` to fd at `at`, a block at a time.
[[nodiscard]] bool copyTail(storage::Stream& file, std::uint64_t from, std::uint64_t size, int fd, std::uint64_t at) {
    std::vector<std::uint8_t> block(1 << 20);
    for (std::uint64_t pos = from; pos < size;) {
        file.seek(pos);
        const std::size_t got = file.read(block.data(), std::size_t(std::min<std::uint64_t>(block.size(), size - pos)));
        if (got == 0) {
            errno = EIO;
            return false;
        }
        if (!storage::writeFull(fd, at, block.data(), got)) return false;
        pos += got;
        at += got;
    }
    return true;
}

}  // namespace

HeadPlan planHead(storage::Stream& file, const HeaderSource& source, SurveyDepth depth) {
    HeadPlan plan;
    if (isSoundHead(file)) return plan;
    plan.survey = surveyDataChunks(file, depth == SurveyDepth::ForRepair ? kRepairSurveyChunks : 0);
    if (!plan.survey.found) return plan;
    plan.outcome = HeadPlanOutcome::CannotBuild;
    plan.built = buildHeader(source, plan.survey);
    if (!plan.built.status.ok()) {
        plan.status = plan.built.status;
        return plan;
    }
    const LaidOut head = headFor(plan, plan.survey.firstChunkPos, plan.survey.fileSize);
    if (head.fit != LayoutFit::Fits) {
        plan.outcome = HeadPlanOutcome::NoRoom;
        plan.needed = head.needed;
        const std::uint64_t at = plan.survey.firstChunkPos;
        plan.status = Status::failure("the header needs " + std::to_string(head.needed) +
                                      " bytes in front of the first chunk; " +
                                      (at % 2 != 0 ? "the chunks begin at an odd offset (" + std::to_string(at) + ")"
                                                   : "there are " + std::to_string(at)));
        return plan;
    }
    plan.head = head.bytes;
    plan.outcome = HeadPlanOutcome::Ready;
    return plan;
}

Status writeHeadAndTail(storage::Stream& file, const std::vector<std::uint8_t>& head, std::uint64_t from,
                        const std::string& outputPath) {
    const std::optional<std::uint64_t> size = file.size();
    if (!size) return Status::failure("cannot read the file");
    struct stat st {};
    if (::lstat(outputPath.c_str(), &st) == 0) return cannotCreate(outputPath, EEXIST);
    CopyTarget target = createCopy(outputPath);
    if (!target.file.fd) return cannotCreate(outputPath, target.file.error);
    const int fd = target.file.fd.get();
    bool ok = storage::writeFull(fd, 0, head.data(), head.size()) &&
              copyTail(file, from, *size, fd, head.size()) && storage::syncFile(fd);
    bool named = !target.unnamed;
    if (ok && target.unnamed) {
        ok = named = storage::linkUnnamedFile(fd, outputPath);
        if (!ok && errno == EEXIST) return cannotCreate(outputPath, EEXIST);
    }
    if (ok) ok = storage::syncFolderOf(outputPath);
    if (ok) return {};
    const int err = errno;
    target.file.fd = storage::UniqueFd();
    if (named) (void)storage::removeFile(outputPath);  // only a name this copy made
    return Status::failure("cannot write " + outputPath + ": " + storage::errnoText(err));
}

Status writeWithNewHead(storage::Stream& file, const HeadPlan& plan, const std::string& outputPath) {
    // A head with a little room to spare, in whole 2 KiB, as writers reserve it.
    const std::uint64_t least = std::max<std::uint64_t>(plan.needed, headFor(plan, 0, 0).needed);
    const std::uint64_t headSize = (least + 2047) / 2048 * 2048;
    const std::uint64_t dataBytes = plan.survey.fileSize - plan.survey.firstChunkPos;
    const LaidOut head = headFor(plan, headSize, headSize + dataBytes);
    if (head.fit != LayoutFit::Fits) return Status::failure("the header cannot be laid out");
    return writeHeadAndTail(file, head.bytes, plan.survey.firstChunkPos, outputPath);
}

}  // namespace quorvel::header
