/*
 * Keeps a run's writes in an overlay over the file, starting with the new head, until apply copies
 * the overlay's extents into the file itself. mergeExtents is separate and works on plain extent
 * lists.
 */
#include "rebuild/run/HeadReplacement.h"

#include <algorithm>

namespace quorvel::rebuild {

std::unique_ptr<HeadReplacement> HeadReplacement::lay(storage::Stream& file, const std::vector<std::uint8_t>& head) {
    std::unique_ptr<HeadReplacement> r(new HeadReplacement(file));
    auto overlay = std::make_unique<storage::OverlayBackend>(file);
    // Taken before the move below, which leaves the local pointer empty; stream_ then owns the
    // overlay.
    r->overlay_ = overlay.get();
    r->stream_ = std::make_unique<storage::Stream>(std::move(overlay));
    r->stream_->setPositionLimit(file.positionLimit());
    r->stream_->seek(0);
    if (!r->stream_->write(head.data(), head.size()) || !r->stream_->flush() || r->overlay_->spillError() != 0) {
        return nullptr;
    }
    return r;
}

bool HeadReplacement::apply() {
    if (!stream_->flush()) return false;
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::uint8_t> block(kBlock);
    for (const storage::WrittenExtent& e : overlay_->extents()) {
        // Copies in blocks of at most 64 KiB: an extent of 150000 bytes goes as 65536, 65536 and
        // 18928.
        for (std::uint64_t done = 0; done < e.length;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, e.length - done));
            if (!overlay_->readWritten(e.pos + done, block.data(), n)) return false;
            file_.seek(e.pos + done);
            if (!file_.write(block.data(), n)) return false;
            done += n;
        }
    }
    return file_.sync();
}

std::vector<storage::WrittenExtent> mergeExtents(std::vector<storage::WrittenExtent> a, const std::vector<storage::WrittenExtent>& b) {
    if (b.empty()) return a;
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end(), [](const auto& x, const auto& y) { return x.pos < y.pos; });
    std::vector<storage::WrittenExtent> out;
    for (const storage::WrittenExtent& e : a) {
        if (e.length == 0) continue;
        // Extents that only touch stay apart: with 0 to 100 in out, one at 100 is pushed.
        if (!out.empty() && e.pos < out.back().pos + out.back().length) {
            // The max keeps the longer end: 0+100 with 60+80 gives length 140, with 10+20 it stays
            // 100.
            out.back().length = std::max(out.back().pos + out.back().length, e.pos + e.length) - out.back().pos;
        } else {
            out.push_back(e);
        }
    }
    return out;
}

}  // namespace quorvel::rebuild
