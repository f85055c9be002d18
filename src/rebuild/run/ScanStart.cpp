#include "rebuild/run/ScanStart.h"

#include <cstring>

#include "avi/AviLayout.h"
#include "avi/ByteOrder.h"
#include "rebuild/classic/MoviSearch.h"
#include "rebuild/state/LogLines.h"
#include "rebuild/streams/StreamCatalog.h"

namespace quorvel::rebuild {

namespace {

// The form type "AVI " followed by the id "LIST" of the first chunk.
[[nodiscard]] bool hasAviListForm(storage::Stream& file) {
    char head[8] = {};
    file.seek(avi::kFormTypeOffset);
    file.read(head, sizeof head);
    // A file that ends within these 8 bytes is refused whatever was read.
    return !file.eof() && std::memcmp(head, "AVI LIST", 8) == 0;
}

// Finds the movi list, writes "idx1" and the recorded movi size at the start
// of the temporary index, and sets the scan to the movi list's first chunk;
// false when there is no movi list (nothing written then). A header that
// cannot be written sets tempWriteFailed, which shows after the first cycle.
[[nodiscard]] bool startScan(RebuildState& state) {
    if (!findMoviList(state)) return false;

    std::uint8_t header[8];
    std::memcpy(header, "idx1", 4);
    avi::storeLE32(header + 4, state.recordedMoviSize);
    state.tempFile->seek(0);
    if (!state.tempFile->write(header, sizeof header)) state.tempWriteFailed = true;

    state.scanOffset = 4;
    state.entryCount = 0;
    state.videoFrameCount = 0;
    return true;
}

}  // namespace

ScanSetUp setUpScan(RebuildState& state, storage::Stream& aviFile, storage::Stream& tempFile, WindowOperations& window,
                    std::vector<std::string>* streamTypes) {
    if (!hasAviListForm(aviFile)) return ScanSetUp::InvalidFormat;
    window.addLogLine(kLineBegin);

    state.aviFile = &aviFile;
    state.tempFile = &tempFile;
    state.scanBuffer.resize(kScanBufferSize);
    // Each stream's keyframe rule comes from its header, read before the scan.
    state.streams = readStreamCatalog(aviFile);
    if (streamTypes) *streamTypes = readStreamTypes(aviFile);
    return startScan(state) ? ScanSetUp::Ready : ScanSetUp::NoMoviList;
}

}  // namespace quorvel::rebuild
