// Codec fields of real files from ffmpeg and mkvmerge that depend on the track's own data: the
// MPEG audio layer and bit-rate mode, statistics tags against estimates, zlib-compressed frames,
// the HEVC and MPEG-4 Visual configuration records and the video bit rate past the scan budget.
// Each is checked against what ffprobe or mkvinfo say of the same file.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/strings.h"
#include "darodirar/analyser/container/matroska/cluster_plan.h"
#include "darodirar/analyser/entry.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using nlohmann::json;

class MatroskaCodecFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    Make();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string P(std::string_view name) { return dir_->Join(name).string(); }

  static void FF(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }

  static void Make() {
    const std::string small = "testsrc=size=128x96:rate=25";
    FF({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:a", "mp2", "-b:a", "192k",
        P("mp2.mka")});
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("mp2_stats.mka"), P("mp2.mka")});
    // Noise makes LAME's VBR mode change the bit rate from frame to frame; Matroska keeps no Xing frame.
    // Seeded, so that every run gets the same noise and the same frames.
    FF({"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:r=44100:a=0.3:seed=20261216", "-c:a", "libmp3lame", "-q:a", "2",
        P("mp3_vbr.mka")});
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("mp3_vbr_stats.mka"), P("mp3_vbr.mka")});
    FF({"-f", "lavfi", "-i", small, "-t", "0.4", "-c:v", "libx264", "-preset", "ultrafast", P("avc.mkv")});
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("avc_zlib.mkv"), "--compression", "0:zlib", P("avc.mkv")});
    // x265 with HDR10 metadata; mkvmerge keeps the first frame's encoder SEI in the configuration
    // record, and filter_units then removes every SEI unit from the frames.
    FF({"-f", "lavfi", "-i", small, "-t", "0.4", "-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
        "log-level=error:hdr10=1:master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(10000000,50):"
        "max-cll=1000,400",
        "-f", "hevc", P("hdr.hevc")});
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("hevc_sei.mkv"), P("hdr.hevc")});
    FF({"-i", P("hevc_sei.mkv"), "-c", "copy", "-bsf:v", "filter_units=remove_types=39", P("hevc_config_sei.mkv")});
    // MPEG-4 Part 2 as ffmpeg stores it (V_MPEG4/ISO/ASP, headers in CodecPrivate) and in VfW mode.
    FF({"-f", "lavfi", "-i", small, "-t", "0.4", "-c:v", "mpeg4", P("asp_native.mkv")});
    FF({"-f", "lavfi", "-i", small, "-t", "0.4", "-c:v", "mpeg4", "-vtag", "XVID", P("asp.avi")});
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("asp_vfw.mkv"), P("asp.avi")});
    // Past the full-scan size, with a bitrate target (40 Mb/s) that the qpmin floor keeps the stream from reaching.
    FF({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-vf", "noise=alls=100:allf=t", "-t", "10", "-c:v",
        "libx264", "-preset", "ultrafast", "-b:v", "40M", "-x264-params", "qpmin=32", P("avc_target.mkv")});
  }

  // The report's JSON tracks, General first.
  static json Tracks(const std::string& path) {
    auto report = AnalyzeFile(Context::Background(), path);
    EXPECT_TRUE(report.has_value()) << path;
    if (!report) return json::array();
    auto doc = RenderWithOptions({*report}, "JSON", "");
    EXPECT_TRUE(doc.has_value());
    return json::parse(doc.value_or("{}"))["media"]["track"];
  }

  static json TrackOf(const std::string& path, std::string_view type) {
    for (const json& t : Tracks(path)) {
      if (t.value("@type", "") == type) return t;
    }
    ADD_FAILURE() << "no " << type << " track in " << path;
    return json::object();
  }

  static std::string Text(const std::string& path) {
    auto report = AnalyzeFile(Context::Background(), path);
    EXPECT_TRUE(report.has_value()) << path;
    if (!report) return {};
    return RenderWithOptions({*report}, "TEXT", "").value_or("");
  }

  // The statistics tag of the first track, as mkvinfo prints it (verbose: the tags follow the clusters).
  static std::string MkvInfoTag(const std::string& path, std::string_view name) {
    ProcessResult r;
    testing::RunToolOk({"mkvinfo", "-v", path}, &r);
    const std::vector<std::string> lines = strings::Split(r.stdout_text, "\n");
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (!strings::Contains(lines[i], "Name: " + std::string(name))) continue;
      const size_t at = lines[i + 1].find("String: ");
      if (at != std::string::npos) return std::string(strings::TrimSpace(lines[i + 1].substr(at + 8)));
    }
    return "<none>";
  }

  // ffprobe's count of packets and their bytes in the first stream.
  struct packetTotals {
    int64_t count = 0;
    int64_t bytes = 0;
  };
  static packetTotals FFprobePackets(const std::string& path) {
    ProcessResult r;
    testing::RunToolOk(
        {"ffprobe", "-v", "error", "-select_streams", "0", "-show_entries", "packet=size", "-of", "json", path}, &r);
    packetTotals out;
    const json doc = json::parse(r.stdout_text);
    for (const json& p : doc["packets"]) {
      ++out.count;
      out.bytes += std::stoll(p.value("size", "0"));
    }
    return out;
  }

  static json FFprobeFormat(const std::string& path) {
    ProcessResult r;
    testing::RunToolOk({"ffprobe", "-v", "error", "-show_format", "-of", "json", path}, &r);
    return json::parse(r.stdout_text)["format"];
  }

  static testing::TempDir* dir_;
};

