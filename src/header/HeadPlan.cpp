#include "header/HeadPlan.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "storage/FileOpen.h"
#include "header/HeaderFromReference.h"
#include "header/HeaderParse.h"

namespace quorvel::header {

namespace {

[[nodiscard]] std::uint32_t clamp32(std::uint64_t v) noexcept { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(v); }

// Lays the head out for a file whose first data chunk lies at firstChunkPos.
[[nodiscard]] LaidOut headFor(const HeadPlan& plan, std::uint64_t firstChunkPos, std::uint64_t fileSize) {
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

}  // namespace

HeadPlan planHead(storage::Stream& file, const HeaderSource& source, SurveyDepth depth) {
    HeadPlan plan;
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
    const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Status::failure("cannot create " + outputPath + ": " + std::strerror(errno));
    auto writeAll = [&](const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= std::size_t(w);
        }
        return true;
    };
    bool ok = writeAll(head.data(), head.size());
    std::vector<std::uint8_t> block(1 << 20);
    for (std::uint64_t pos = from; ok && pos < *size;) {
        file.seek(pos);
        const std::size_t got = file.read(block.data(), std::size_t(std::min<std::uint64_t>(block.size(), *size - pos)));
        ok = got > 0 && writeAll(block.data(), got);
        pos += got;
    }
    if (ok) ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(outputPath.c_str());
        return Status::failure("cannot write " + outputPath + ": " + std::strerror(err));
    }
    return {};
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
