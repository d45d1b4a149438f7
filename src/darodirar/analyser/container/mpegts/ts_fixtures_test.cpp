// Transport-stream and BDAV reports of ffmpeg-made files against ffprobe's view of the same files:
// format, profile, picture size, frame rate, scan type, channels, sampling rate, PMT languages and
// durations within a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/container/file_format_support_test.h"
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

// Encodes short clips with ffmpeg, analyses each one and checks the report against ffprobe's JSON
// or against fixed values. One table drives both the suite setup, which writes its files once into
// a shared temporary directory, and the comparison that walks the same rows; other tests pick
// files from it by name. Most tests therefore check for the tools first, then that the setup
// succeeded, and only then analyse. Values are read in two ways: as canonical values by key, and
// as display lines by label. The damage, slice and disc-folder tests build further files in the
// same directory.
struct tsFixture {
  const char* file;
  std::vector<std::string> args;  // codec arguments
  bool m2ts = false;
};

// 1 s of 25 fps video and a 48 kHz tone with a language in the PMT.
const std::vector<tsFixture>& tsFixtures() {
  // Built once and returned by reference, so callers may keep references to rows. A new row is
  // both encoded and compared with ffprobe without further code, but its codecs must also be known
  // to expectedFormat.
  static const std::vector<tsFixture> kFixtures = {
      {"h264_ac3.ts", {"-c:v", "libx264", "-c:a", "ac3"}},
      {"h264_aac.ts", {"-c:v", "libx264", "-c:a", "aac"}},
      {"h264_latm.ts", {"-c:v", "libx264", "-c:a", "aac", "-mpegts_flags", "latm"}},
      {"hevc_eac3.ts", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-c:a", "eac3"}},
      {"mpeg2_mp2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}},
      {"h264_mp3.ts", {"-c:v", "libx264", "-c:a", "libmp3lame"}},
      {"mpeg2i_ac3.ts", {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-c:a", "ac3"}},
      {"h264_ac3.m2ts", {"-c:v", "libx264", "-c:a", "ac3"}, true},
      {"h264_dts.m2ts", {"-c:v", "libx264", "-c:a", "dca", "-strict", "-2"}, true},
      {"h264_truehd.m2ts", {"-c:v", "libx264", "-c:a", "truehd", "-strict", "-2"}, true},
      {"h264_pcm.m2ts", {"-c:v", "libx264", "-c:a", "pcm_bluray"}, true},
      {"mpeg2_eac3.m2ts", {"-c:v", "mpeg2video", "-c:a", "eac3"}, true},
      // Anamorphic pictures, and HEVC that signals its colour and HDR10 in VUI and SEI.
      {"h264_anamorphic.ts", {"-vf", "setsar=64/45", "-c:v", "libx264", "-c:a", "mp2"}},
      {"h264_anamorphic.m2ts", {"-vf", "setsar=16/11", "-c:v", "libx264", "-c:a", "ac3"}, true},
      {"hevc_hdr10.ts",
       {"-vf", "setsar=4/3", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
        "log-level=none:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:max-cll=1000,400:"
        "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)",
        "-c:a", "ac3"}},
  };
  return kFixtures;
}

// ffprobe's codec names and the report's "Format" texts of the same streams.
std::string expectedFormat(const std::string& codec, bool m2ts) {
  // Built on each call because the TrueHD entry depends on the container: "MLP FBA" in BDAV,
  // "TrueHD" in a plain transport stream.
  const std::map<std::string, std::string> kFormats = {{"h264", "AVC"},
                                                       {"hevc", "HEVC"},
                                                       {"mpeg2video", "MPEG Video"},
                                                       {"ac3", "AC-3"},
                                                       {"eac3", "E-AC-3"},
                                                       {"aac", "AAC"},
                                                       {"aac_latm", "AAC"},
                                                       {"mp2", "MPEG Audio"},
                                                       {"mp3", "MPEG Audio"},
                                                       {"dts", "DTS"},
                                                       {"pcm_bluray", "PCM"},
                                                       {"dvb_subtitle", "DVB Subtitle"},
                                                       {"truehd", m2ts ? "MLP FBA" : "TrueHD"}};
  auto it = kFormats.find(codec);
  // An unlisted codec comes back with a question mark in front, so the comparison fails with the
  // codec's name in its message instead of passing unnoticed.
  return it == kFormats.end() ? "?" + codec : it->second;
}

class TSFixtures : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the encodes are shared. Assertions are not
  // made here; the outcome goes into ok_, which tests read after their own check for ffmpeg.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    for (const tsFixture& f : tsFixtures()) {
      // The tag goes on the first audio stream and ends up as the PMT language that the comparison
      // later expects as "de".
      std::vector<std::string> args = {"-metadata:s:a:0", "language=ger"};
      args.insert(args.end(), f.args.begin(), f.args.end());
      args.insert(args.end(), {"-f", "mpegts"});
      // This option of the mpegts muxer gives the 192-byte BDAV packets; the file's extension
      // alone is not relied on.
      if (f.m2ts) args.insert(args.end(), {"-mpegts_m2ts_mode", "1"});
      auto r = testing::RunTool(testing::FFmpegTestSourceArgv("176x144", "1", args, Path(f.file)));
      // Once false, ok_ stays false, while the loop goes on with the remaining rows. The order of
      // the operands matters: r is tested before it is dereferenced.
      ok_ = ok_ && r && r->exit_code == 0;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Dereferences dir_, so it works only between the suite's setup and teardown.
  static std::string Path(const char* name) { return dir_->Join(name).string(); }

  // Yields a null value when ffprobe fails and a discarded one when its output is not JSON, since
  // parsing is told not to throw. Neither contains "streams", so callers must check for that key
  // before indexing.
  static nlohmann::json Probe(const std::string& path) {
    auto r = testing::RunTool({"ffprobe", "-v", "error", "-show_streams", "-show_programs", "-of", "json", path});
    if (!r || r->exit_code != 0) return {};
    return nlohmann::json::parse(r->stdout_text, nullptr, false);
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline bool ok_ = true;
};

// A missing value reads as an empty string, so a comparison with "" also passes when the report
// has no such value.
std::string seed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

// Returns the first field whose name equals the label exactly, spaces included, or an empty string
// when there is none.
std::string textFieldOf(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields)
    if (f.Name == label) return f.Value;
  return "";
}

const Stream* nthOfKind(const Report& r, std::string_view kind, int n) {
  for (const Stream& s : r.Streams) {
    // The counter drops only on streams of the wanted kind, because the kind is tested first. With
    // n = 1 and the streams Video, Audio, Audio, the first Audio lowers n to 0 and the second is
    // returned.
    if (s.Kind == kind && n-- == 0) return &s;
  }
  // Too few streams give null, which callers assert on. A pointer that is returned points into the
  // report, so the report must outlive it.
  return nullptr;
}

// Pairs the streams by kind and order: the second audio stream of ffprobe is compared with the
// second Audio stream of the report. Expected values come from ffprobe wherever it states them, so
// the rows carry no expectations of their own.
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
      // The count rises only for streams that got past the skip above. Counting the AC-3 core as
      // well would shift the index of later audio streams.
      const Stream* s = nthOfKind(*report, kind, seen[kind]++);
      ASSERT_NE(s, nullptr) << codec;
      SCOPED_TRACE(codec);
      // ffprobe gives the PID in hexadecimal and the report in decimal: "0x100" becomes "256".
      EXPECT_EQ(seed(*s, "ID"), std::to_string(std::stoi(ps.value("id", std::string("0x0")), nullptr, 16)));
      EXPECT_EQ(seed(*s, "Format"), expectedFormat(codec, f.m2ts));
      // The length of one frame in seconds, set per type below and used as the tolerance of the
      // duration check.
      double frame = 0;
      if (type == "video") {
        EXPECT_EQ(seed(*s, "Width"), std::to_string(ps.value("width", 0)));
        EXPECT_EQ(seed(*s, "Height"), std::to_string(ps.value("height", 0)));
        const std::string rate = ps.value("r_frame_rate", "0/1");
        const double den = std::stod(rate.substr(rate.find('/') + 1));
        ASSERT_GT(den, 0);
        // The conversion stops at the slash, so "25/1" gives 25 here and 1 for the denominator: 25
        // fps and a frame of 0.04 s.
        const double fps = std::stod(rate) / den;
        EXPECT_NEAR(parseFloatValue(seed(*s, "FrameRate")).value_or(0), fps, 0.001);
        frame = 1 / fps;
        const std::string order = ps.value("field_order", "");
        if (order == "progressive") {
          EXPECT_EQ(seed(*s, "ScanType"), "Progressive");
        }
        // Both orders have the top field coded first. Other values, or a missing one, leave the
        // scan type unchecked.
        if (order == "tt" || order == "tb") {
          EXPECT_EQ(seed(*s, "ScanType"), "Interlaced");
        }
        // The display shape is the sample aspect ratio times the picture's.
        const std::string sar = ps.value("sample_aspect_ratio", "1:1");
        // As with the frame rate, the conversion stops at the separator: "16:11" gives 16 and 11.
        // For the 176x144 picture that makes a display ratio of 176 * 16 / (144 * 11) = 1.778.
        const double sar_w = std::stod(sar), sar_h = std::stod(sar.substr(sar.find(':') + 1));
        // A zero on either side means the ratio is unknown, and a zero height would also divide by
        // zero.
        if (sar_w > 0 && sar_h > 0) {
          EXPECT_NEAR(parseFloatValue(seed(*s, "PixelAspectRatio")).value_or(0), sar_w / sar_h, 0.0005);
          EXPECT_NEAR(parseFloatValue(seed(*s, "DisplayAspectRatio")).value_or(0),
                      sar_w * ps.value("width", 0) / (sar_h * ps.value("height", 0)), 0.0005);
        }
        // Colour from the stream's VUI, in the report's names for ffprobe's.
        const std::map<std::string, std::string> kColours = {{"bt709", "BT.709"},
                                                             {"bt2020", "BT.2020"},
                                                             {"smpte2084", "PQ"},
                                                             {"bt2020nc", "BT.2020 non-constant"},
                                                             {"tv", "Limited"}};
        for (const auto& [probe_key, key] :
             {std::pair{"color_primaries", "colour_primaries"}, std::pair{"color_transfer", "transfer_characteristics"},
              std::pair{"color_space", "matrix_coefficients"}, std::pair{"color_range", "colour_range"}}) {
          // Only names found in the map are compared; an absent or unlisted ffprobe value is
          // passed over, and MPEG-2 video is exempt altogether.
          if (auto c = kColours.find(ps.value(probe_key, "")); c != kColours.end() && codec != "mpeg2video") {
            EXPECT_EQ(seed(*s, key), c->second) << probe_key;
          }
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
        // The three-letter "ger" written by the setup is reported as its two-letter code.
        EXPECT_EQ(seed(*s, "Language"), "de");
        if (codec == "aac" || codec == "aac_latm") {
          EXPECT_EQ(seed(*s, "Format_AdditionalFeatures"), "LC");
        }
        if (codec == "mp2" || codec == "mp3") {
          // 48 kHz is an MPEG-1 sampling rate, so both layers must report version 1; a tone at 24
          // kHz would be version 2.
          EXPECT_EQ(seed(*s, "Format_Version"), "1");
          EXPECT_EQ(seed(*s, "Format_Profile"), codec == "mp2" ? "Layer 2" : "Layer 3");
        }
        // Falls back to 1536 samples, the length of an AC-3 frame, when the report states none. At
        // 48 kHz that is 0.032 s, against 0.024 s for the 1152 samples of MPEG audio.
        const double spf = parseFloatValue(seed(*s, "SamplesPerFrame")).value_or(1536);
        frame = spf / 48000;
      }
      if (ps.contains("duration") && type != "subtitle") {
        const double want = std::stod(ps.value("duration", std::string("0")));
        const double got = parseFloatValue(seed(*s, "Duration")).value_or(0) / 1000;
        // ffprobe counts in seconds and the report in milliseconds, hence the division above.
        // Video at 25 fps may differ by 0.0415 s. A missing report duration reads as 0 and fails.
        EXPECT_NEAR(got, want, frame + 0.0015);
      }
    }
  }
}

// The lines and values the first frame header gives, as the transport stream states them: the
// channel mode is a line only, the frame rate a line and a value.
TEST_F(TSFixtures, MPEGAudioStatesItsHeader) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  ASSERT_TRUE(ok_);
  struct expected {
    const char* file;
    const char* layer;
    const char* mode;  // lame writes joint stereo, ffmpeg's MP2 encoder plain stereo
  };
  for (const expected& e :
       {expected{"h264_mp3.ts", "Layer 3", "Joint stereo"}, expected{"mpeg2_mp2.ts", "Layer 2", ""}}) {
    SCOPED_TRACE(e.file);
    const nlohmann::json probe = Probe(Path(e.file));
    ASSERT_TRUE(probe.contains("streams"));
    std::string bitRate;
    for (const nlohmann::json& ps : probe["streams"])
      if (ps.value("codec_type", "") == "audio") bitRate = ps.value("bit_rate", "");
    // An empty string would make the integer conversion below throw.
    ASSERT_FALSE(bitRate.empty());
    auto report = AnalyzeFile(Context::Background(), Path(e.file));
    ASSERT_TRUE(report.has_value());
    const Stream* a = nthOfKind(*report, "Audio", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(textFieldOf(*a, "Format version"), "Version 1");
    EXPECT_EQ(seed(*a, "Format_Version"), "1");
    EXPECT_EQ(textFieldOf(*a, "Format profile"), e.layer);
    EXPECT_EQ(seed(*a, "Format_Profile"), e.layer);
    // For the MP2 file the expected mode is empty, which is also what a missing line reads as.
    EXPECT_EQ(textFieldOf(*a, "Format settings"), e.mode);
    EXPECT_EQ(seed(*a, "Format_Settings_Mode"), "");
    EXPECT_EQ(textFieldOf(*a, "Bit rate mode"), "Constant");
    EXPECT_EQ(seed(*a, "BitRate"), bitRate);
    EXPECT_EQ(textFieldOf(*a, "Bit rate"), std::to_string(std::stoi(bitRate) / 1000) + " kb/s");
    EXPECT_EQ(textFieldOf(*a, "Channel(s)"), "2 channels");
    EXPECT_EQ(textFieldOf(*a, "Channel layout"), "L R");
    EXPECT_EQ(textFieldOf(*a, "Sampling rate"), "48.0 kHz");
    // 48000 / 1152 = 41.667 frames per second.
    EXPECT_EQ(textFieldOf(*a, "Frame rate"), "41.667 FPS (1152 SPF)");
    EXPECT_EQ(seed(*a, "FrameRate"), "41.667");
    EXPECT_EQ(seed(*a, "SamplesPerFrame"), "1152");
    EXPECT_EQ(textFieldOf(*a, "Compression mode"), "Lossy");
  }
}

// x264 cut into slices: the transport streams report the slices per picture as the same stream
// in Matroska does; a picture in one slice reports none.
TEST_F(TSFixtures, SlicesPerPictureOfX264AgreeWithMatroska) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  // The sliced files are made here, but the single-slice file at the end comes from the suite
  // setup.
  ASSERT_TRUE(ok_);
  for (const char* name : {"sliced.ts", "sliced.m2ts", "sliced.mkv"}) {
    SCOPED_TRACE(name);
    // x264 cuts slices along macroblock rows; a height of 144 has nine of them, enough for four
    // slices.
    std::vector<std::string> args = {"-c:v", "libx264", "-x264-params", "slices=4", "-c:a", "ac3"};
    if (std::string_view(name).ends_with(".m2ts")) args.insert(args.end(), {"-f", "mpegts", "-mpegts_m2ts_mode", "1"});
    testing::RunToolOk(testing::FFmpegTestSourceArgv("176x144", "1", args, Path(name)));
    auto report = AnalyzeFile(Context::Background(), Path(name));
    ASSERT_TRUE(report.has_value());
    const Stream* v = nthOfKind(*report, "Video", 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(seed(*v, "Format_Settings_SliceCount"), "4");
  }
  auto plain = AnalyzeFile(Context::Background(), Path("h264_ac3.ts"));
  ASSERT_TRUE(plain.has_value());
  ASSERT_NE(nthOfKind(*plain, "Video", 0), nullptr);
  EXPECT_EQ(seed(*nthOfKind(*plain, "Video", 0), "Format_Settings_SliceCount"), "");
}

TEST_F(TSFixtures, HEVCCarriesTheHDR10OfItsSEI) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  ASSERT_TRUE(ok_);
  auto report = AnalyzeFile(Context::Background(), Path("hevc_hdr10.ts"));
  ASSERT_TRUE(report.has_value());
  const Stream* v = nthOfKind(*report, "Video", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(seed(*v, "colour_description_present"), "Yes");
  EXPECT_EQ(seed(*v, "HDR_Format"), "SMPTE ST 2086");
  // The primaries passed to x265 are in steps of 0.00002: red (34000, 16000) is (0.68, 0.32) and
  // blue (7500, 3000) is (0.15, 0.06), which are Display P3's. They describe the mastering
  // display, so they differ from the BT.2020 primaries of the stream itself.
  EXPECT_EQ(seed(*v, "MasteringDisplay_ColorPrimaries"), "Display P3");
  // The two numbers of max-cll arrive in this order, 1000 then 400; the mastering luminance is a
  // separate setting.
  EXPECT_EQ(seed(*v, "MaxCLL"), "1000");
  EXPECT_EQ(seed(*v, "MaxFALL"), "400");
}

// Damaged copies of an 8 s stream: the duration stays the clean file's, and a lost packet grid
// is found again wherever the damage falls (before, across and after the end of a read chunk
// of 2,048 packets) and shows as a conformance warning.
TEST_F(TSFixtures, DamageKeepsTheDurationAndIsReported) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  const std::string clean = Path("damage_clean.ts");
  auto made = testing::RunTool(testing::FFmpegTestSourceArgv(
      "176x144", "8", {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "1200k", "-c:a", "mp2", "-f", "mpegts"},
      clean));
  ASSERT_TRUE(made && made->exit_code == 0);
  const tk::Bytes bytes = fileformattest::fileBytes(clean);
  std::vector<size_t> pcr;  // offsets of the packets that carry a PCR
  for (size_t i = 0; i + 188 <= bytes.size(); i += 188) {
    // Tests for an adaptation field, for a length of at least 7 (one flags byte and six PCR bytes)
    // and for the PCR flag. The PCR then starts at byte 6 of the packet, which is where the edits
    // below strike.
    if ((bytes[i + 3] & 0x20) && bytes[i + 4] > 6 && (bytes[i + 5] & 0x10)) pcr.push_back(i);
  }
  // The cases index entry 50 and the last one, so the list must reach well past 50.
  ASSERT_GT(pcr.size(), 60u);
  // Two full read chunks, so that the cuts around the first chunk's end and inside the second hit
  // real packets.
  ASSERT_GT(bytes.size(), 4096u * 188);
  struct damage {
    const char* name;
    std::function<void(tk::Bytes&)> edit;
    // True when the edit shifts the 188-byte grid, which must show as a warning; changed bytes
    // inside a packet must not.
    bool gap;
  };
  // Captures by value, because the returned function runs after the parameters are gone. It
  // removes n bytes from offset at, so a count that is not a multiple of 188 moves the later
  // packets off the grid.
  auto cut = [](size_t at, size_t n) { return [=](tk::Bytes& b) { b.erase(b.begin() + at, b.begin() + at + n); }; };
  const size_t chunk = 2048 * 188;
  // Byte 6 holds the top bits of the 90 kHz clock, where one step is about 373 s; byte 7's steps
  // are about 1.46 s, and its edit moves the clock by at least 62 s. Both are far outside an 8 s
  // clip. The cut at the chunk end takes 60 bytes before it and 40 after. The garbage repeats the
  // sync byte, so a packet seems to start at each of its offsets, and its 200,000 bytes leave a
  // shift of 156.
  const std::vector<damage> cases = {
      {"pcr", [&](tk::Bytes& b) { b[pcr[50] + 6] ^= 0x7F; }, false},
      {"pcr on another pid",
       [&](tk::Bytes& b) {
         b[pcr[50] + 1] = static_cast<uint8_t>((b[pcr[50] + 1] & 0xE0) | 0x01);
         b[pcr[50] + 6] ^= 0x7F;
       },
       false},
      {"last pcr", [&](tk::Bytes& b) { b[pcr.back() + 7] ^= 0x55; }, false},
      {"cut early", cut(188 * 40 + 17, 100), true},
      {"cut before the chunk end", cut(chunk - 300, 100), true},
      {"cut at the chunk end", cut(chunk - 60, 100), true},
      {"cut in the second chunk", cut(chunk + 188 * 7 + 3, 1), true},
      {"garbage", [&](tk::Bytes& b) { b.insert(b.begin() + 300000, 200000, 0x47); }, true},
  };
  auto duration = [](const Report& r) { return parseFloatValue(seed(r.General, "Duration")).value_or(0); };
  auto reference = AnalyzeFile(Context::Background(), clean);
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(textFieldOf(reference->General, "Conformance warnings"), "");
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    // Each case edits a fresh copy, so the offsets found in the clean file hold and damage does
    // not add up.
    tk::Bytes b = bytes;
    d.edit(b);
    const std::string path = Path("damaged.ts");
    fileformattest::putFile(path, b);
    auto report = AnalyzeFile(Context::Background(), path);
    ASSERT_TRUE(report.has_value());
    EXPECT_NEAR(duration(*report), duration(*reference), 100);  // ms: a dropped PCR costs one interval
    // The label begins with a space, and the lookup is exact.
    const std::string warning = textFieldOf(report->General, " General compliance");
    // Checks both directions: a lost grid must warn, and a damaged PCR alone must not.
    EXPECT_EQ(!warning.empty(), d.gap) << warning;
  }
}

TEST_F(TSFixtures, BluRayFolderWithANumberedSet) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  ASSERT_TRUE(ok_);
  namespace fs = std::filesystem;
  // The folder layout matters: the index lies in BDMV beside STREAM, and the maximum bit rate
  // expected below comes from it rather than from the stream.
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

  // Only the first file is named; with the option on, 00002.m2ts joins it as the next number, and
  // the file size must be the sum of both.
  auto set = AnalyzeFile(Context::Background(), (stream / "00001.m2ts").string(), {WithTestContinuousFileNames(true)});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(seed(set->General, "FileSize"), std::to_string(total));
  const Stream* audio = nthOfKind(*set, "Audio", 0);
  ASSERT_NE(audio, nullptr);
  // The audio duration is the last piece's, its size the bit rate over it.
  EXPECT_FALSE(seed(*audio, "StreamSize").empty());
  // Each piece lasts about one second, so adding up the two would give roughly 2000 ms and fail.
  EXPECT_NEAR(parseFloatValue(seed(*audio, "Duration")).value_or(0), 1000, 150);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