testing::TempDir* MatroskaCodecFixtures::dir_ = nullptr;

TEST_F(MatroskaCodecFixtures, MPEGAudioLayerComesFromTheFrames) {
  for (const char* name : {"mp2.mka", "mp2_stats.mka"}) {
    SCOPED_TRACE(name);
    const json a = TrackOf(P(name), "Audio");
    EXPECT_EQ(a.value("Format", ""), "MPEG Audio");
    EXPECT_EQ(a.value("Format_Profile", ""), "Layer 2");
    EXPECT_EQ(a.value("SamplesPerFrame", ""), "1152");
    EXPECT_TRUE(strings::Contains(Text(P(name)), "Format profile                           : Layer 2\n"));
  }
  EXPECT_EQ(TrackOf(P("mp3_vbr.mka"), "Audio").value("Format_Profile", ""), "Layer 3");
}

TEST_F(MatroskaCodecFixtures, TrustedStatisticsTagsStandForMPEGAudioEstimates) {
  for (const char* name : {"mp2_stats.mka", "mp3_vbr_stats.mka"}) {
    SCOPED_TRACE(name);
    const std::string frames = MkvInfoTag(P(name), "NUMBER_OF_FRAMES");
    const std::string bytes = MkvInfoTag(P(name), "NUMBER_OF_BYTES");
    ASSERT_NE(frames, "<none>");
    const json a = TrackOf(P(name), "Audio");
    EXPECT_EQ(a.value("FrameCount", ""), frames);
    EXPECT_EQ(a.value("StreamSize", ""), bytes);
  }
}

