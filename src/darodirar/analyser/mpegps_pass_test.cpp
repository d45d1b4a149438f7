// The program-stream pass over ffmpeg-made files: which entry reads the file, the General facts
// and the video's estimated size.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/ffmpeg_sources.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

std::string passSeed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

bool passWrite(const std::string& path, const std::string& seconds, const std::vector<std::string>& args) {
  auto r = testing::RunTool(testing::FFmpegTestSourceArgv("352x288", seconds, args, path));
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

// The quick AC-3 read stops decoding frames early; the frames are still counted to the end, so
// that the audio (and the video measured against it) last the whole stream, as ffprobe counts it.
TEST(MPEGPSPass, AC3FramesAreCountedToTheEnd) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  testing::TempDir dir;
  for (const char* muxer : {"vob", "mpeg"}) {
    SCOPED_TRACE(muxer);
    const std::string path = dir.Join(std::string("six.") + muxer).string();
    ASSERT_TRUE(passWrite(path, "6", {"-f", muxer, "-c:v", "mpeg2video", "-c:a", "ac3"}));
    auto probe = testing::RunTool({"ffprobe", "-v", "error", "-count_packets", "-show_streams", "-of", "json", path});
    ASSERT_TRUE(probe && probe->exit_code == 0);
    const nlohmann::json streams = nlohmann::json::parse(probe->stdout_text)["streams"];
    auto r = AnalyzeFile(Context::Background(), path);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    for (const nlohmann::json& ps : streams) {
      const std::string type = ps.value("codec_type", "");
      const Stream* s = nullptr;
      for (const Stream& c : r->Streams)
        if ((type == "video" && c.Kind == "Video") || (type == "audio" && c.Kind == "Audio")) s = &c;
      ASSERT_NE(s, nullptr) << type;
      const int64_t frames = std::stoll(ps.value("nb_read_packets", std::string("0")));
      const double ms = parseFloatValue(passSeed(*s, "Duration")).value_or(0);
      if (type == "audio") {
        EXPECT_EQ(passSeed(*s, "FrameCount"), std::to_string(frames));
        EXPECT_NEAR(ms, double(frames) * 32, 1);  // 1,536 samples at 48 kHz
      } else {
        // ffprobe's own video duration comes from sparse time stamps; its packet count is exact.
        EXPECT_NEAR(ms, double(frames) * 40, 40);  // 25 fps, within a frame
      }
    }
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
