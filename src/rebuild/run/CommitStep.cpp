/*
 * Runs the scan strategy's commit on a stream over an overlay in place of the real file, and keeps
 * its result along with the extents it wrote more than once. The commit reaches its file through
 * state.aviFile, so that pointer is swapped for the run and put back afterwards. Writes pass from
 * the stream through the tracker, which notes them, to the overlay.
 */
#include "rebuild/run/CommitStep.h"

#include "rebuild/run/ScanStrategy.h"

#include <algorithm>
#include <map>

namespace quorvel::rebuild {

namespace {

// Passes everything on to the overlay and notes the bytes written a second time.
class RewriteTracker final : public storage::StreamBackend {
public:
    RewriteTracker(std::unique_ptr<storage::OverlayBackend> overlay, std::vector<storage::WrittenExtent>& rewritten)
        : overlay_(std::move(overlay)), rewritten_(rewritten) {}

    std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) override { return overlay_->readAt(pos, dst, n); }
    bool writeAt(std::uint64_t pos, const void* src, std::size_t n) override {
        note(pos, pos + n);
        return overlay_->writeAt(pos, src, n);
    }
    std::optional<std::uint64_t> size() override { return overlay_->size(); }
    bool reserve(std::uint64_t end) override { return overlay_->reserve(end); }
    bool sync() override { return overlay_->sync(); }

    // Sorts and joins what was noted.
    void finish() {
        // Bytes written three times are noted twice, so extents can repeat or nest. Touching ones
        // are joined too: 0..10 and 10..15 become 0..15. The max keeps a long extent from being
        // cut by a shorter one inside it.
        std::sort(rewritten_.begin(), rewritten_.end(), [](const auto& a, const auto& b) { return a.pos < b.pos; });
        std::vector<storage::WrittenExtent> joined;
        for (const storage::WrittenExtent& e : rewritten_) {
            if (!joined.empty() && e.pos <= joined.back().pos + joined.back().length) {
                joined.back().length = std::max(joined.back().pos + joined.back().length, e.pos + e.length) - joined.back().pos;
            } else {
                joined.push_back(e);
            }
        }
        rewritten_ = std::move(joined);
    }

private:
    // Adds [begin, end) to the bytes written so far; its overlap with them is rewritten.
    void note(std::uint64_t begin, std::uint64_t end) {
        // The range before begin matters only if it reaches past begin. With 0..100 and 200..300
        // written, a write of 50..250 notes 50..100 and 200..250 as rewritten and leaves the
        // single range 0..300, so the map stays disjoint.
        auto it = written_.upper_bound(begin);
        if (it != written_.begin() && std::prev(it)->second > begin) --it;
        std::uint64_t newBegin = begin, newEnd = end;
        while (it != written_.end() && it->first <= end) {
            const std::uint64_t from = std::max(begin, it->first), to = std::min(end, it->second);
            if (from < to) rewritten_.push_back({from, to - from});
            newBegin = std::min(newBegin, it->first);
            newEnd = std::max(newEnd, it->second);
            it = written_.erase(it);
        }
        written_[newBegin] = newEnd;
    }

    std::unique_ptr<storage::OverlayBackend> overlay_;
    std::vector<storage::WrittenExtent>& rewritten_;
    std::map<std::uint64_t, std::uint64_t> written_;  // begin -> end, disjoint
};

}  // namespace

std::unique_ptr<CommitPreview> CommitPreview::run(RebuildState& state) {
    std::unique_ptr<CommitPreview> preview(new CommitPreview);
    auto overlay = std::make_unique<storage::OverlayBackend>(*state.aviFile);
    // The stream will own the tracker, and the tracker the overlay; the plain pointers kept here
    // stay good only as long as that stream lives.
    preview->overlay_ = overlay.get();
    auto tracker = std::make_unique<RewriteTracker>(std::move(overlay), preview->rewritten_);
    RewriteTracker* tracking = tracker.get();
    preview->stream_ = std::make_unique<storage::Stream>(std::move(tracker));
    preview->stream_->setPositionLimit(state.aviFile->positionLimit());
    storage::Stream* real = state.aviFile;
    state.aviFile = preview->stream_.get();
    preview->result_ = scanStrategy(state).commit(state);
    (void)preview->stream_->flush();
    tracking->finish();
    state.aviFile = real;
    return preview;
}

}  // namespace quorvel::rebuild
