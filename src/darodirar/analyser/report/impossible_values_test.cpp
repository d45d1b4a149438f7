// Values that cannot be true leave every report form alike, whichever road the report took to
// its store: a stream built through the canonical builder or one made of text fields and JSON
// tables.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "testing/flac_writer.h"
#include "testing/matroska_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ImpossibleValues, Bounds) {
  // signed: a last frame shorter than the rest, a start before the first frame.
  struct Case {
    double value;
    bool duration, signed_duration, bit_rate, frame_rate;
  } cases[] = {
      {kNaN, false, false, false, false},
      {kInf, false, false, false, false},
      {-kInf, false, false, false, false},
      {-1e9 - 1, false, false, false, false},
      {-0.011, false, true, false, false},
      {-0.001, false, true, false, false},
      {0, true, true, false, false},
      {0.0001, true, true, false, false},  // prints as 0.000 FPS
      {0.001, true, true, false, true},
      {0.5, true, true, false, true},
      {1, true, true, true, true},
      {23.976, true, true, true, true},
      {1200, true, true, true, true},
      {7200, true, true, true, true},
      {10001, true, true, true, false},
      {1e9, true, true, true, false},
      {1e9 + 1, false, false, true, false},
      {4294967295, false, false, true, false},
      {1e12, false, false, true, false},
      {1e12 + 1, false, false, false, false},
      {9.2233720368547758e18, false, false, false, false},
      {1.1579e77, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(possibleDurationSeconds(c.value), c.duration);
    EXPECT_EQ(possibleSignedDurationSeconds(c.value), c.signed_duration);
    EXPECT_EQ(possibleBitRate(c.value), c.bit_rate);
    EXPECT_EQ(possibleFrameRate(c.value), c.frame_rate);
  }
  // The longest stream a file holds at 100 b/s: audio and video only.
  EXPECT_DOUBLE_EQ(longestStreamSeconds("Audio", 8600), 688);
  EXPECT_DOUBLE_EQ(longestStreamSeconds("Video", 1e6), 80000);
  EXPECT_DOUBLE_EQ(longestStreamSeconds("Text", 100), kLongestDurationSeconds);
  EXPECT_DOUBLE_EQ(longestStreamSeconds("Audio", 0), kLongestDurationSeconds);
  // 4.95e12 samples at 44.1 kHz in 8.6 KB; what 8.6 KB can hold passes.
  EXPECT_FALSE(possibleCount(4.95e12, 0, 44100, 688));
  EXPECT_TRUE(possibleCount(30e6, 0, 44100, 688));
  EXPECT_FALSE(possibleCount(4.95e12, 112194000, 44100, 688));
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
  // Sampling rates up to PCM's 768 kHz.
  for (const auto& [hertz, possible] : std::vector<std::pair<double, bool>>{{0, true},
                                                                           {8000, true},
                                                                           {768000, true},
                                                                           {768001, false},
                                                                           {4294967295, false},
                                                                           {189408057753600, false},
                                                                           {-1, false},
                                                                           {kNaN, false},
                                                                           {kInf, false}}) {
    EXPECT_EQ(possibleSamplingRate(hertz), possible) << hertz;
  }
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

// One report of an 8.6 KB file: what its size cannot hold goes (a stream of more bytes too), what
// it can stays, in both forms.
TEST(ImpossibleValues, AgainstTheFileSize) {
  canonicalStreamBuilder g = newCanonicalStreamBuilder("General");
  g.Fill("Format", "MPEG Audio", "Format", "MPEG Audio");
  g.Fill("FileSize", "8600", "File size", "8.40 KiB");
  g.Fill("Duration", "112194000000", "Duration", "31165 h");
  canonicalStreamBuilder a = newCanonicalStreamBuilder("Audio");
  a.Fill("Duration", "112194000000", "Duration", "31165 h");
  a.Fill("SamplingRate", "44100", "Sampling rate", "44.1 kHz");
  a.Structured("SamplingCount", "4947802324992");
  a.Fill("Source_Duration_LastFrame", "-11", "Source_Duration_LastFrame", "-11 ms");
  a.Fill("BitRate", "320000", "Bit rate", "320 kb/s");
  a.Fill("BitRate_Maximum", "128000", "Maximum bit rate", "128 kb/s");
  a.Fill("StreamSize", "9000", "Stream size", "8.79 KiB (105%)");
  canonicalStreamBuilder v = newCanonicalStreamBuilder("Video");
  v.Fill("Duration", "-40", "Duration", "-40 ms");
  v.Fill("FrameRate", "1000000000.000", "Frame rate", "1000000000.000 FPS");
  v.Structured("FrameRate_Num", "1000000000");
  v.Structured("FrameRate_Den", "1");
  v.Structured("FrameCount", "1000000000");
  canonicalStreamBuilder t = newCanonicalStreamBuilder("Text");
  t.Fill("Duration", "3600000", "Duration", "1 h 0 min");
  t.Structured("FrameCount", "12");
  v.Structured("Source_FrameCount", "4294967295");
  t.Structured("Source_FrameCount", "12");
  t.Fill("StreamSize", "100", "Stream size", "100 Bytes (1%)");
  Report r;
  r.Ref = "/m/x.mp3";
  r.General = g.Snapshot(false, false, false, false);
  r.Streams = {v.Snapshot(false, false, false, false), a.Snapshot(false, false, false, false),
               t.Snapshot(false, false, false, false)};
  attachCanonicalStore(&r);
  const std::string text = RenderWithOptions({r}, "TEXT", "").value_or("");
  const std::string json = RenderWithOptions({r}, "JSON", "").value_or("");
  for (const char* gone : {"31165 h", "112194000", "4947802324992", "1000000000", "-40 ms", "\"-0.040\"", "320 kb/s",
                           "320000", "8.79 KiB", "\"StreamSize\":\"9000\"", "4294967295"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
    EXPECT_EQ(json.find(gone), std::string::npos) << gone << " in\n" << json;
  }
  for (const char* kept : {"-11 ms", "128 kb/s", "1 h 0 min", "100 Bytes (1%)"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  for (const char* kept :
       {"\"Source_Duration_LastFrame\":\"-0.011\"", "\"Duration\":\"3600.000\"", "\"FrameCount\":\"12\"",
        "\"Source_FrameCount\":\"12\"", "\"BitRate_Maximum\":\"128000\"", "\"StreamSize\":\"100\""})
    EXPECT_NE(json.find(kept), std::string::npos) << kept << " in\n" << json;
}

// A General's overall bit rate is its file's bits over its duration: below those bits over the
// longest the file can run, its duration was damage. A text the stream prints beside another
// structured rate (a header's nominal beside a measured one) answers to its maximum alike.
TEST(ImpossibleValues, RatesAgainstTheSizeAndTheMaximum) {
  struct Case {
    const char* name;
    const char* file_size;  // "" when unknown
    const char* kind;       // the one stream beside General
    const char* overall;
    bool kept;
  } cases[] = {
      {"8.6 KB at 100 b/s run 688 s", "8600", "Audio", "100", true},
      {"the rate printed whole", "8600", "Audio", "99", true},
      {"8.6 KB at 98 b/s", "8600", "Audio", "98", false},
      {"no media to bound", "8600", "Text", "6", true},
      {"no size known", "", "Audio", "6", true},
      {"50 GB over the longest duration at most", "50000000000", "Video", "300", false},
      {"50 GB over 31 years", "50000000000", "Video", "400", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canonicalStreamBuilder g = newCanonicalStreamBuilder("General");
    g.Fill("Format", "Matroska", "Format", "Matroska");
    if (*c.file_size != '\0') g.Fill("FileSize", c.file_size, "File size", "some");
    g.Fill("OverallBitRate", c.overall, "Overall bit rate", std::string(c.overall) + " b/s");
    canonicalStreamBuilder a = newCanonicalStreamBuilder(c.kind);
    a.Fill("BitRate", "20000", "Bit rate", "500 kb/s");
    a.Structured("BitRate_Maximum", "320000");
    Report r;
    r.Ref = "/m/x.mkv";
    r.General = g.Snapshot(false, false, false, false);
    r.Streams = {a.Snapshot(false, false, false, false)};
    attachCanonicalStore(&r);
    const std::string text = RenderWithOptions({r}, "TEXT", "").value_or("");
    const std::string json = RenderWithOptions({r}, "JSON", "").value_or("");
    const std::string overall = std::string("\"OverallBitRate\":\"") + c.overall + "\"";
    EXPECT_EQ(json.find(overall) != std::string::npos, c.kept) << json;
    EXPECT_EQ(text.find("Overall bit rate") != std::string::npos, c.kept) << text;
    EXPECT_EQ(text.find("500 kb/s"), std::string::npos) << text;
    EXPECT_NE(json.find("\"BitRate\":\"20000\""), std::string::npos) << json;
  }
}

// A DVD-Video multiplex carries at most 10.08 Mb/s: a 32.4 MiB program stream runs at least
// 27 s, and a stream measured faster than the multiplex took a span too short. Only a stream
// in a DVD multiplex (named by a DVD-Video menu or muxing mode) answers to that rate.
TEST(ImpossibleValues, RatesADVDMultiplexCarries) {
  struct Case {
    const char* name;
    const char* muxing;       // the audio's muxing mode
    const char* duration_ms;  // the General's
    const char* video_rate;   // the video's measured rate
    bool general_kept, video_kept;
  } cases[] = {
      {"992 ms for 32.4 MiB", "DVD-Video", "992", "9000000", false, true},
      {"26 s: shorter than its bytes take", "DVD-Video", "24000", "9000000", false, true},
      {"27 s at the multiplex rate", "DVD-Video", "27000", "9000000", true, true},
      {"41 s", "DVD-Video", "41000", "6600000", true, true},
      {"a video rate of 274 Mb/s", "DVD-Video", "41000", "274200000", true, false},
      {"a rate just past the multiplex's", "DVD-Video", "41000", "11000000", true, true},
      {"no DVD: its own size bounds it", "", "992", "274200000", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canonicalStreamBuilder g = newCanonicalStreamBuilder("General");
    g.Fill("Format", "MPEG-PS", "Format", "MPEG-PS");
    g.Fill("FileSize", "33973862", "File size", "32.4 MiB");
    const double seconds = std::stod(c.duration_ms) / 1000;
    g.Fill("Duration", c.duration_ms, "Duration", formatDuration(seconds));
    const std::string overall = std::to_string(std::llround(33973862 * 8 / seconds));
    g.Fill("OverallBitRate", overall, "Overall bit rate", formatBitrate(std::stod(overall)));
    canonicalStreamBuilder v = newCanonicalStreamBuilder("Video");
    v.Fill("BitRate", c.video_rate, "Bit rate", formatBitrate(std::stod(c.video_rate)));
    canonicalStreamBuilder a = newCanonicalStreamBuilder("Audio");
    if (*c.muxing != '\0') a.Fill("MuxingMode", c.muxing, "Muxing mode", c.muxing);
    a.Fill("BitRate", "192000", "Bit rate", "192 kb/s");
    Report r;
    r.Ref = "/m/VIDEO_TS/VTS_01_1.VOB";
    r.General = g.Snapshot(false, false, false, false);
    r.Streams = {v.Snapshot(false, false, false, false), a.Snapshot(false, false, false, false)};
    attachCanonicalStore(&r);
    const std::string text = RenderWithOptions({r}, "TEXT", "").value_or("");
    const std::string json = RenderWithOptions({r}, "JSON", "").value_or("");
    EXPECT_EQ(json.find("\"OverallBitRate\":\"" + overall + "\"") != std::string::npos, c.general_kept) << json;
    EXPECT_EQ(json.find("\"Duration\":\"") != std::string::npos, c.general_kept) << json;
    EXPECT_EQ(text.find("Overall bit rate") != std::string::npos, c.general_kept) << text;
    EXPECT_EQ(text.find("Duration") != std::string::npos, c.general_kept) << text;
    EXPECT_EQ(json.find(std::string("\"BitRate\":\"") + c.video_rate + "\"") != std::string::npos, c.video_kept)
        << json;
    EXPECT_NE(json.find("\"BitRate\":\"192000\""), std::string::npos) << json;
  }
}

// A correction that reached the structured duration only: the text prints that one too, while
// a text that names the same time in its own rounding stays as it is. A text duration without a
// structured one, and a structured one of no time, leave both forms.
TEST(ImpossibleValues, TextDurationsPrintTheStructuredOne) {
  struct Case {
    const char* ms;       // the structured Duration; none when null
    const char* text;
    const char* printed;  // in the text; no Duration in either form when null
  } cases[] = {
      {nullptr, "400 ms", nullptr},
      {"0", "0 ms", nullptr},
      {"0", "", nullptr},
      {"1000", "960 ms", "1 s 0 ms"},
      {"1000", "900 ms", "1 s 0 ms"},
      {"960", "960 ms", "960 ms"},
      {"61400", "1 min 1 s", "1 min 1 s"},
      {"61400", "1 min 5 s", "1 min 1 s"},
      {"7261000", "2 h 1 min", "2 h 1 min"},
      {"7261000", "2 h 5 min", "2 h 1 min 1 s"},
      {"1000", "unknown", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ms ? c.ms : "none") + " / " + c.text);
    canonicalStreamBuilder v = newCanonicalStreamBuilder("Video");
    v.Fill("Format", "AVC", "Format", "AVC");
    if (c.ms) v.Structured("Duration", c.ms);
    if (*c.text) v.Text("Duration", c.text);
    Report r;
    r.Ref = "/m/x.mkv";
    r.General = newCanonicalStreamBuilder("General").Snapshot(false, false, false, false);
    r.Streams = {v.Snapshot(false, false, false, false)};
    attachCanonicalStore(&r);
    const std::string text = RenderWithOptions({r}, "TEXT", "").value_or("");
    const std::string json = RenderWithOptions({r}, "JSON", "").value_or("");
    EXPECT_EQ(json.find("\"Duration\"") != std::string::npos, c.printed != nullptr) << json;
    if (c.printed) {
      EXPECT_NE(text.find(std::string(": ") + c.printed + "\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("Duration"), std::string::npos) << text;
    }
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

// Files made by ffmpeg, then given the header a damaged or odd writer leaves: the position of a
// four-character code and the big- or little-endian 32-bit value to put at an offset from it.
struct headerPatch {
  const char* code;
  size_t offset;
  uint32_t value;
  bool bigEndian;
};

std::string impossibleMadeFile(const testing::TempDir& dir, const std::string& name, std::vector<std::string> argv,
                               const std::vector<headerPatch>& patches) {
  const std::string path = (dir.Path() / name).string();
  argv.insert(argv.begin(), {"ffmpeg", "-v", "error"});
  argv.insert(argv.end(), {"-y", path});
  testing::RunToolOk(argv);
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  for (const headerPatch& p : patches) {
    const size_t at = bytes.find(p.code);
    EXPECT_NE(at, std::string::npos) << p.code;
    if (at == std::string::npos || at + p.offset + 4 > bytes.size()) continue;
    for (size_t i = 0; i < 4; ++i) {
      const size_t shift = p.bigEndian ? 8 * (3 - i) : 8 * i;
      bytes[at + p.offset + i] = static_cast<char>((p.value >> shift) & 0xFF);
    }
  }
  return dir.WriteFile(name + ".patched", bytes).string();
}

struct impossibleFileCase {
  const char* name;
  const char* file;
  std::vector<std::string> argv;
  std::vector<headerPatch> patches;
  std::vector<const char*> gone;  // in neither form
  std::vector<const char*> kept;  // JSON members that stay
};

// Each header number fails its bound: it and what follows from it leave both forms, and what
// the file's own bytes say takes its place or stays.
TEST(ImpossibleValues, HeadersOfMadeFiles) {
  testing::TempDir dir;
  const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-c:v", "mpeg4"};
  const impossibleFileCase cases[] = {
      // The stream header's rate (at 24 past "vids") of 4,294,967,295 frames a second: the main
      // header's frame time gives the second the file runs.
      {"AVI at 4,294,967,295 frames a second",
       "rate.avi",
       video,
       {{"vids", 20, 1, false}, {"vids", 24, 4294967295u, false}},
       {"4294967295", "FPS"},
       {"\"Duration\":\"1.000\""}},
      // A scale so large the rate prints as 0.000.
      {"AVI whose scale is huge",
       "scale.avi",
       video,
       {{"vids", 20, 4294967295u, false}},
       {"0.000 FPS", "\"FrameRate\":\"0.000\""},
       {"\"Duration\":\"1.000\""}},
      // 8.6 KB of MP3 whose Info header (frames at 8 past it) claims 4,294,967,295 frames: its
      // bytes at its bit rate give the half second it runs.
      {"MP3 whose Info header claims billions of frames",
       "claims.mp3",
       {"-f", "lavfi", "-i", "sine=r=44100:d=0.5", "-c:a", "libmp3lame", "-b:a", "128k"},
       {{"Info", 8, 4294967295u, true}},
       {"4947802324992", "4294967295", " h "},
       {"\"BitRate\":\"128000\"", "\"Duration\":\"0.5"}},
      // AAC whose last frame holds 352 of 1,024 samples, in a track whose header says 1 s (at 24
      // past "tkhd", movie ticks of 1/48000 s) while its samples run 1.031 s: the last frame is
      // 14 ms shorter than the others.
      // A mono 16-bit WAV's rate (at 12 past "fmt ") of 4,294,967,295 Hz: its byte rate (at 16)
      // still gives the half second and the bit rate.
      {"WAV at 4,294,967,295 samples a second",
       "rate.wav",
       {"-f", "lavfi", "-i", "sine=r=48000:d=0.5", "-c:a", "pcm_s16le"},
       {{"fmt ", 12, 4294967295u, false}},
       {"4294967295", "4294967.3"},
       {"\"Duration\":\"0.500\"", "\"BitRate\":\"768000\"", "\"SamplingCount\":\"24000\""}},
      // A byte rate of 17,179.9 Mb/s needs a billion two-byte samples a second: the rate beside
      // it gives the byte rate instead.
      {"WAV whose byte rate no rate can give",
       "bytes.wav",
       {"-f", "lavfi", "-i", "sine=r=48000:d=0.5", "-c:a", "pcm_s16le"},
       {{"fmt ", 16, 0x7FFFFFFF, false}},
       {"17179869176", "17179.9", "Mb/s"},
       {"\"Duration\":\"0.500\"", "\"BitRate\":\"768000\"", "\"SamplingRate\":\"48000\""}},
      // Both damaged: no duration or bit rate follows, the count from the bytes stays.
      {"WAV whose rate and byte rate are both damaged",
       "both.wav",
       {"-f", "lavfi", "-i", "sine=r=48000:d=0.5", "-c:a", "pcm_s16le"},
       {{"fmt ", 12, 4294967295u, false}, {"fmt ", 16, 4294967295u, false}},
       {"4294967295", "34359738360", "Mb/s", "Duration"},
       {"\"SamplingCount\":\"24000\"", "\"StreamSize\":\"48000\""}},
      // A Matroska AAC track whose SamplingFrequency (the double after B5 88) reads 44,100 x 2^32:
      // neither the rate nor the count made from it over the track's second is given.
      {"Matroska AAC at 189,408,057,753,600 samples a second",
       "rate.mkv",
       {"-f", "lavfi", "-i", "sine=r=44100:d=1", "-c:a", "aac"},
       {{"\xB5\x88", 2, 0x42E58880u, true}},
       {"189408057753", "\"SamplingCount\""},
       {"\"Format\":\"AAC\"", "\"BitRate\":\""}},
      {"MP4 whose last frame is short",
       "short.mp4",
       {"-f", "lavfi", "-i", "sine=r=48000:d=1.01", "-c:a", "aac", "-use_editlist", "0", "-movie_timescale", "48000"},
       {{"tkhd", 24, 48000, true}},
       {},
       {"\"Source_Duration_LastFrame\":\"-0.014\"", "\"Source_Duration\":\"1.031\""}},
  };
  for (const impossibleFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = impossibleMadeFile(dir, c.file, c.argv, c.patches);
    auto report = AnalyzeFile(Context::Background(), path);
    ASSERT_TRUE(report.has_value());
    const std::string text = RenderWithOptions({*report}, "TEXT", "").value_or("");
    const std::string json = RenderWithOptions({*report}, "JSON", "").value_or("");
    for (const char* gone : c.gone) {
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
      EXPECT_EQ(json.find(gone), std::string::npos) << gone << " in\n" << json;
    }
    for (const char* kept : c.kept) EXPECT_NE(json.find(kept), std::string::npos) << kept << " in\n" << json;
  }
}

// A Matroska video track whose default duration is 1 ns, a billion frames a second, in a file
// whose one frame shows for the segment's second: no rate or count follows from the 1 ns, and
// the text and JSON give the video the same second.
TEST(ImpossibleValues, AMatroskaFrameOfOneNanosecond) {
  testing::TempDir dir;
  testing::MatroskaTestFile f;
  f.tracks.push_back(testing::MatroskaVideoTrack(1, "V_VP9", 320, 240, 1));
  const uint64_t second = std::bit_cast<uint64_t>(1000.0);  // ms at the default scale
  testing::Bytes duration;
  for (int i = 7; i >= 0; --i) duration.push_back(uint8_t(second >> (8 * i)));
  f.duration = duration;
  f.clusters.push_back({0, {{1, 0, testing::Bytes(200, 0x11)}}});
  const testing::Bytes bytes = testing::MatroskaTestFileBytes(f);
  const std::string path = dir.WriteFile("ns.mkv", std::string(bytes.begin(), bytes.end())).string();
  auto report = AnalyzeFile(Context::Background(), path);
  ASSERT_TRUE(report.has_value());
  const std::string text = RenderWithOptions({*report}, "TEXT", "").value_or("");
  const std::string json = RenderWithOptions({*report}, "JSON", "").value_or("");
  for (const char* gone : {"1000000000", "FPS", "\"FrameRate\""}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
    EXPECT_EQ(json.find(gone), std::string::npos) << gone << " in\n" << json;
  }
  const size_t videoText = text.find("\nVideo\n");
  ASSERT_NE(videoText, std::string::npos) << text;
  EXPECT_NE(text.find("Duration                                 : 1 s 0 ms", videoText), std::string::npos) << text;
  const size_t videoJSON = json.find("\"@type\":\"Video\"");
  ASSERT_NE(videoJSON, std::string::npos) << json;
  EXPECT_NE(json.find("\"Duration\":\"1.000", videoJSON), std::string::npos) << json;
}

}  // namespace
}  // namespace pomex::darodirar::analyser
