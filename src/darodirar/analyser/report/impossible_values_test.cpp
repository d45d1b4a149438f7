// Values that cannot be true leave every report form alike, whichever road the report took to
// its store: a stream built through the canonical builder or one made of text fields and JSON
// tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "testing/flac_writer.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ImpossibleValues, Bounds) {
  struct Case {
    double value;
    bool duration, bit_rate;
  } cases[] = {
      {kNaN, false, false},
      {kInf, false, false},
      {-kInf, false, false},
      {-0.001, false, false},
      {0, true, false},
      {0.5, true, false},
      {1, true, true},
      {7200, true, true},
      {1e9, true, true},
      {1e9 + 1, false, true},
      {1e12, false, true},
      {1e12 + 1, false, false},
      {9.2233720368547758e18, false, false},
      {1.1579e77, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(possibleDurationSeconds(c.value), c.duration);
    EXPECT_EQ(possibleBitRate(c.value), c.bit_rate);
  }
  // Counts against duration times rate, with room for rounding and a last frame.
  EXPECT_TRUE(possibleCount(8820, 0.2, 44100));
  EXPECT_TRUE(possibleCount(48000, 0.001, 48000));
  EXPECT_FALSE(possibleCount(48000 * 30, 10, 48000));
  EXPECT_FALSE(possibleCount(197931420352512, 0, 44100));  // no duration known: the longest one
  EXPECT_TRUE(possibleCount(44100.0 * 1e9, 0, 44100));
  EXPECT_FALSE(possibleCount(197931420352512, 4488240824.32, 44100));  // an impossible duration bounds nothing
  EXPECT_FALSE(possibleCount(-1, 10, 25));
  EXPECT_FALSE(possibleCount(kInf, 10, 25));
  EXPECT_TRUE(possibleCount(1e30, 10, 0));  // no rate: nothing to judge by
}

// A General and an Audio stream each carrying one impossible duration, bit rate and count beside
// possible ones.
Report builtReport() {
  canonicalStreamBuilder g = newCanonicalStreamBuilder("General");
  g.Fill("Format", "Matroska", "Format", "Matroska");
  g.Fill("Duration", "115792089237316195423570985008687907853269984665640564039457584007913129639936000", "Duration",
         "");
  g.Fill("OverallBitRate", "9223372036854775807", "Overall bit rate", "+Inf Mb/s");
  canonicalStreamBuilder a = newCanonicalStreamBuilder("Audio");
  a.Fill("Format", "AAC", "Format", "AAC LC");
  a.Fill("Duration", "4488240824320", "Duration", "1246733 h 33 min");
  a.Fill("BitRate", "128000", "Bit rate", "128 kb/s");
  a.Fill("SamplingRate", "44100", "Sampling rate", "44.1 kHz");
  a.Structured("SamplingCount", "197931420352512");
  canonicalStreamBuilder v = newCanonicalStreamBuilder("Video");
  v.Fill("Duration", "2000", "Duration", "2 s 0 ms");
  v.Fill("FrameRate", "25.000", "Frame rate", "25.000 FPS");
  v.Structured("FrameCount", "50");
  Report r;
  r.Ref = "/m/x.mkv";
  r.General = g.Snapshot(false, false, false, false);
  r.Streams = {v.Snapshot(false, false, false, false), a.Snapshot(false, false, false, false)};
  return r;
}

// The same facts as text fields and JSON tables only.
Report legacyReport() {
  Report r;
  r.Ref = "/m/x.mp4";
  r.General.Kind = "General";
  r.General.Fields = {{"Format", "MPEG-4"}, {"Overall bit rate", "+Inf Mb/s"}};
  r.General.JSON = {{"Duration", "115792089237316195423570985008687907853269984665640564039457584007913129639936.000"},
                    {"OverallBitRate", "9223372036854775807"}};
  Stream v;
  v.Kind = "Video";
  v.Fields = {{"Duration", "2 s 0 ms"}, {"Frame rate", "25.000 FPS"}};
  v.JSON = {{"Duration", "2.000"}, {"FrameRate", "25.000"}, {"FrameCount", "50"}};
  Stream a;
  a.Kind = "Audio";
  a.Fields = {{"Format", "AAC LC"}, {"Duration", "1246733 h 33 min"}, {"Bit rate", "128 kb/s"}};
  a.JSON = {{"Format", "AAC"},
            {"Duration", "4488240824.320"},
            {"BitRate", "128000"},
            {"SamplingRate", "44100"},
            {"SamplingCount", "197931420352512"}};
  r.Streams = {v, a};
  return r;
}

TEST(ImpossibleValues, LeaveTextAndJSONAlike) {
  for (bool built : {true, false}) {
    SCOPED_TRACE(built ? "built through the builder" : "text fields and JSON tables");
    Report report = built ? builtReport() : legacyReport();
    if (built) attachCanonicalStore(&report);
    const std::string text = RenderWithOptions({report}, "TEXT", "").value_or("");
    const std::string json = RenderWithOptions({report}, "JSON", "").value_or("");
    for (const char* gone : {"1157920892373161954235709850", "9223372036854775807", "+Inf", "4488240824", "1246733 h",
                             "197931420352512"}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
      EXPECT_EQ(json.find(gone), std::string::npos) << gone << " in\n" << json;
    }
    // What is possible stays, in both forms.
    EXPECT_NE(text.find("128 kb/s"), std::string::npos) << text;
    EXPECT_NE(json.find("\"BitRate\":\"128000\""), std::string::npos) << json;
    EXPECT_NE(text.find("2 s 0 ms"), std::string::npos) << text;
    EXPECT_NE(json.find("\"FrameCount\":\"50\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"SamplingRate\":\"44100\""), std::string::npos) << json;
  }
}

// Another road to the store: a FLAC file whose STREAMINFO claims 2^36 - 1 samples at 1 Hz, a
// duration of 2,178 years, and the sample count and bit rate that follow from it.
TEST(ImpossibleValues, AFLACFileOfTwoThousandYears) {
  testing::TempDir dir;
  testing::FlacStreamInfo info;
  info.sample_rate = 1;
  info.channels = 1;
  info.total_samples = (uint64_t{1} << 36) - 1;
  testing::Bytes bytes = testing::FlacStreamHeader(info);
  bytes.insert(bytes.end(), {0xFF, 0xF8, 0x69, 0x08, 0, 0, 0, 0});
  bytes.resize(bytes.size() + 4000, 0x11);
  const std::string path = dir.WriteFile("long.flac", testing::AsStringView(bytes)).string();
  auto report = AnalyzeFile(Context::Background(), path);
  ASSERT_TRUE(report.has_value());
  const std::string text = RenderWithOptions({*report}, "TEXT", "").value_or("");
  const std::string json = RenderWithOptions({*report}, "JSON", "").value_or("");
  for (const char* gone : {"Duration", "68719476735", "SamplingCount", "BitRate\"", "Bit rate  "}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
    EXPECT_EQ(json.find(gone), std::string::npos) << gone << " in\n" << json;
  }
  EXPECT_NE(json.find("\"SamplingRate\":\"1\""), std::string::npos) << json;
  EXPECT_NE(text.find("Sampling rate"), std::string::npos) << text;
}

}  // namespace
}  // namespace pomex::darodirar::analyser
