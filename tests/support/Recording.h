#pragma once
// A small recording of MJPG video and 8 kHz audio: `frames` video chunks
// (every fifth a keyframe by its first byte), each followed by an audio
// chunk, with sizes that vary; no index behind the movi list.

#include "support/AviBuilder.h"

namespace quorvel::test {

[[nodiscard]] AviParts recordingParts(int frames);

}  // namespace quorvel::test
