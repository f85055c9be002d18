#pragma once
// The writer's standard indexes tell where the chunks they list lie before
// the scan gets there: the file's storage is told those places, so that it
// can request them ahead of the scan's reads. A hint only: what the scan
// reads and finds is the same with it or without it.

#include "avi/OdmlHeaders.h"
#include "storage/Stream.h"

namespace quorvel::rebuild {

// Reads the super indexes of the header list's `headers` and hands the
// standard indexes they name to the storage under `file`.
void expectWriterIndexReads(storage::Stream& file, const avi::OdmlHeaders& headers);

}  // namespace quorvel::rebuild
