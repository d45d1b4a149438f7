// Whole small Matroska files for the analyser's tests: the EBML header, one Segment with Info,
// Tracks, the tracks' Tags and Clusters of SimpleBlocks (or BlockGroups with a BlockDuration). Info's Duration is
// written as raw float bytes, so a test can give it any bit pattern a damaged file carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/byte_writer.h"

namespace pomex::testing {

struct MatroskaTestTrack {
  uint64_t number = 1;
  uint64_t type = 1;  // 1 video, 2 audio
  std::string codec_id;
  Bytes codec_private;
  uint64_t default_duration_ns = 0;  // 0: none written
  uint64_t width = 0;                // video
  uint64_t height = 0;
  double sampling_rate = 0;  // audio
  uint64_t channels = 0;
  // Tag names and values written as a Tag that targets this track, in this order.
  std::vector<std::pair<std::string, std::string>> tags;
};

struct MatroskaTestBlock {
  uint64_t track = 1;
  int16_t timestamp = 0;  // relative to the Cluster's
  Bytes frame;
  // Set: a BlockGroup carrying this BlockDuration, in place of a SimpleBlock.
  std::optional<uint64_t> duration = std::nullopt;
};

struct MatroskaTestCluster {
  uint64_t timestamp = 0;
  std::vector<MatroskaTestBlock> blocks;
};

struct MatroskaTestFile {
  uint64_t timestamp_scale = 1000000;
  std::optional<Bytes> duration;  // Info's Duration payload; none written when empty
  std::string muxing_app = "test kit";
  std::vector<MatroskaTestTrack> tracks;
  std::vector<MatroskaTestCluster> clusters;
};

MatroskaTestTrack MatroskaVideoTrack(uint64_t number, std::string codec_id, uint64_t width, uint64_t height,
                                     uint64_t default_duration_ns);
MatroskaTestTrack MatroskaAudioTrack(uint64_t number, std::string codec_id, Bytes codec_private, double sampling_rate,
                                     uint64_t channels);
Bytes MatroskaTestFileBytes(const MatroskaTestFile& file);

// A Vorbis track's CodecPrivate, its three headers Xiph-laced: identification (48 kHz stereo,
// maximum 320 kb/s, nominal as given), comment (vendor and comments) and a stand-in setup.
Bytes MatroskaVorbisPrivate(std::string_view vendor, const std::vector<std::string>& comments, int32_t nominal);

}  // namespace pomex::testing
