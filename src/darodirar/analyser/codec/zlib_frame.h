// Frames a container stored zlib-compressed (Matroska ContentCompression algorithm 0), inflated
// for the probes. The probes read only the front of a frame, so the output is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pomex::darodirar::analyser {

// The first max_out bytes (at most) that the zlib stream in data inflates to. A truncated input
// gives what it decoded so far; damaged data gives what came before the damage.
std::vector<uint8_t> inflateFramePrefix(std::span<const uint8_t> data, int64_t max_out);

// The whole of the zlib stream in data, checksum checked; none when it is damaged, cut short or
// inflates to more than max_out bytes.
std::optional<std::vector<uint8_t>> inflateWhole(std::span<const uint8_t> data, int64_t max_out);

}  // namespace pomex::darodirar::analyser
