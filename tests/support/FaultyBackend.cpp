/*
 * Passes storage calls on to memory and asks a shared plan, before a write, reserve or sync,
 * whether that call must fail. Reads and size queries bypass the plan, so they add no point and
 * show what earlier writes really stored.
 */
#include "support/FaultyBackend.h"


namespace quorvel::test {

bool FaultPlan::nextFails(const std::string& what) {
    ++points;
    trace.push_back(what);
    if (failAt <= 0) return false;
    return sticky ? points >= failAt : points == failAt;
}

FaultyBackend::FaultyBackend(std::string name, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                             std::shared_ptr<FaultPlan> plan)
    : name_(std::move(name)), storage_(std::move(bytes)), plan_(std::move(plan)) {}

std::size_t FaultyBackend::readAt(std::uint64_t pos, void* dst, std::size_t n) {
    return storage_.readAt(pos, dst, n);
}

bool FaultyBackend::writeAt(std::uint64_t pos, const void* src, std::size_t n) {
    const bool fails = plan_->nextFails(name_ + " write " + std::to_string(pos) + "+" + std::to_string(n));
    // Half is rounded down: a failing partial write of 5 bytes stores 2 and one of 1 byte stores
    // none, yet both return false.
    const std::size_t stored = fails ? (plan_->partial ? n / 2 : 0) : n;
    if (stored > 0) (void)storage_.writeAt(pos, src, stored);
    return !fails;
}

std::optional<std::uint64_t> FaultyBackend::size() { return storage_.size(); }

bool FaultyBackend::reserve(std::uint64_t end) {
    // Like a file system that allocates behind the end: the size stays.
    return !plan_->nextFails(name_ + " reserve " + std::to_string(end));
}

bool FaultyBackend::sync() { return !plan_->nextFails(name_ + " sync"); }

}  // namespace quorvel::test