TEST_F(MatroskaCodecFixtures, VBRWithoutXingFrameIsToldFromTheFrameRates) {
  for (const char* name : {"mp3_vbr.mka", "mp3_vbr_stats.mka"}) {
    SCOPED_TRACE(name);
    const packetTotals packets = FFprobePackets(P(name));
    const json a = TrackOf(P(name), "Audio");
    EXPECT_EQ(a.value("BitRate_Mode", ""), "VBR");
    // The blocks' bytes, not the first frame's length times the frame count.
    EXPECT_EQ(a.value("StreamSize", ""), std::to_string(packets.bytes));
    const double seconds = std::stod(a.value("Duration", "0"));
    ASSERT_GT(seconds, 0);
    // The rate is over the frames' exact duration; the report's Duration has three decimals.
    const double rate = static_cast<double>(packets.bytes) * 8 / seconds;
    EXPECT_NEAR(std::stod(a.value("BitRate", "0")), rate, rate * 0.001);
  }
  // A constant stream stays constant at its header's rate.
  const json cbr = TrackOf(P("mp2.mka"), "Audio");
  EXPECT_EQ(cbr.value("BitRate_Mode", ""), "CBR");
  EXPECT_EQ(cbr.value("BitRate", ""), "192000");
}

TEST_F(MatroskaCodecFixtures, ZlibCompressedFramesAreInflatedForTheProbes) {
  const json plain = TrackOf(P("avc.mkv"), "Video");
  const json packed = TrackOf(P("avc_zlib.mkv"), "Video");
  ASSERT_FALSE(plain.value("Encoded_Library_Settings", "").empty());
  EXPECT_EQ(packed.value("Encoded_Library_Settings", ""), plain.value("Encoded_Library_Settings", ""));
  EXPECT_EQ(packed.value("Encoded_Library", ""), plain.value("Encoded_Library", ""));
  EXPECT_EQ(packed.value("Format_Profile", ""), plain.value("Format_Profile", ""));
}

TEST_F(MatroskaCodecFixtures, VideoBitRatePastTheScanBudgetIsTheMeasuredOne) {
  const std::string path = P("avc_target.mkv");
  const json format = FFprobeFormat(path);
  ASSERT_GT(std::stoll(format.value("size", "0")), kMatroskaFullScanFileLimit);
  const json v = TrackOf(path, "Video");
  const double overall = std::stod(format.value("bit_rate", "0"));
  const double rate = std::stod(v.value("BitRate", "0"));
  // Measured from the stream size over the duration: just under the overall rate, far from the target.
  EXPECT_LT(rate, overall);
  EXPECT_GT(rate, overall * 0.95);
  EXPECT_EQ(v.value("BitRate_Nominal", ""), "40000000");
  const double size = std::stod(v.value("StreamSize", "0"));
  EXPECT_NEAR(rate, size * 8 / std::stod(v.value("Duration", "0")), rate * 0.001);
}

TEST_F(MatroskaCodecFixtures, HEVCConfigurationSEIGivesTheEncoderSettings) {
  const json inband = TrackOf(P("hevc_sei.mkv"), "Video");
  const json config = TrackOf(P("hevc_config_sei.mkv"), "Video");
  ASSERT_TRUE(strings::Contains(inband.value("Encoded_Library_Settings", ""), "hdr10"));
  for (const char* key :
       {"Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Settings"}) {
    EXPECT_FALSE(inband.value(key, "").empty()) << key;
    EXPECT_EQ(config.value(key, ""), inband.value(key, "")) << key;
  }
}

TEST_F(MatroskaCodecFixtures, MPEG4VisualInNativeModeMatchesVfWMode) {
  const json native = TrackOf(P("asp_native.mkv"), "Video");
  const json vfw = TrackOf(P("asp_vfw.mkv"), "Video");
  EXPECT_EQ(native.value("Format", ""), "MPEG-4 Visual");
  EXPECT_EQ(native.value("CodecID", ""), "V_MPEG4/ISO/ASP");
  for (const char* key : {"Format", "Format_Profile", "ColorSpace", "ChromaSubsampling", "BitDepth", "ScanType",
                          "Format_Settings_BVOP", "Format_Settings_QPel", "Format_Settings_GMC",
                          "Format_Settings_Matrix", "Compression_Mode", "Encoded_Library"}) {
    EXPECT_FALSE(vfw.value(key, "").empty()) << key;
    EXPECT_EQ(native.value(key, ""), vfw.value(key, "")) << key;
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
