// The program-stream pass over ffmpeg-made files: which entry reads the file, the General facts
// and the video's estimated size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/display_format.h"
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

// A title VOB of 41 one-second programs joined end to end, each starting its clock again: 40
// restarts, each a second back, too little for a time stamp tracker to call a jump. Every one
// is followed, at the default speed (whose windows would hide most of them) and reading whole,
// and the durations count what ffprobe counts; the file's rate stays what a DVD carries.
TEST(MPEGPSPass, AVOBOfFortyClockRestarts) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  testing::TempDir dir;
  const std::string clip = dir.Join("clip.vob").string();
  testing::RunToolOk({"ffmpeg",
                      "-v",
                      "error",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=s=720x576:r=25:d=1,noise=alls=40:allf=t",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=f=440:r=48000:d=1",
                      "-target",
                      "pal-dvd",
                      "-g",
                      "25",
                      "-b:v",
                      "5400k",
                      "-c:a",
                      "ac3",
                      "-b:a",
                      "192k",
                      "-ac",
                      "2",
                      "-y",
                      clip});
  std::ifstream in(clip, std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr int kPrograms = 41;
  std::filesystem::create_directories(dir.Join("VIDEO_TS"));
  const std::string vob = dir.Join("VIDEO_TS/VTS_01_1.VOB").string();
  {
    std::ofstream out(vob, std::ios::binary);
    for (int i = 0; i < kPrograms; ++i) out << program;
  }
  const double size = double(std::filesystem::file_size(vob));
  ASSERT_GT(size, 2.0 * (8 << 20));  // read in windows at the default speed
  auto counted = [&](const char* stream) {
    ProcessResult out;
    testing::RunToolOk({"ffprobe", "-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                        "stream=nb_read_frames", "-of", "default=nw=1:nk=1", vob},
                       &out);
    return std::stoll(out.stdout_text);
  };
  const int64_t pictures = counted("v");
  const int64_t audioFrames = counted("a");
  ASSERT_EQ(pictures, 25 * kPrograms);
  for (const double speed : {0.0, 1.0}) {
    SCOPED_TRACE(speed);
    std::vector<AnalyzeOption> options;
    if (speed > 0) options.push_back(WithParseSpeed(speed));
    auto r = AnalyzeFile(Context::Background(), vob, options);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    const Stream* video = nullptr;
    const Stream* audio = nullptr;
    for (const Stream& s : r->Streams) {
      if (s.Kind == "Video" && video == nullptr) video = &s;
      if (s.Kind == "Audio" && audio == nullptr) audio = &s;
    }
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(passSeed(*video, "FrameCount"), std::to_string(pictures));
    EXPECT_NEAR(parseFloatValue(passSeed(*video, "Duration")).value_or(0), double(pictures) * 40, 1);
    // 1,536 samples at 48 kHz, within a frame.
    EXPECT_NEAR(parseFloatValue(passSeed(*audio, "Duration")).value_or(0), double(audioFrames) * 32, 33);
    const double ms = parseFloatValue(passSeed(r->General, "Duration")).value_or(0);
    // The longest stream: each program's audio runs a frame or so past its pictures.
    EXPECT_NEAR(ms, std::max(double(pictures) * 40, double(audioFrames) * 32), 33);
    // Both forms give the General's duration and the rate its bytes make over it.
    const std::string text = RenderWithOptions({*r}, "TEXT", "").value_or("");
    const nlohmann::json json = nlohmann::json::parse(RenderWithOptions({*r}, "JSON", "").value_or("{}"));
    const nlohmann::json& general = json["media"]["track"][0];
    ASSERT_TRUE(general.contains("OverallBitRate")) << general.dump();
    const double rate = std::stod(general["OverallBitRate"].get<std::string>());
    EXPECT_NEAR(rate, size * 8 / (ms / 1000), rate / 1000);
    EXPECT_LE(rate, 10'080'000);
    EXPECT_NEAR(std::stod(general["Duration"].get<std::string>()) * 1000, ms, 1);
    EXPECT_NE(text.find("Duration                                 : " + formatDuration(ms / 1000)), std::string::npos)
        << text;
  }
  // The same bytes outside a DVD folder are read by the rules of a plain program stream; what
  // they give stays within what a DVD multiplex carries, or is left out.
  const std::string plain = dir.Join("joined.vob").string();
  std::filesystem::copy_file(vob, plain);
  auto r = AnalyzeFile(Context::Background(), plain);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  const nlohmann::json json = nlohmann::json::parse(RenderWithOptions({*r}, "JSON", "").value_or("{}"));
  for (const nlohmann::json& track : json["media"]["track"]) {
    SCOPED_TRACE(track.dump());
    const std::string kind = track.value("@type", "");
    const double bytes = kind == "General" ? size : std::stod(track.value("StreamSize", std::string("0")));
    for (const char* key : {"BitRate", "OverallBitRate"}) {
      if (track.contains(key)) {
        EXPECT_LE(std::stod(track[key].get<std::string>()), 10'080'000 * 1.1) << key;
      }
    }
    if (track.contains("Duration")) {
      EXPECT_GE(std::stod(track["Duration"].get<std::string>()) * 1.1 + 0.5, bytes * 8 / 10'080'000);
    }
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
