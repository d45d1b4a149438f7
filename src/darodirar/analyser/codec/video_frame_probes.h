// The video frame probes: the probe that reads one frame of an AVC, HEVC, MPEG video, MPEG-4
// Visual or VP9 stream into its record, and its frame parsers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "darodirar/analyser/codec/frame_probes.h"

namespace pomex::darodirar::analyser {

// Length-prefixed NAL units as start-code units, each cut to its first 256 bytes.
std::vector<uint8_t> h264LengthPrefixedToAnnexB(std::span<const uint8_t> data, int64_t length_size);

struct vp9FrameResult {
  vp9FrameInfo info;
  bool ok = false;
};
// The uncompressed header of a VP9 key frame.
vp9FrameResult parseVP9FrameHeader(std::span<const uint8_t> data);

// Whether the probe still takes frames (its codec's facts are incomplete, the shared byte
// budget is not spent).
bool videoProbeNeedsSample(const videoFrameProbe* probe);
// Reads one frame into the probe while it needs samples.
void probeVideoFrame(videoFrameProbe& probe, std::span<const uint8_t> data);
// The stream has no more frames: a probe that gathers them reads what it holds.
void finishVideoFrames(videoFrameProbe& probe);

}  // namespace pomex::darodirar::analyser
