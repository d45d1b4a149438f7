// DVD title sets and menu VOBs through the program-stream pass: one report for the files of a set,
// and the head and edge reads of a menu VOB.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/mpegts_writer.h"
#include "testing/ps_writer.h"
#include "testing/sparse_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

namespace tk = pomex::testing;

std::string setSeed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or("<none>"); }

std::string setText(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields)
    if (f.Name == label) return f.Value;
  return "<none>";
}

std::string setBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int setCount(const Report& r, std::string_view kind) {
  return int(std::ranges::count_if(r.Streams, [kind](const Stream& s) { return s.Kind == kind; }));
}

Report setAnalyse(const std::string& path, double speed) {
  AnalyzeOptions o;
  o.ParseSpeed = speed;
  o.HasParseSpeed = true;
  auto r = AnalyzeFileWithOptions(Context::Background(), path, o);
  EXPECT_TRUE(r.has_value()) << path;
  return r.value_or(Report{});
}

// A DVD program stream cut into VTS_01_1.VOB to VTS_01_3.VOB at sector boundaries reports as the
// stream it was cut from: the set's size, the whole duration, its last file named.
TEST(MPEGPSSetPass, ThreeVOBsGiveOneReport) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  tk::TempDir dir;
  const std::string whole = dir.Join("whole.vob").string();
  ASSERT_NO_FATAL_FAILURE(
      tk::RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                     "sine=sample_rate=48000", "-t", "4", "-target", "pal-dvd", "-b:v", "1500k", whole}));
  const std::string bytes = setBytes(whole);
  const size_t sectors = bytes.size() / tk::kPsSectorSize;
  ASSERT_GE(sectors, 3u);
  std::vector<std::string> parts;
  for (size_t i = 0; i < 3; ++i) {
    const size_t from = sectors * i / 3 * tk::kPsSectorSize;
    const size_t to = i == 2 ? bytes.size() : sectors * (i + 1) / 3 * tk::kPsSectorSize;
    parts.push_back(
        dir.WriteFile("DVD/VIDEO_TS/VTS_01_" + std::to_string(i + 1) + ".VOB", bytes.substr(from, to - from)).string());
  }
  // The same stream as a title set of one file: read alone, with the same DVD rules.
  const std::string alone = dir.WriteFile("DVD/VIDEO_TS/VTS_02_1.VOB", bytes).string();

  for (double speed : {1.0, 0.5}) {
    SCOPED_TRACE(speed);
    const Report one = setAnalyse(alone, speed);
    const Report set = setAnalyse(parts[0], speed);
    EXPECT_EQ(setSeed(set.General, "FileSize"), std::to_string(bytes.size()));
    EXPECT_EQ(setText(set.General, "CompleteName_Last"), parts[2]);
    EXPECT_EQ(setText(set.General, "File size"), setText(one.General, "File size"));
    const std::optional<double> setMs = parseFloatValue(setSeed(set.General, "Duration"));
    const std::optional<double> oneMs = parseFloatValue(setSeed(one.General, "Duration"));
    ASSERT_TRUE(setMs && oneMs);
    EXPECT_NEAR(*oneMs, 4000, 100);
    // Read whole, the set is the stream; from its edges, within a frame of it.
    EXPECT_NEAR(*setMs, *oneMs, speed == 1.0 ? 0 : 40);
    ASSERT_EQ(set.Streams.size(), one.Streams.size());
    for (size_t i = 0; i < set.Streams.size(); ++i) {
      EXPECT_EQ(set.Streams[i].Kind, one.Streams[i].Kind);
      EXPECT_EQ(setSeed(set.Streams[i], "Format"), setSeed(one.Streams[i], "Format"));
    }
    // Any file of the set gives the set's report.
    const Report fromMiddle = setAnalyse(parts[1], speed);
    EXPECT_EQ(setSeed(fromMiddle.General, "Duration"), setSeed(set.General, "Duration"));
    EXPECT_EQ(setSeed(fromMiddle.General, "FileSize"), std::to_string(bytes.size()));
  }
}

// A menu VOB is read by its head (at most 4,200,000 bytes) and joined by the sub-picture and
// navigation streams its edges hold; other streams that start later stay unread. The same
// bytes as a plain file are read whole.
TEST(MPEGPSSetPass, MenuVOBReadsItsHeadAndEdges) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  tk::TempDir dir;
  const std::string head = dir.Join("head.vob").string();
  ASSERT_NO_FATAL_FAILURE(
      tk::RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                     "sine=sample_rate=48000", "-t", "1", "-target", "pal-dvd", "-b:v", "1000k", head}));
  const std::string mp2 = dir.Join("late.mp2").string();
  ASSERT_NO_FATAL_FAILURE(tk::RunToolOk(
      {ffmpeg, "-v", "error", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "0.2", "-c:a", "mp2", mp2}));
  const std::string headBytes = setBytes(head);
  const std::string late = setBytes(mp2);
  tk::PsWriter w;
  w.Stream(0xBD, tk::Bytes(200, 0x11), 900000, tk::DvdSubpicturePrivateHeader(0x20));
  w.Stream(0xC1, tk::Bytes(late.begin(), late.end()), 900000);
  const int64_t size = 6000000;
  const std::vector<std::pair<int64_t, tk::Bytes>> layout = {{0, tk::Bytes(headBytes.begin(), headBytes.end())},
                                                             {5500000, w.bytes()}};
  const std::string menu = tk::WriteSparseFile(dir, "DVD/VIDEO_TS/VIDEO_TS.VOB", size, layout);
  const std::string plain = tk::WriteSparseFile(dir, "plain.vob", size, layout);

  const Report m = setAnalyse(menu, 0.5);
  const Report p = setAnalyse(plain, 0.5);
  EXPECT_EQ(setCount(p, "Audio"), 2);
  EXPECT_EQ(setCount(m, "Audio"), 1);
  EXPECT_EQ(setCount(m, "Text"), 1);
  EXPECT_EQ(setCount(p, "Text"), 1);
  EXPECT_EQ(setCount(m, "Video"), 1);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
