/*
 * Carries out the planned writes in list order and stops at the first that fails.
 */
#include "rebuild/sync/SyncFills.h"

namespace quorvel::rebuild {

bool writeSyncFills(RebuildState& s) {
    for (const SyncWrite& w : s.sync.writes) {
        s.aviFile->seek(w.pos);
        if (!s.aviFile->write(w.bytes.data(), w.bytes.size())) return false;
    }
    return true;
}

}  // namespace quorvel::rebuild
