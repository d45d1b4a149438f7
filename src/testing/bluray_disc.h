// A small Blu-ray folder made with ffmpeg and the byte-level navigation writers: one 24-second
// clip (AVC, AC-3 5.1 English, AC-3 stereo French), the feature playlist 00000 over all of it
// and the 4-second playlist 00001 over its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pomex::testing {

// Writes root/BDMV/...; root is made when missing.
void WriteTestBlurayFolder(const std::filesystem::path& root);

// A disc whose bytes repeat from run to run on one ffmpeg: x264 on one thread and the native
// audio encoders with bit-exact flags, a fixed mux rate, and PGS-like subtitle streams that the
// kit's packetiser splices into the mux's null packets. Reports of it can be compared byte for byte.
struct TestClipSpec {
  std::string Name = "00001";  // 5 digits
  int Seconds = 24;
  std::string Size = "320x180";  // the picture ffmpeg encodes; the clip information says 1080p either way
  // Bits per second of the mux: above the clip's own rate, or its clock references run slow.
  int64_t MuxRate = 3000000;
  struct Audio {
    std::string Codec;  // "ac3-5.1" (448 kbps), "ac3-2.0" (192 kbps) or "pcm-2.0" (LPCM, 16-bit)
    std::string Language = "eng";
  };
  std::vector<Audio> Audio = {{"ac3-5.1", "eng"}};  // PIDs from 0x1100
  std::vector<std::string> Subtitles;               // languages; PIDs from 0x1200
  int KeyframeEvery = 0;  // frames from one keyframe to the next (a disc has about 24); 0: x264's own
  // Seconds added to every timestamp of the clip, whose clock then starts at kFFmpegStartSeconds plus
  // this (a pressed disc's clips often start near 600 s).
  double TimestampOffset = 0;
};

struct TestPlaylistSpec {
  std::string Name = "00000";
  struct Item {
    std::string Clip = "00001";
    double From = 0, To = 0;  // seconds of the clip's own time, which ffmpeg starts at 1.4
  };
  std::vector<Item> Items;
  double ChapterEvery = 10;  // seconds, from the start of each item
};

struct TestDiscSpec {
  std::string Title;  // META/DL/bdmt_eng.xml when not empty
  std::vector<TestClipSpec> Clips;
  std::vector<TestPlaylistSpec> Playlists;
};

inline constexpr double kFFmpegStartSeconds = 1.4;

// Writes root/BDMV/... (and the title file); root is made when missing.
void WriteTestBlurayDisc(const std::filesystem::path& root, const TestDiscSpec& spec);

}  // namespace pomex::testing
