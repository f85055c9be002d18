#pragma once
// Reads the header list of an AVI file into a header model: the source of a
// header taken from a healthy recording, and of one laid out anew in place.

#include <cstdint>
#include <span>
#include <string>

#include "storage/Stream.h"
#include "base/Status.h"
#include "header/HeaderModel.h"

namespace quorvel::header {

// The header model, or why there is none, for the user.
using ParsedHeader = Result<HeaderModel>;

// The data of a LIST "hdrl" behind its list type: avih, the strl lists in
// order (strh, strf, then every other chunk as an extra; JUNK, indx, vprp and
// strn are optional), an odml list's dmlh. Other chunks are passed over.
[[nodiscard]] ParsedHeader parseHeaderList(std::span<const std::uint8_t> hdrlData);

// The header list at the head of a RIFF 'AVI ' file (RIFF header, then LIST
// hdrl), read whole; a header list above maxBytes is refused.
[[nodiscard]] ParsedHeader readHeaderModel(storage::Stream& file, std::uint32_t maxBytes = 1u << 24);

}  // namespace quorvel::header
