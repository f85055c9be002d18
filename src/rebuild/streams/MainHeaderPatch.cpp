/*
 * Rewrites the main header block in place by reading it whole and changing two fields, so that the
 * others keep their values.
 */
#include "rebuild/streams/MainHeaderPatch.h"

#include "avi/AviLayout.h"

namespace quorvel::rebuild {

using namespace quorvel::avi;
using namespace quorvel::storage;

bool patchMainHeader(Stream& aviFile, std::uint32_t totalFrames, bool hasIndex) {
    MainAVIHeader main;
    aviFile.seek(kMainHeaderOffset);
    aviFile.read(main.bytes.data(), main.bytes.size());
    main.setDwTotalFrames(totalFrames);
    // Without hasIndex, a flag already set stays set.
    if (hasIndex) main.setDwFlags(main.dwFlags() | MainAVIHeader::AVIF_HASINDEX);
    aviFile.seek(kMainHeaderOffset);
    return aviFile.write(main.bytes.data(), main.bytes.size());
}

}  // namespace quorvel::rebuild
