#include "rebuild/run/ScanStart.h"

#include <cstring>

#include "avi/ByteOrder.h"
#include "rebuild/classic/MoviSearch.h"

namespace quorvel::rebuild {

ScanStart startScan(RebuildState& state) {
    if (!findMoviList(state)) return ScanStart::NoMoviList;

    std::uint8_t header[8];
    std::memcpy(header, "idx1", 4);
    avi::storeLE32(header + 4, state.recordedMoviSize);
    state.tempFile->seek(0);
    if (!state.tempFile->write(header, sizeof header)) state.tempWriteFailed = true;

    state.scanOffset = 4;
    state.entryCount = 0;
    state.videoFrameCount = 0;
    return state.tempWriteFailed ? ScanStart::TempWriteFailed : ScanStart::Ready;
}

}  // namespace quorvel::rebuild
