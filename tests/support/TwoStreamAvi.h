#pragma once
// The classic file most rebuild tests start from: a video stream and an 8 kHz
// audio stream of 1-byte samples, the chunks behind "movi", a tail behind the
// movi list.

#include "support/AviBuilder.h"

namespace quorvel::test {

[[nodiscard]] inline AviParts videoAndAudioParts(const Bytes& movi = {}, const Bytes& tail = {}) {
    AviParts p;
    StreamHeaderFields audio;
    audio.fccType = "auds";
    audio.fccHandler = "";
    audio.dwRate = 8000;
    audio.dwSampleSize = 1;
    p.streams = {StreamHeaderFields{}, audio};
    p.moviChunks = movi;
    p.tail = tail;
    return p;
}

}  // namespace quorvel::test
