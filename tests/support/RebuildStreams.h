#pragma once
// The two streams of a rebuild run over backends the test chooses, and the
// run's state pointing at them with its scan buffer. The temporary index is
// destroyed (and flushed) first, then the AVI file, as the operation closes them.

#include <memory>

#include "storage/Stream.h"
#include "storage/StreamBackend.h"
#include "rebuild/state/RebuildState.h"

namespace quorvel::test {

struct RebuildStreams {
    RebuildStreams(std::unique_ptr<storage::StreamBackend> aviBackend, std::unique_ptr<storage::StreamBackend> tempBackend)
        : aviFile(std::move(aviBackend)), tempFile(std::move(tempBackend)) {
        state.aviFile = &aviFile;
        state.tempFile = &tempFile;
        state.scanBuffer.resize(rebuild::kScanBufferSize);
    }

    storage::Stream aviFile;
    storage::Stream tempFile;
    rebuild::RebuildState state;
};

}  // namespace quorvel::test
