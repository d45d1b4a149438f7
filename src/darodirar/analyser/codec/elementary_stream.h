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

// One frame as the container read it: a Matroska block, an MP4 sample, a PES payload.
struct esFrame {
  std::span<const uint8_t> data{};
  std::optional<int64_t> ptsNs{};
  std::optional<int64_t> dtsNs{};
  // A laced block of several frames: the size of one frame (0 when not laced).
  int64_t frameSize = 0;
  bool laced = false;
};

}  // namespace pomex::darodirar::analyser
