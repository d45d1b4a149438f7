// The frame parsers of the Matroska video sample probes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "darodirar/analyser/container/matroska/probe_results.h"

namespace pomex::darodirar::analyser {

// Length-prefixed NAL units as start-code units, each cut to its first 256 bytes.
std::vector<uint8_t> h264LengthPrefixedToAnnexB(std::span<const uint8_t> data, int64_t length_size);

struct vp9FrameResult {
  vp9FrameInfo info;
  bool ok = false;
};
// The uncompressed header of a VP9 key frame.
vp9FrameResult parseVP9FrameHeader(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
