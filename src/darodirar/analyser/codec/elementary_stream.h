// The stream layer between the container readers and the codec probes. A container reader
// turns each track, PID or program-stream key into an elementaryStream record and hands its
// frames to one frameSink (frame_sink.h), which runs the probes chosen by the codec id; the
// probe writers (probe_writers.h) then turn the findings into report fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

// Time stamps are nanoseconds; containers convert from their own clocks (Matroska's timestamp
// scale, the 90 kHz PTS of transport and program streams, an MP4 track's time scale).
struct esTiming {
  int64_t delayNs = 0;          // presentation time of the first frame against the container's start
  int64_t frameDurationNs = 0;  // the declared duration of one frame; 0 when not declared
};

struct elementaryStream {
  uint64_t id = 0;  // track number, PID or stream key: unique within one container
  // The report's format name, which picks the probe: "AVC", "HEVC", "MPEG Video", "MPEG-4
  // Visual", "VP9", "AC-3", "E-AC-3", "DTS", "TrueHD", "MPEG Audio".
  std::string codec{};
  // The codec configuration bytes (Matroska CodecPrivate, MP4 sample description boxes); empty
  // when the stream carries its configuration in band (transport and program streams).
  std::vector<uint8_t> config{};
  // AVC and HEVC: the size of the NAL length prefixes, 0 for start-code streams.
  int64_t nalLengthSize = 0;
  // Bytes the container removed from the front of every frame (Matroska header stripping).
  std::vector<uint8_t> headerStrip{};
  esTiming timing{};
};

// One frame as the container read it: a Matroska block or one frame of its lacing, an MP4
// sample, a PES payload. data may hold only the frame's first bytes, as far as the probe reads.
struct esFrame {
  std::span<const uint8_t> data{};
  std::optional<int64_t> ptsNs{};
  std::optional<int64_t> dtsNs{};
  // The whole frame's size without the stripped header; 0: data is the whole frame; negative:
  // not known (a frame the container inflated from its compressed form).
  int64_t frameSize = 0;
  bool laced = false;  // one frame of a laced block
  int64_t index = 0;   // its place in the packet begun last (frameSink::beginPacket)
};

}  // namespace pomex::darodirar::analyser
