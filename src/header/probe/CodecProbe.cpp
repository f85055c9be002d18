#include "header/probe/CodecProbe.h"

namespace quorvel::header {

VideoProbe probeVideo(std::span<const std::uint8_t>) { return {}; }

std::uint64_t rawFrameBytes(std::uint32_t, std::uint32_t, std::uint32_t) noexcept { return 0; }

bool isRawFrame(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) noexcept {
    return false;
}

std::optional<std::uint64_t> probeVopTicks(std::span<const std::uint8_t>, const VideoProbe&) {
    return std::nullopt;
}

AudioProbe probeAudio(std::span<const std::uint8_t>) { return {}; }

}  // namespace quorvel::header
