#include "storage/FileBackend.h"

#include "storage/PosixFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::storage {

namespace {

// The copy from a map under way on this thread, for the bus error handler.
struct MapCopy {
    sigjmp_buf env;
    const std::uint8_t* begin;  // the whole map, rounded up to whole pages
    const std::uint8_t* end;
};

thread_local MapCopy* activeCopy = nullptr;
struct sigaction previousBusAction {};

extern "C" void onBusError(int sig, siginfo_t* info, void* context) {
    MapCopy* copy = activeCopy;
    const auto* addr = static_cast<const std::uint8_t*>(info->si_addr);
    if (copy && addr >= copy->begin && addr < copy->end) siglongjmp(copy->env, 1);
    // Not a copy of ours: what would have happened without this handler.
    if ((previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_sigaction) {
        previousBusAction.sa_sigaction(sig, info, context);
        return;
    }
    if (!(previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_handler != SIG_DFL &&
        previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(sig);
        return;
    }
    // Returning repeats a faulting access, which now ends the process; a
    // signal that was sent is sent again.
    ::signal(SIGBUS, SIG_DFL);
    if (info->si_code <= 0) ::raise(SIGBUS);
}

void installBusErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        ::sigaction(SIGBUS, &action, &previousBusAction);
    });
}

}  // namespace

FileBackend::~FileBackend() {
    unmapFile();
    if (probe_) ::munmap(probe_, std::size_t(probeLen_));
    if (fd_ >= 0) ::close(fd_);
}

void FileBackend::mapAround(std::uint64_t pos) {
    unmapFile();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    const auto size = std::uint64_t(st.st_size);
    if (pos >= size) return;  // behind the end: pread says so
    const std::uint64_t base = pos / kMapStep * kMapStep;
    // Reads far apart touch few pages of a window (a fault maps the pages
    // in memory around it too): a larger one moves less often.
    const bool sparse = !sequential_ && follower_.lastJump() >= kSparseJump;
    const std::uint64_t len = std::min<std::uint64_t>((sparse ? kSparseWindowSteps : 2) * kMapStep, size - base);
    void* m = ::mmap(nullptr, std::size_t(len), PROT_READ, MAP_SHARED, fd_, off_t(base));
    if (m == MAP_FAILED) {
        mapDisabled_ = true;
        return;
    }
    installBusErrorHandler();
    map_ = static_cast<const std::uint8_t*>(m);
    mapBase_ = base;
    mapLen_ = len;
    adviseMap();
}

void FileBackend::unmapFile() noexcept {
    if (map_) ::munmap(const_cast<std::uint8_t*>(map_), std::size_t(mapLen_));
    map_ = nullptr;
    mapLen_ = 0;
}

