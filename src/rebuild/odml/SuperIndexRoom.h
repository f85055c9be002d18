#pragma once
// Before the OpenDML commit: a file of several segments whose stream lists
// have no room for a super index (a writer killed before it wrote them)
// gets its header laid out anew in the same space, with a reservation per
// stream, so that the commit can give every stream its super index. Readers
// that go by the index would otherwise see the first segment only.

#include "avi/OdmlHeaders.h"
#include "storage/Stream.h"
#include "rebuild/state/OdmlScanState.h"

namespace quorvel::rebuild {

enum class SuperIndexRoomResult {
    NotNeeded,    // one segment, or every stream has its space
    Laid,         // the header was laid out anew; `headers` are read again
    NoRoom,       // the header cannot be read or does not fit; nothing written
    WriteFailed,
};

[[nodiscard]] SuperIndexRoomResult makeSuperIndexRoom(storage::Stream& file, const OdmlScan& scan,
                                                      avi::OdmlHeaders& headers);

}  // namespace quorvel::rebuild
