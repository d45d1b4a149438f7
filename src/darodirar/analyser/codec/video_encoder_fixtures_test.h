// Test-only: tiny H.264 and HEVC elementary streams and MP4 files made by ffmpeg's libx264 and
// libx265 once per test program, with ffprobe's view of each, and the box finder the
// configuration-record tests use.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testing/video_bits.h"

namespace pomex::darodirar::analyser::videotest {

using testing::videotest::Bytes;

struct EncoderFixture {
  std::string name;
  std::string codec;  // "h264" or "hevc"
  Bytes annexb;       // the -f h264 / -f hevc stream
  Bytes mp4;          // the same encode in MP4 (length-prefixed samples, avcC / hvcC)
  std::map<std::string, std::string> probe;       // ffprobe -show_streams of the elementary stream
  std::map<std::string, std::string> frameProbe;  // ffprobe -show_frames of its first frame
};

// The fixtures, made on first use; an empty list after a failed tool run (the test has failed).
const std::vector<EncoderFixture>& EncoderFixtures();

// The payload of the first box of that type anywhere in data.
std::optional<std::span<const uint8_t>> FindBox(std::span<const uint8_t> data, std::string_view type);

}  // namespace pomex::darodirar::analyser::videotest
