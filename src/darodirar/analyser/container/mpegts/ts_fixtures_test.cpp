// Transport-stream and BDAV reports of ffmpeg-made files against ffprobe's view of the same files:
// format, profile, picture size, frame rate, scan type, channels, sampling rate, PMT languages and
// durations within a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/bluray_writers.h"
#include "testing/ffmpeg_sources.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

namespace tk = pomex::testing;

struct tsFixture {
  const char* file;
  std::vector<std::string> args;  // codec arguments
  bool m2ts = false;
};

// 1 s of 25 fps video and a 48 kHz tone with a language in the PMT.
const std::vector<tsFixture>& tsFixtures() {
  static const std::vector<tsFixture> kFixtures = {
      {"h264_ac3.ts", {"-c:v", "libx264", "-c:a", "ac3"}},
      {"h264_aac.ts", {"-c:v", "libx264", "-c:a", "aac"}},
      {"h264_latm.ts", {"-c:v", "libx264", "-c:a", "aac", "-mpegts_flags", "latm"}},
      {"hevc_eac3.ts", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-c:a", "eac3"}},
      {"mpeg2_mp2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}},
      {"mpeg2i_ac3.ts", {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-c:a", "ac3"}},
      {"h264_ac3.m2ts", {"-c:v", "libx264", "-c:a", "ac3"}, true},
      {"h264_dts.m2ts", {"-c:v", "libx264", "-c:a", "dca", "-strict", "-2"}, true},
      {"h264_truehd.m2ts", {"-c:v", "libx264", "-c:a", "truehd", "-strict", "-2"}, true},
      {"h264_pcm.m2ts", {"-c:v", "libx264", "-c:a", "pcm_bluray"}, true},
      {"mpeg2_eac3.m2ts", {"-c:v", "mpeg2video", "-c:a", "eac3"}, true},
  };
  return kFixtures;
}

// ffprobe's codec names and the report's "Format" texts of the same streams.
std::string expectedFormat(const std::string& codec, bool m2ts) {
  const std::map<std::string, std::string> kFormats = {{"h264", "AVC"},
                                                       {"hevc", "HEVC"},
                                                       {"mpeg2video", "MPEG Video"},
                                                       {"ac3", "AC-3"},
                                                       {"eac3", "E-AC-3"},
                                                       {"aac", "AAC"},
                                                       {"aac_latm", "AAC"},
                                                       {"mp2", "MPEG Audio"},
                                                       {"dts", "DTS"},
                                                       {"pcm_bluray", "PCM"},
                                                       {"dvb_subtitle", "DVB Subtitle"},
                                                       {"truehd", m2ts ? "MLP FBA" : "TrueHD"}};
  auto it = kFormats.find(codec);
  return it == kFormats.end() ? "?" + codec : it->second;
}

class TSFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    for (const tsFixture& f : tsFixtures()) {
      std::vector<std::string> args = {"-metadata:s:a:0", "language=ger"};
      args.insert(args.end(), f.args.begin(), f.args.end());
      args.insert(args.end(), {"-f", "mpegts"});
      if (f.m2ts) args.insert(args.end(), {"-mpegts_m2ts_mode", "1"});
      auto r = testing::RunTool(testing::FFmpegTestSourceArgv("176x144", "1", args, Path(f.file)));
      ok_ = ok_ && r && r->exit_code == 0;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const char* name) { return dir_->Join(name).string(); }

  static nlohmann::json Probe(const std::string& path) {
    auto r = testing::RunTool({"ffprobe", "-v", "error", "-show_streams", "-show_programs", "-of", "json", path});
    if (!r || r->exit_code != 0) return {};
    return nlohmann::json::parse(r->stdout_text, nullptr, false);
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline bool ok_ = true;
};

std::string seed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

const Stream* nthOfKind(const Report& r, std::string_view kind, int n) {
  for (const Stream& s : r.Streams) {
    if (s.Kind == kind && n-- == 0) return &s;
  }
  return nullptr;
}

TEST_F(TSFixtures, ReportsAgreeWithFFprobe) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  ASSERT_TRUE(ok_) << "ffmpeg could not write the fixtures";
  for (const tsFixture& f : tsFixtures()) {
    SCOPED_TRACE(f.file);
    const nlohmann::json probe = Probe(Path(f.file));
    ASSERT_TRUE(probe.contains("streams"));
    auto report = AnalyzeFile(Context::Background(), Path(f.file));
    ASSERT_TRUE(report.has_value()) << report.error().Message();
    EXPECT_EQ(seed(report->General, "Format"), f.m2ts ? "BDAV" : "MPEG-TS");
    std::map<std::string, int> seen;
    for (const nlohmann::json& ps : probe["streams"]) {
      const std::string type = ps.value("codec_type", "");
      const std::string codec = ps.value("codec_name", "");
      // ffprobe lists the AC-3 core of a TrueHD PID as a stream of its own.
      if (codec == "ac3" && ps.value("channels", 0) == 0) continue;
      const std::string kind = type == "video" ? "Video" : type == "audio" ? "Audio" : "Text";
      const Stream* s = nthOfKind(*report, kind, seen[kind]++);
      ASSERT_NE(s, nullptr) << codec;
      SCOPED_TRACE(codec);
      EXPECT_EQ(seed(*s, "ID"), std::to_string(std::stoi(ps.value("id", std::string("0x0")), nullptr, 16)));
      EXPECT_EQ(seed(*s, "Format"), expectedFormat(codec, f.m2ts));
      double frame = 0;
      if (type == "video") {
        EXPECT_EQ(seed(*s, "Width"), std::to_string(ps.value("width", 0)));
        EXPECT_EQ(seed(*s, "Height"), std::to_string(ps.value("height", 0)));
        const std::string rate = ps.value("r_frame_rate", "0/1");
        const double den = std::stod(rate.substr(rate.find('/') + 1));
        ASSERT_GT(den, 0);
        const double fps = std::stod(rate) / den;
        EXPECT_NEAR(parseFloatValue(seed(*s, "FrameRate")).value_or(0), fps, 0.001);
        frame = 1 / fps;
        const std::string order = ps.value("field_order", "");
        if (order == "progressive") {
          EXPECT_EQ(seed(*s, "ScanType"), "Progressive");
        }
        if (order == "tt" || order == "tb") {
          EXPECT_EQ(seed(*s, "ScanType"), "Interlaced");
        }
        const std::string profile = ps.value("profile", "");
        if (codec == "h264" || codec == "hevc") {
          EXPECT_EQ(seed(*s, "Format_Profile"), profile);
        }
        if (codec == "mpeg2video") {
          EXPECT_EQ(seed(*s, "Format_Profile"), profile);
        }
      } else if (type == "audio") {
        EXPECT_EQ(seed(*s, "Channels"), std::to_string(ps.value("channels", 0)));
        EXPECT_EQ(seed(*s, "SamplingRate"), ps.value("sample_rate", std::string()));
        EXPECT_EQ(seed(*s, "Language"), "de");
        if (codec == "aac" || codec == "aac_latm") {
          EXPECT_EQ(seed(*s, "Format_AdditionalFeatures"), "LC");
        }
        const double spf = parseFloatValue(seed(*s, "SamplesPerFrame")).value_or(1536);
        frame = spf / 48000;
      }
      if (ps.contains("duration") && type != "subtitle") {
        const double want = std::stod(ps.value("duration", std::string("0")));
        const double got = parseFloatValue(seed(*s, "Duration")).value_or(0) / 1000;
        EXPECT_NEAR(got, want, frame + 0.0015);
      }
    }
  }
}

TEST_F(TSFixtures, BluRayFolderWithANumberedSet) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  ASSERT_TRUE(ok_);
  namespace fs = std::filesystem;
  const fs::path stream = dir_->Join("disc/BDMV/STREAM");
  fs::create_directories(stream);
  const tk::Bytes index = tk::BuildIndexBDMV({.TypeIndicator = "INDX0300", .Titles = {{}}});
  dir_->WriteFile("disc/BDMV/index.bdmv", std::string(index.begin(), index.end()));
  fs::copy_file(Path("h264_ac3.m2ts"), stream / "00001.m2ts", fs::copy_options::overwrite_existing);
  fs::copy_file(Path("h264_dts.m2ts"), stream / "00002.m2ts", fs::copy_options::overwrite_existing);
  const int64_t total =
      static_cast<int64_t>(fs::file_size(stream / "00001.m2ts") + fs::file_size(stream / "00002.m2ts"));

  auto single = AnalyzeFile(Context::Background(), (stream / "00001.m2ts").string());
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(seed(single->General, "ID"), "0");
  EXPECT_EQ(seed(single->General, "OverallBitRate_Maximum"), "109000000");  // the Ultra HD index
  ASSERT_NE(nthOfKind(*single, "Video", 0), nullptr);
  EXPECT_EQ(seed(*nthOfKind(*single, "Video", 0), "Format"), "AVC");

  auto set = AnalyzeFile(Context::Background(), (stream / "00001.m2ts").string(), {WithTestContinuousFileNames(true)});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(seed(set->General, "FileSize"), std::to_string(total));
  const Stream* audio = nthOfKind(*set, "Audio", 0);
  ASSERT_NE(audio, nullptr);
  // The audio duration is the last piece's, its size the bit rate over it.
  EXPECT_FALSE(seed(*audio, "StreamSize").empty());
  EXPECT_NEAR(parseFloatValue(seed(*audio, "Duration")).value_or(0), 1000, 150);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
