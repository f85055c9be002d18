#pragma once
// A small recording of MJPG video and 8 kHz audio: the stream headers and the
// movi chunks of `frames` video frames (every fifth a keyframe by its first
// byte), each followed by an audio chunk, with sizes that vary.

#include "support/AviBuilder.h"

namespace quorvel::test {

inline const StreamHeaderFields kRecordingVideo{"vids", "MJPG", 1, 25, 0, 0};
inline const StreamHeaderFields kRecordingAudio{"auds", "\x01", 1, 8000, 0, 1};

[[nodiscard]] Bytes recordingChunks(int frames);

}  // namespace quorvel::test
