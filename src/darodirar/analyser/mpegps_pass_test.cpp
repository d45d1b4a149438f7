// The program-stream pass over ffmpeg-made files: which entry reads the file, the General facts
// and the video's estimated size.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

std::string passSeed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

bool passWrite(const std::string& path, const std::string& seconds, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-v",    "error",    "-y",
                                   "-f",     "lavfi", "-i",       "testsrc=size=352x288:rate=25",
                                   "-f",     "lavfi", "-i",       "sine=frequency=440:sample_rate=48000",
                                   "-t",     seconds, "-pix_fmt", "yuv420p",
                                   "-ac",    "2"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  auto r = testing::RunTool(argv);
  return r && r->exit_code == 0;
}

TEST(MPEGPSPass, GeneralFactsAndVideoSize) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  testing::TempDir dir;
  const std::string vob = dir.Join("movie.vob").string();
  ASSERT_TRUE(passWrite(vob, "2", {"-f", "vob", "-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "192k"}));
  auto r = AnalyzeFile(Context::Background(), vob);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(vob));
  const std::optional<double> ms = parseFloatValue(passSeed(r->General, "Duration"));
  ASSERT_TRUE(ms.has_value());
  EXPECT_EQ(passSeed(r->General, "OverallBitRate"), std::to_string(std::llround(double(size) * 8 / (*ms / 1000))));
  ASSERT_EQ(r->Streams.size(), 2u);
  const Stream& video = r->Streams[0];
  ASSERT_EQ(video.Kind, "Video");
  // An MPEG-2 video without a maximum rate keeps its own bit rate; its size comes from the rest.
  EXPECT_FALSE(passSeed(video, "StreamSize").empty());
  EXPECT_FALSE(passSeed(r->General, "StreamSize").empty());
  EXPECT_FALSE(video.canonicalPolicy.SkipStreamOrder);
}

TEST(MPEGPSPass, ShortStreamsSkipTheirOrderAndTheVideoRate) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  testing::TempDir dir;
  const std::string mpg = dir.Join("short.mpg").string();
  ASSERT_TRUE(passWrite(mpg, "0.5", {"-f", "mpeg", "-c:v", "mpeg1video", "-c:a", "mp2"}));
  auto r = AnalyzeFile(Context::Background(), mpg);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_FALSE(r->Streams.empty());
  for (const Stream& s : r->Streams) EXPECT_TRUE(s.canonicalPolicy.SkipStreamOrder) << s.Kind;
  const Stream& video = r->Streams[0];
  ASSERT_EQ(video.Kind, "Video");
  EXPECT_FALSE(canonicalSeedValue(video, "BitRate").has_value());
  EXPECT_FALSE(canonicalSeedValue(video, "StreamSize").has_value());
  for (const Field& f : video.Fields) EXPECT_NE(f.Name, "Stream size");
  EXPECT_FALSE(canonicalSeedValue(r->General, "StreamSize").has_value());
}

}  // namespace
}  // namespace pomex::darodirar::analyser