bool FileBackend::copyFromMap(std::uint64_t pos, void* dst, std::size_t n) noexcept {
    static const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    MapCopy copy;
    copy.begin = map_;
    copy.end = map_ + (mapLen_ + page - 1) / page * page;
    activeCopy = &copy;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (sigsetjmp(copy.env, 0) != 0) {
        activeCopy = nullptr;
        return false;
    }
    std::memcpy(dst, map_ + (pos - mapBase_), n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeCopy = nullptr;
    return true;
}

bool FileBackend::readsAreCheap() { return !mapDisabled_; }

// Hints only. Streaming, the kernel's own read-around (a readahead window
// around each fault, with the next one requested ahead when the reads reach
// its marker) keeps the large requests going; MADV_SEQUENTIAL measured three
// times slower on a disk for the same bytes.
void FileBackend::adviseMap() const noexcept {
    if (!map_) return;
    (void)::madvise(const_cast<std::uint8_t*>(map_), std::size_t(mapLen_), sequential_ ? MADV_NORMAL : MADV_RANDOM);
}

void FileBackend::adjustReads(std::uint64_t pos, const ReadFollower::Decision& d) noexcept {
    const bool sequential = d.kind == ReadFollower::Kind::Stream;
    // A large window where the reads stream or jump by less (a fault maps
    // the pages in memory around it too) would fill: back to a small one.
    const bool shrink = mapLen_ > 2 * kMapStep && (sequential || follower_.lastJump() < kSparseJump);
    if (shrink) unmapFile();
    if (sequential != sequential_) {
        sequential_ = sequential;
        adviseMap();
    }
    readAhead_.onRead(pos, sequential_, *this);
    if (!d.fetch.empty() && !readAhead_.leads()) request(d.fetch.begin, d.fetch.end);
}

void FileBackend::expectReads(std::unique_ptr<KnownReads> reads) { readAhead_.start(std::move(reads)); }

std::size_t FileBackend::readForPlaces(std::uint64_t pos, void* dst, std::size_t n) { return readUpTo(fd_, pos, dst, n); }

void FileBackend::request(std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t from = begin / ReadFollower::kPage * ReadFollower::kPage;
    (void)::posix_fadvise(fd_, off_t(from), off_t(end - from), POSIX_FADV_WILLNEED);
}

// Through a map of its own that is never read, so it costs no memory: the
// residency of the pages of a file is asked of a map of them.
bool FileBackend::residentPages(std::uint64_t begin, std::uint64_t end, std::vector<unsigned char>& pages) {
    const std::uint64_t from = begin / ReadFollower::kPage * ReadFollower::kPage;
    if (!probe_ || from < probeBase_ || end > probeBase_ + probeLen_) {
        if (probe_) ::munmap(probe_, std::size_t(probeLen_));
        probe_ = nullptr;
        const auto size = this->size();
        if (!size || from >= *size) return false;
        probeBase_ = from;
        probeLen_ = std::min<std::uint64_t>(kProbeLen, *size - from);
        void* m = ::mmap(nullptr, std::size_t(probeLen_), PROT_READ, MAP_SHARED, fd_, off_t(from));
        if (m == MAP_FAILED) return false;
        probe_ = m;
        if (end > probeBase_ + probeLen_) return false;
    }
    pages.resize(std::size_t((end - from + ReadFollower::kPage - 1) / ReadFollower::kPage));
    return ::mincore(static_cast<std::uint8_t*>(probe_) + (from - probeBase_), std::size_t(end - from), pages.data()) == 0;
}

std::size_t FileBackend::readAt(std::uint64_t pos, void* dst, std::size_t n) {
    follow(pos, n);
    // Large reads (the resynchronisation's blocks, the index copy) cost about
    // their copy either way: pread maps nothing for them.
    if (!mapDisabled_ && n < kMapReadLimit) {
        if (!mapped(pos, n)) mapAround(pos);
        if (mapped(pos, n)) {
            if (copyFromMap(pos, dst, n)) return n;
            unmapFile();  // the file shrank under the map
            mapDisabled_ = true;
        }
    }
    return readUpTo(fd_, pos, dst, n);  // short at the end of the file, or on an error that reads as one
}

bool FileBackend::writeAt(std::uint64_t pos, const void* src, std::size_t n) { return writeFull(fd_, pos, src, n); }

std::optional<std::uint64_t> FileBackend::size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return std::uint64_t(st.st_size);
}

bool FileBackend::reserve(std::uint64_t end) {
    const auto current = size();
    if (!current) return false;
    if (end <= *current) return true;
    // A file-size limit would only show in a later write.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur) {
        return false;
    }
    // Allocate the blocks behind the end without moving it, so that a full
    // disk shows here, and a run that is killed before its first write leaves
    // the file as it was: zeros behind the end would make a cut last chunk
    // look whole to the next run.
    if (allocateFile(fd_, *current, end - *current, FileAllocation::KeepSize)) return true;
    if (errno != EOPNOTSUPP) {
        (void)truncateFile(fd_, *current);  // gives back what was allocated
        return false;
    }
    // Where the file system cannot, the file is extended (with zeros written
    // if it must be). On failure it goes back to its former length: nothing
    // of it changed.
    if (allocateFile(fd_, *current, end - *current, FileAllocation::Extend)) return true;
    (void)truncateFile(fd_, *current);
    return false;
}

bool FileBackend::sync() { return syncFile(fd_); }

}  // namespace quorvel::storage
