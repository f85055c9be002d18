#pragma once
// What a Stream needs from the storage under it: positioned reads and writes.
// A file, a memory buffer and the tests' fault-injecting fake implement it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "storage/KnownReads.h"

namespace quorvel::storage {

class StreamBackend {
public:
    virtual ~StreamBackend() = default;

    // Reads up to n bytes at pos; returns how many were delivered (fewer at the end).
    [[nodiscard]] virtual std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) = 0;
    // Writes all n bytes at pos, extending the storage when pos + n lies behind its end.
    [[nodiscard]] virtual bool writeAt(std::uint64_t pos, const void* src, std::size_t n) = 0;
    [[nodiscard]] virtual std::optional<std::uint64_t> size() = 0;
    // Allocates the space up to `end`, so that later writes below `end` cannot
    // fail for lack of space or a size limit. The size may stay as it was (a
    // file keeps its length where the file system can allocate behind it). On
    // failure the storage is left as it was.
    [[nodiscard]] virtual bool reserve(std::uint64_t end) = 0;
    // Makes written data durable.
    [[nodiscard]] virtual bool sync() = 0;
    // True when a small read costs no system call (a mapped file): the stream
    // then reads through to the storage instead of filling its read window.
    [[nodiscard]] virtual bool readsAreCheap() { return false; }
    // Where the reads will go next, known ahead: storage whose reads wait on
    // a device requests those places before the reads get there.
    virtual void expectReads(std::unique_ptr<KnownReads> /*reads*/) {}
};

}  // namespace quorvel::storage
