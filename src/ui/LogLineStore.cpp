#include "ui/LogLineStore.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

void LogLineStore::append(std::string_view utf8) {
    std::size_t done = 0;
    while (done < utf8.size()) {
        const std::size_t inPage = std::size_t(used_ % kPageSize);
        if (inPage == 0 && used_ / kPageSize == pages_.size()) {
            // The page is allocated but not touched: its memory comes as the lines fill it.
            pages_.push_back(std::make_unique_for_overwrite<char[]>(kPageSize));
        }
        const std::size_t n = std::min(utf8.size() - done, kPageSize - inPage);
        std::memcpy(pages_[std::size_t(used_ / kPageSize)].get() + inPage, utf8.data() + done, n);
        done += n;
        used_ += n;
    }
    ends_.push_back(used_);
}

QString LogLineStore::line(std::size_t index) const {
    if (index >= ends_.size()) return {};
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    const std::uint64_t end = ends_[index];
    if (begin == end) return {};
    const std::size_t page = std::size_t(begin / kPageSize);
    const std::size_t inPage = std::size_t(begin % kPageSize);
    if (inPage + (end - begin) <= kPageSize) {
        return QString::fromUtf8(pages_[page].get() + inPage, qsizetype(end - begin));
    }
    // A line that runs over the end of its page is gathered first, so that a
    // character split between the pages decodes whole.
    QByteArray bytes;
    bytes.reserve(qsizetype(end - begin));
    for (std::uint64_t at = begin; at < end;) {
        const std::size_t offset = std::size_t(at % kPageSize);
        const std::size_t n = std::size_t(std::min<std::uint64_t>(end - at, kPageSize - offset));
        bytes.append(pages_[std::size_t(at / kPageSize)].get() + offset, qsizetype(n));
        at += n;
    }
    return QString::fromUtf8(bytes);
}
