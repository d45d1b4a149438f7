// Program-stream reports of ffmpeg-made files against ffprobe's view of the same files, and the
// texts the finaliser fixes exactly.
#include "darodirar/analyser/container/mpegps/ps_finalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/container/mpegps/ps_captions_text.h"
#include "darodirar/analyser/container/mpegps/ps_durations.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/dvd_subpicture_writer.h"
#include "testing/ffmpeg_sources.h"
#include "testing/mpegts_writer.h"
#include "testing/ps_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

// Checks program-stream reports in two ways. Some tests analyse whole files, encoded by ffmpeg or
// assembled from test-kit packs, and compare the report with ffprobe's JSON or with figures worked
// out from the time stamps. The others fill parser records by hand and pass them to finalizeMPEGPS
// or buildCCTextStream, which skips the byte walk and isolates one rule. The encoded files are
// written once before the suite's first test into a shared directory, and the tests that read them
// first assert that every encode succeeded. The lookup helpers separate a stream's canonical seed
// values from its displayed fields, because the two can differ in text and in number.
struct psFixture {
  const char* file;
  std::vector<std::string> args;  // muxer and codec arguments
};

// 2 s of 25 fps video and a 48 kHz stereo tone.
const std::vector<psFixture>& psFixtures() {
  // Built at the first call and then shared, so the encoding loop and the comparison loop walk the
  // same names and arguments.
  static const std::vector<psFixture> kFixtures = {
      {"mpeg2_ac3.vob", {"-f", "vob", "-c:v", "mpeg2video", "-c:a", "ac3"}},
      {"mpeg1_mp2.mpg", {"-f", "mpeg", "-c:v", "mpeg1video", "-c:a", "mp2"}},
      {"mpeg1_mp3.mpg", {"-f", "mpeg", "-c:v", "mpeg1video", "-c:a", "libmp3lame"}},
      {"mpeg2_ac3_dvd.mpg", {"-f", "dvd", "-c:v", "mpeg2video", "-c:a", "ac3"}},
      {"pal_dvd.mpg", {"-target", "pal-dvd"}},
      {"ntsc_dvd_pcm.mpg", {"-target", "ntsc-dvd", "-c:a", "pcm_dvd"}},
      {"mpeg2_dts.vob", {"-f", "vob", "-c:v", "mpeg2video", "-c:a", "dca", "-strict", "-2"}},
  };
  return kFixtures;
}

std::string psExpectedFormat(const std::string& codec) {
  // The keys are the codec names ffprobe prints, not the encoder names in the arguments:
  // libmp3lame probes as mp3 and dca as dts.
  const std::map<std::string, std::string> kFormats = {
      {"mpeg1video", "MPEG Video"}, {"mpeg2video", "MPEG Video"},   {"ac3", "AC-3"},
      {"mp2", "MPEG Audio"},        {"mp3", "MPEG Audio"},          {"dts", "DTS"},
      {"pcm_dvd", "PCM"},           {"dvd_nav_packet", "DVD-Video"}};
  auto it = kFormats.find(codec);
  // An unlisted codec gives "?" and its name, which matches no reported format, so the failing
  // comparison shows what is missing from the table.
  return it == kFormats.end() ? "?" + codec : it->second;
}

class PSFixtures : public ::testing::Test {
 protected:
  // A failed encode is noted in ok_ rather than asserted here. Tests that build their own streams
  // can still run, and those that need these files reach their tool check before they assert ok_.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    for (const psFixture& f : psFixtures()) {
      auto r = testing::RunTool(testing::FFmpegTestSourceArgv("352x288", "2", f.args, Path(f.file)));
      // Once false, ok_ stays false, yet the remaining files are still encoded because the tool
      // runs before this line. The result is tested before it is dereferenced.
      ok_ = ok_ && r && r->exit_code == 0;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Needs dir_, so it may be called only between SetUpTestSuite and TearDownTestSuite.
  static std::string Path(const char* name) { return dir_->Join(name).string(); }

  // Counting packets makes ffprobe read the whole file and fill nb_read_packets, from which the
  // MP3 and video durations are worked out below.
  static nlohmann::json Probe(const std::string& path) {
    auto r = testing::RunTool(
        {"ffprobe", "-v", "error", "-count_packets", "-show_streams", "-show_format", "-of", "json", path});
    if (!r || r->exit_code != 0) return {};
    // With exceptions off, unreadable output gives a discarded value. Like the null value returned
    // above, it contains no "streams", so the callers' one check covers both failures.
    return nlohmann::json::parse(r->stdout_text, nullptr, false);
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline bool ok_ = true;
};

// An absent seed and an empty one both come back as an empty string. Where absence itself matters,
// the tests ask canonicalSeedValue directly.
std::string psSeed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

// Collects every field under the label in report order, since a label can occur twice. Comparing
// the result with a one-element vector therefore checks the value and also that it is shown once.
std::vector<std::string> psTexts(const Stream& s, std::string_view label) {
  std::vector<std::string> out;
  for (const Field& f : s.Fields)
    if (f.Name == label) out.push_back(f.Value);
  return out;
}

// Counts n down on matching kinds only, as the && stops before n-- for the others. With Text,
// Audio, Audio and n = 1, the first Audio lowers n to 0 and the second is returned. The pointer
// goes into the vector and lasts no longer than its elements; too few matches give null.
const Stream* psNth(const std::vector<Stream>& streams, std::string_view kind, int n) {
  for (const Stream& s : streams)
    if (s.Kind == kind && n-- == 0) return &s;
  return nullptr;
}

// ffprobe writes these numbers as JSON strings, hence the string default and the conversion; a
// missing key counts as 0.
double psProbeNumber(const nlohmann::json& j, const char* key) { return std::stod(j.value(key, std::string("0"))); }

TEST_F(PSFixtures, ReportsAgreeWithFFprobe) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  ASSERT_TRUE(ok_) << "ffmpeg could not write the fixtures";
  for (const psFixture& f : psFixtures()) {
    SCOPED_TRACE(f.file);
    const nlohmann::json probe = Probe(Path(f.file));
    ASSERT_TRUE(probe.contains("streams"));
    auto report = AnalyzeFile(Context::Background(), Path(f.file));
    ASSERT_TRUE(report.has_value()) << report.error().Message();
    EXPECT_EQ(psSeed(report->General, "Format"), "MPEG-PS");
    const double fileDuration = psProbeNumber(probe["format"], "duration");
    // The seed is in milliseconds and ffprobe's value in seconds. The 50 ms tolerance is a little
    // more than one 25 fps frame of 40 ms.
    EXPECT_NEAR(parseFloatValue(psSeed(report->General, "Duration")).value_or(0) / 1000, fileDuration, 0.05);
    EXPECT_EQ(report->Streams.size(), probe["streams"].size());
    double videoStart = -1;
    std::map<std::string, int> seen;
    for (const nlohmann::json& ps : probe["streams"]) {
      const std::string type = ps.value("codec_type", "");
      const std::string codec = ps.value("codec_name", "");
      const std::string kind = type == "video" ? "Video" : type == "audio" ? "Audio" : type == "data" ? "Menu" : "Text";
      // Streams are paired by kind and by occurrence within that kind, not by index. The report is
      // sorted by stream key, so AC-3 at 0xBD80 comes before video at 0xE0FF whatever order
      // ffprobe lists them in.
      const Stream* s = psNth(report->Streams, kind, seen[kind]++);
      ASSERT_NE(s, nullptr) << codec;
      SCOPED_TRACE(codec);
      EXPECT_EQ(psTexts(*s, "Format"), std::vector<std::string>{psExpectedFormat(codec)});
      // A Menu stream has no ID to compare, so its format is all that is checked.
      if (kind == "Menu") continue;
      // ffprobe names a private stream 1 sub-stream by the sub-stream id alone.
      const int id = std::stoi(ps.value("id", std::string("0x0")), nullptr, 16);
      // An id such as 0x1e0 holds the start code's last byte and becomes "224", while 0x80 is a
      // sub-stream of private stream 1 (0xBD, 189) and becomes "189-128".
      EXPECT_EQ(psSeed(*s, "ID"), id >= 0x100 ? std::to_string(id & 0xFF) : "189-" + std::to_string(id));
      double frame = 0;
      if (type == "video") {
        EXPECT_EQ(psSeed(*s, "Width"), std::to_string(ps.value("width", 0)));
        EXPECT_EQ(psSeed(*s, "Height"), std::to_string(ps.value("height", 0)));
        const std::string rate = ps.value("r_frame_rate", "0/1");
        // stod stops at the slash, so the first call reads the numerator: "30000/1001" gives 30000
        // / 1001, about 29.97.
        const double fps = std::stod(rate) / std::stod(rate.substr(rate.find('/') + 1));
        EXPECT_NEAR(parseFloatValue(psSeed(*s, "FrameRate")).value_or(0), fps, 0.001);
        EXPECT_EQ(psSeed(*s, "Format_Version"), codec == "mpeg1video" ? "1" : "2");
        frame = 1 / fps;
        // The AC-3 delay check below reads this, so it depends on ffprobe listing the video before
        // the audio; until then the value is -1.
        videoStart = psProbeNumber(ps, "start_time");
      } else {
        // DTS reports its identity and duration only.
        if (codec != "dts") {
          EXPECT_EQ(psSeed(*s, "Channels"), std::to_string(ps.value("channels", 0)));
          EXPECT_EQ(psSeed(*s, "SamplingRate"), ps.value("sample_rate", std::string()));
        }
        // One AC-3 frame, 32 ms, is the duration tolerance for all audio here. An MPEG audio frame
        // of 1152 samples lasts 24 ms and fits within it.
        frame = 1536.0 / 48000;
        if (codec == "ac3") {
          EXPECT_EQ(psTexts(*s, "Frame rate"), std::vector<std::string>{"31.250 FPS (1536 SPF)"});
          EXPECT_EQ(psTexts(*s, "Dialog Normalization").size(), 1u);
          // The delay text follows the first time stamps in whole milliseconds.
          const int64_t delay = std::llround(psProbeNumber(ps, "start_time") * 1000) - std::llround(videoStart * 1000);
          if (delay != 0) {
            EXPECT_EQ(psTexts(*s, "Delay relative to video"), std::vector<std::string>{formatDelayMs(delay)});
          }
        }
        if (codec == "mp2") {
          EXPECT_EQ(psTexts(*s, "Frame rate"), std::vector<std::string>{"41.667 FPS (1152 SPF)"});
          EXPECT_EQ(psSeed(*s, "Format_Profile"), "Layer 2");
        }
        if (codec == "pcm_dvd") {
          // 48000 samples × 16 bits × 2 channels.
          EXPECT_EQ(psSeed(*s, "BitRate"), "1536000");
        }
      }
      if (ps.contains("duration") && codec != "dts") {
        double want = psProbeNumber(ps, "duration");
        // ffprobe trims the encoder delay and padding of MP3; the stream holds every frame.
        if (codec == "mp3") want = psProbeNumber(ps, "nb_read_packets") * 1152 / 48000;
        // ffprobe's video duration moves with how the encoder's threads ordered the last
        // time stamps; the frame count does not.
        if (type == "video" && frame > 0) want = psProbeNumber(ps, "nb_read_packets") * frame;
        const double got = parseFloatValue(psSeed(*s, "Duration")).value_or(0) / 1000;
        // One frame plus 1.5 ms either way: 41.5 ms for 25 fps video and 33.5 ms for audio.
        EXPECT_NEAR(got, want, frame + 0.0015);
      }
    }
  }
}

TEST_F(PSFixtures, AC3ParametersShowTwiceForADVDIFO) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  ASSERT_TRUE(ok_);
  auto file = mediaFile::Open(Path("pal_dvd.mpg"), Context::Background());
  ASSERT_TRUE(file.has_value());
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(Path("pal_dvd.mpg")));
  // The options are set by hand and the parse entry called directly, because the doubled AC-3
  // fields depend on dvdIFO; the same kind of audio shows Dialog Normalization once in the ffprobe
  // comparison.
  mpegPSOptions options;
  options.dvdIFO = true;
  options.vob = true;
  psParseResult r = ParseMPEGPSWithOptions(*file, size, options);
  ASSERT_TRUE(r.found);
  const Stream* ac3 = psNth(r.streams, "Audio", 0);
  ASSERT_NE(ac3, nullptr);
  const std::vector<std::string> dialnorm = psTexts(*ac3, "Dialog Normalization");
  ASSERT_EQ(dialnorm.size(), 2u);
  // The order counts: the bare number comes first and the same number with its unit second.
  EXPECT_EQ(dialnorm[1], dialnorm[0] + " dB");
  // In AC-3, acmod 2 is plain left and right stereo.
  EXPECT_EQ(psTexts(*ac3, "acmod"), std::vector<std::string>{"2"});
  // The Menu stream carries neither an ID nor delay facts.
  const Stream* menu = psNth(r.streams, "Menu", 0);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(psTexts(*menu, "ID").empty());
  EXPECT_FALSE(canonicalSeedValue(*menu, "Delay").has_value());
  const Stream* video = psNth(r.streams, "Video", 0);
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->dvdMPEG2MaxBitRate, 0);
}

// ffmpeg's program-stream muxer takes no AAC: its ADTS frames go into MPEG-1 packs here, one
// frame a packet, as a DVD-less MPEG-1 system stream carries them.
TEST_F(PSFixtures, ADTSAudioInMPEGAudioPackets) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  const std::string adts = Path("tone.aac");
  auto made =
      testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "2", "-ac", "2", "-c:a", "aac", "-f", "adts", adts});
  ASSERT_TRUE(made && made->exit_code == 0);
  std::ifstream in(adts, std::ios::binary);
  // The braces keep this a variable; with parentheses the line would declare a function.
  const testing::Bytes frames{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  testing::Bytes ps;
  uint64_t pts = 90000;
  int count = 0;
  // An ADTS header takes at least 7 bytes, so this bound keeps the length bytes read below inside
  // the buffer.
  for (size_t at = 0; at + 7 <= frames.size();) {
    // The 13-bit frame length, header included, lies across three bytes: the low 2 bits of byte 3,
    // all of byte 4 and the top 3 bits of byte 5. Low bits 1, then 0x02, then 0x20 give 2048 + 16
    // + 1 = 2065.
    const size_t n = (size_t(frames[at + 3] & 3) << 11) | (size_t(frames[at + 4]) << 3) | (frames[at + 5] >> 5);
    // Besides checking the header, this guarantees progress: a length of 0 would keep the loop at
    // the same frame for ever.
    ASSERT_GE(n, 7u);
    ASSERT_LE(at + n, frames.size());
    // A factor of 300 takes the 90 kHz time stamp to the 27 MHz system clock. The clock rises with
    // every pack, so the parser counts no clock restart, which would open a new time stamp
    // segment.
    const testing::Bytes pack = testing::PsPackHeaderBytes({.scr = pts * 300, .mpeg1 = true});
    ps.insert(ps.end(), pack.begin(), pack.end());
    testing::Bytes frame(frames.begin() + static_cast<std::ptrdiff_t>(at),
                         frames.begin() + static_cast<std::ptrdiff_t>(at + n));
    const testing::Bytes pes =
        testing::Mpeg1PesBytes({.stream_id = testing::kPsMpegAudioStream, .pts = pts, .payload = std::move(frame)});
    ps.insert(ps.end(), pes.begin(), pes.end());
    pts += 1920;  // 1024 samples at 48 kHz
    at += n;
    ++count;
  }
  ps.insert(ps.end(), {0x00, 0x00, 0x01, testing::kPsProgramEnd});
  const std::string path = dir_->WriteFile("adts.mpg", std::string(ps.begin(), ps.end())).string();
  auto report = AnalyzeFile(Context::Background(), path);
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  ASSERT_EQ(report->Streams.size(), 1u);
  const Stream& a = report->Streams[0];
  // The stream id maps to MPEG Audio at first; the parser renames the format to AAC once the audio
  // probe reports a profile. The display joins format and profile, while the seeds keep them
  // apart.
  EXPECT_EQ(psTexts(a, "Format"), std::vector<std::string>{"AAC LC"});
  EXPECT_EQ(psSeed(a, "Format"), "AAC");
  EXPECT_EQ(psSeed(a, "Format_AdditionalFeatures"), "LC");
  EXPECT_EQ(psTexts(a, "Muxing mode"), std::vector<std::string>{"ADTS"});
  EXPECT_EQ(psTexts(a, "Frame rate"), std::vector<std::string>{"46.875 FPS (1024 SPF)"});
  EXPECT_TRUE(psTexts(a, "Stream size").empty());
  // The reference is the bare ADTS file, so the expected rate and channels do not depend on how
  // ffprobe reads the assembled program stream.
  const nlohmann::json probe = Probe(adts);
  ASSERT_TRUE(probe.contains("streams"));
  const nlohmann::json& ps0 = probe["streams"][0];
  EXPECT_EQ(psSeed(a, "SamplingRate"), ps0.value("sample_rate", std::string()));
  EXPECT_EQ(psSeed(a, "Channels"), std::to_string(ps0.value("channels", 0)));
  EXPECT_EQ(psSeed(a, "Format_Version"), "4");
  // The PTS span plus three frames, in whole milliseconds.
  const double want = std::floor(((count - 1) * 1920 / 90000.0 + 3 * 1024 / 48000.0) * 1000);
  EXPECT_EQ(psSeed(a, "Duration"), std::to_string(int64_t(want)));
}

// Sub-pictures as a DVD carries them, in private stream 1 sub-stream 0x20: ffmpeg writes none
// from its own sources, so the test kit makes them.
TEST_F(PSFixtures, SubpictureStream) {
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  testing::Bytes ps;
  for (const uint64_t pts : {uint64_t{90000}, uint64_t{180000}, uint64_t{270000}}) {
    const testing::Bytes pack = testing::PsPackHeaderBytes({.scr = pts * 300});
    ps.insert(ps.end(), pack.begin(), pack.end());
    // The sub-stream id has to be the payload's first byte, since the parser takes it from there;
    // 0x20 to 0x3F map to Text in RLE format.
    testing::Bytes payload = testing::DvdSubpicturePrivateHeader(0x20);
    // Pixels holds one value per pixel, so its 8 entries must match 4 × 2.
    const testing::Bytes unit = testing::BuildSubpicture(
        {.Width = 4, .Height = 2, .Pixels = std::vector<uint8_t>(8, 1), .StopDate = uint16_t{40}});
    payload.insert(payload.end(), unit.begin(), unit.end());
    const testing::Bytes pes =
        testing::PesBytes({.stream_id = testing::kPsPrivateStream1, .pts = pts, .payload = std::move(payload)});
    ps.insert(ps.end(), pes.begin(), pes.end());
  }
  ps.insert(ps.end(), {0x00, 0x00, 0x01, testing::kPsProgramEnd});
  const std::string path = dir_->WriteFile("subpictures.vob", std::string(ps.begin(), ps.end())).string();
  const nlohmann::json probe = Probe(path);
  ASSERT_TRUE(probe.contains("streams"));
  ASSERT_EQ(probe["streams"].size(), 1u);
  EXPECT_EQ(probe["streams"][0].value("codec_name", ""), "dvd_subtitle");
  auto report = AnalyzeFile(Context::Background(), path);
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  ASSERT_EQ(report->Streams.size(), 1u);
  const Stream& t = report->Streams[0];
  EXPECT_EQ(t.Kind, "Text");
  // ffprobe's id is hexadecimal, so 0x20 is expected as "189-32".
  EXPECT_EQ(psSeed(t, "ID"),
            "189-" + std::to_string(std::stoi(probe["streams"][0].value("id", std::string("0")), nullptr, 16)));
  EXPECT_EQ(psTexts(t, "Format"), std::vector<std::string>{"RLE"});
  EXPECT_EQ(psTexts(t, "Format/Info"), std::vector<std::string>{"Run-length encoding"});
  EXPECT_EQ(psTexts(t, "Muxing mode"), std::vector<std::string>{"DVD-Video"});
  // From the first time stamp to the last: (270000 - 90000) / 90000 = 2 s. The delay below is the
  // first one, 90000 / 90000 = 1 s.
  EXPECT_EQ(psSeed(t, "Duration"), "2000");
  EXPECT_EQ(psSeed(t, "Delay"), "1.000000000");
}

// Fills a parser without a byte walk, setting the identity, kind, format and order that streamFor
// would set. Time stamps and codec facts are left to the test. Unlike streamFor, add appends the
// key on every call, so an id and sub-stream pair should be added once per record.
struct psRecords {
  psStreamParser p;
  psStream& add(uint8_t id, uint8_t sub, const char* kind, const char* format) {
    const uint16_t key = psStreamKey(id, sub);
    psStream& s = p.streams[key];
    s.id = id;
    s.subID = sub;
    s.kind = kind;
    s.format = format;
    p.streamOrder.push_back(key);
    return s;
  }
};

TEST(PSFinalize, GOPVariability) {
  EXPECT_FALSE(dvdMPEG2GOPIsVariable({}));
  EXPECT_FALSE(dvdMPEG2GOPIsVariable({{12, 40}}));
  EXPECT_TRUE(dvdMPEG2GOPIsVariable({{12, 85}, {6, 15}}));
  // Exactly 90 of 100 still counts as constant, while 85 of 100 above does not; the limit itself
  // belongs to the constant side.
  EXPECT_FALSE(dvdMPEG2GOPIsVariable({{12, 90}, {6, 10}}));
}

// Streams built straight from parser records, for the rules no ffmpeg file shows.
TEST(PSFinalize, StreamIdsOrderAndDrops) {
  psRecords rec;
  psStreamParser& p = rec.p;
  auto add = [&](uint8_t id, uint8_t sub, const char* kind, const char* format) -> psStream& {
    return rec.add(id, sub, kind, format);
  };
  // The keys go in as BD80, C0FF, E0FF, BD20, BFFF, so the order of the result shows the sort and
  // not the order of insertion.
  psStream& ac3 = add(0xBD, 0x80, "Audio", "AC-3");
  ac3.hasAC3 = true;
  ac3.pts.add(90000);
  add(0xC0, 0xFF, "Audio", "MPEG Audio");  // no PTS, nothing decoded: dropped
  add(0xE0, 0xFF, "Video", "MPEG Video");  // no PTS, no picture facts: dropped
  psStream& sub = add(0xBD, 0x20, "Text", "RLE");
  // One second before the 33-bit time stamp wraps; the next stamp is one second after it, so the
  // span is 180000 ticks and not a huge negative step.
  sub.pts.add((uint64_t{1} << 33) - 90000);
  sub.pts.add(90000);  // wrapped once: 2 s
  add(0xBF, 0xFF, "Menu", "DVD-Video");
  psParseResult r = finalizeMPEGPS(p, 1000, {});
  ASSERT_TRUE(r.found);
  // Five records less the two without time stamps or decoded facts.
  ASSERT_EQ(r.streams.size(), 3u);
  EXPECT_EQ(r.streams[0].Kind, "Text");  // key 0xBD20 sorts first
  EXPECT_EQ(psTexts(r.streams[0], "ID"), std::vector<std::string>{"189 (0xBD)-32 (0x20)"});
  EXPECT_EQ(psSeed(r.streams[0], "ID"), "189-32");
  EXPECT_EQ(psSeed(r.streams[0], "Duration"), "2000");
  EXPECT_EQ(r.streams[1].Kind, "Audio");
  EXPECT_EQ(psSeed(r.streams[1], "ID"), "189-128");
  EXPECT_EQ(r.streams[2].Kind, "Menu");
  EXPECT_EQ(r.info.OverallBitRateMode, "Constant");
}

// A video record with captions noted but neither field found yet; each test marks ccOdd or ccEven
// itself to choose the service.
psStream psCaptionVideo() {
  psStream v;
  v.id = 0xE0;
  v.kind = "Video";
  v.format = "MPEG Video";
  v.ccFound = true;
  v.firstPacketOrder = 0;
  return v;
}

std::string psText(const Stream& s, std::string_view label) {
  const std::vector<std::string> all = psTexts(s, label);
  return all.empty() ? "" : all[0];
}

TEST(PSCaptions, ServiceChoice) {
  psStream v = psCaptionVideo();
  // ccFound alone gives no stream; one of the two fields must have been found as well.
  EXPECT_FALSE(buildCCTextStream(&v, 0, 0, 25).has_value());
  v.ccOdd.found = true;
  std::optional<Stream> cc = buildCCTextStream(&v, 0, 0, 25);
  ASSERT_TRUE(cc.has_value());
  EXPECT_EQ(psText(*cc, "ID"), "224 (0xE0)-CC1");
  EXPECT_EQ(psSeed(*cc, "ID"), "224-CC1");
  v.ccEven.found = true;
  cc = buildCCTextStream(&v, 0, 0, 25);
  ASSERT_TRUE(cc.has_value());
  // With both fields found the even one decides, so CC3 replaces CC1.
  EXPECT_EQ(psText(*cc, "Caption service name"), "CC3");
  v.ccFound = false;
  // Clearing ccFound suppresses the stream even though both fields are still marked.
  EXPECT_FALSE(buildCCTextStream(&v, 0, 0, 25).has_value());
  EXPECT_FALSE(buildCCTextStream(nullptr, 0, 0, 25).has_value());
}

TEST(PSCaptions, PopOnTimes) {
  psStream v = psCaptionVideo();
  v.ccOdd.found = true;
  v.ccOdd.firstDisplayPTS = 90000;
  v.ccOdd.lastPTS = 450000;
  std::optional<Stream> cc = buildCCTextStream(&v, 0.5, 10, 23.976);  // counted as 29.97
  ASSERT_TRUE(cc.has_value());
  // Both ends are moved back by four frames at the counted rate, about 133 ms. The shift cancels
  // out of the duration: 450000 - 90000 ticks is 4000 ms.
  const double shift = 4 / 29.97;
  EXPECT_EQ(psText(*cc, "Start time"), formatDuration(1 - shift));
  EXPECT_EQ(psText(*cc, "End time"), formatDuration(5 - shift));
  EXPECT_EQ(psSeed(*cc, "Duration_Start2End"), "4000");
  EXPECT_EQ(psSeed(*cc, "Delay"), "0.500000000");
  EXPECT_EQ(psSeed(*cc, "Video_Delay"), "0.000");
  EXPECT_EQ(psText(*cc, "Count of frames before first event"), "0");  // firstFrame -1
  EXPECT_EQ(psText(*cc, "Type of the first event"), "PopOn");
  EXPECT_EQ(psText(*cc, "Stream size"), "0.00 Byte (0%)");
}

TEST(PSCaptions, FrameCountStartWithoutTimeStamps) {
  psStream v = psCaptionVideo();
  v.ccOdd.found = true;
  v.ccOdd.firstFrame = 30;
  std::optional<Stream> cc = buildCCTextStream(&v, 0, 0, 25);
  ASSERT_TRUE(cc.has_value());
  // Without time stamps the start comes from the frame count: 30 / 25 = 1.2 s less four frames of
  // 40 ms is 1.04 s. No end is known, so the end repeats the start and the duration fields are
  // left out.
  EXPECT_EQ(psText(*cc, "Start time"), "1 s 40 ms");
  EXPECT_EQ(psText(*cc, "End time"), "1 s 40 ms");
  EXPECT_TRUE(psTexts(*cc, "Duration of the visible content").empty());
  EXPECT_FALSE(canonicalSeedValue(*cc, "Duration_Start2End").has_value());
  EXPECT_FALSE(canonicalSeedValue(*cc, "Delay").has_value());
  EXPECT_EQ(psText(*cc, "Count of frames before first event"), "30");
}

// Subpicture, two audio streams and a captioned video, in key order: the caption stream goes
// behind the last audio stream.
TEST(PSFinalize, CaptionStreamFollowsTheLastAudio) {
  psRecords rec;
  psStreamParser& p = rec.p;
  // Every record gets a time stamp here, because a stream with neither time stamps nor decoded
  // facts is dropped and would upset the positions checked below.
  auto add = [&](uint8_t id, uint8_t sub, const char* kind, const char* format) -> psStream& {
    psStream& s = rec.add(id, sub, kind, format);
    s.pts.add(90000);
    return s;
  };
  add(0xE0, 0xFF, "Video", "MPEG Video").ccFound = true;
  p.streams[psStreamKey(0xE0, 0xFF)].ccOdd.found = true;
  // recordPTS normally feeds the parser-wide video tracker along with the stream's own; records
  // filled by hand must set both.
  p.videoPTS.add(90000);
  add(0xBD, 0x20, "Text", "RLE");
  add(0xBD, 0x80, "Audio", "AC-3").hasAC3 = true;
  add(0xBD, 0x81, "Audio", "AC-3").hasAC3 = true;
  psParseResult r = finalizeMPEGPS(p, 1000, {});
  // Four records plus the caption stream built from the video. By key they run BD20, BD80, BD81,
  // E0FF, and the captions go in after BD81.
  ASSERT_EQ(r.streams.size(), 5u);
  EXPECT_EQ(r.streams[0].Kind, "Text");
  EXPECT_EQ(r.streams[1].Kind, "Audio");
  EXPECT_EQ(r.streams[2].Kind, "Audio");
  EXPECT_EQ(psText(r.streams[3], "Format"), "EIA-608");
  EXPECT_EQ(r.streams[4].Kind, "Video");
}

TEST(PSFinalize, SubpictureDelayAgainstTheVideo) {
  for (const bool vob : {true, false}) {
    psRecords r;
    r.add(0xE0, 0xFF, "Video", "MPEG Video").pts.add(93636);
    r.p.videoPTS.add(93636);
    psStream& sub = r.add(0xBD, 0x20, "Text", "RLE");
    sub.pts.add(90000);
    sub.pts.add(180000);
    mpegPSOptions o;
    o.vob = vob;
    psParseResult out = finalizeMPEGPS(r.p, 1000, o);
    const Stream* text = psNth(out.streams, "Text", 0);
    ASSERT_NE(text, nullptr);
    // The sub-picture starts 93636 - 90000 = 3636 ticks, or 40.4 ms, before the video. With vob
    // set the seed goes down to the next whole millisecond, otherwise to the nearest; the
    // displayed text is -40 ms in both cases.
    EXPECT_EQ(psSeed(*text, "Video_Delay"), vob ? "-0.041" : "-0.040");
    EXPECT_EQ(psText(*text, "Delay relative to video"), "-40 ms");
    EXPECT_EQ(psText(*text, "Format/Info"), "Run-length encoding");
  }
  psRecords r;
  r.add(0xE0, 0xFF, "Video", "MPEG Video").pts.add(90040);
  r.p.videoPTS.add(90040);
  r.add(0xBD, 0x20, "Text", "RLE").pts.add(90000);  // 0.44 ms early: rounds to 0
  psParseResult out = finalizeMPEGPS(r.p, 1000, {});
  EXPECT_TRUE(psTexts(*psNth(out.streams, "Text", 0), "Delay relative to video").empty());
}

// A parser in the stream's video probe, as the walk leaves one, for facts set by hand.
mpeg2VideoParser& psVideoParser(psStreamParser& p, uint16_t key) {
  videoStreamProbe& v = p.videoProbeFor(key);
  // An existing parser is kept, so facts set by an earlier call survive. The probe owns it, and
  // the returned reference lasts only as long as that parser.
  if (!v.mpeg2) v.mpeg2 = std::make_unique<mpeg2VideoParser>();
  return *v.mpeg2;
}

TEST(PSFinalize, DurationFromTheFirstGOPAndConstantMode) {
  psRecords r;
  // A single time stamp spans no time, so the duration has to come from the GOP: 12 pictures at 25
  // fps are 480 ms, which also becomes the container's duration.
  r.add(0xE0, 0xFF, "Video", "MPEG Video").pts.add(90000);
  mpeg2VideoParser& vp = psVideoParser(r.p, psStreamKey(0xE0, 0xFF));
  vp.info.Width = 720;
  vp.info.Height = 576;
  vp.info.FrameRate = 25;
  vp.gopLengthCounts = {{12, 1}};
  psParseResult out = finalizeMPEGPS(r.p, 1000, {});
  ASSERT_EQ(out.streams.size(), 1u);
  EXPECT_EQ(psSeed(out.streams[0], "Duration"), "480");
  EXPECT_EQ(psText(out.streams[0], "Bit rate mode"), "Constant");
  EXPECT_EQ(out.info.OverallBitRateMode, "Constant");
  EXPECT_DOUBLE_EQ(out.info.DurationSeconds, 0.48);
}

TEST(PSFinalize, ContainerValuesWithoutVideoOrAudioTimes) {
  psRecords r;
  psStream& menu = r.add(0xBF, 0xFF, "Menu", "DVD-Video");
  menu.bytes = 100;
  // Only the tracker shared by all streams has times here, so the container duration falls back to
  // it: (270000 - 90000) / 90000 = 2 s.
  r.p.anyPTS.add(90000);
  r.p.anyPTS.add(270000);
  psParseResult out = finalizeMPEGPS(r.p, 1000, {});
  EXPECT_DOUBLE_EQ(out.info.DurationSeconds, 2);
  // A Menu stream has no bit rate mode to contribute, so the overall mode stays empty rather than
  // turning constant.
  EXPECT_EQ(out.info.OverallBitRateMode, "");
  // AC-3 is constant; an MPEG video whose parser says variable makes the whole variable.
  psRecords mixed;
  psStream& ac3 = mixed.add(0xBD, 0x80, "Audio", "AC-3");
  ac3.hasAC3 = true;
  ac3.pts.add(90000);
  mixed.add(0xE0, 0xFF, "Video", "MPEG Video").pts.add(90000);
  psVideoParser(mixed.p, psStreamKey(0xE0, 0xFF)).info.BitRateMode = "Variable";
  out = finalizeMPEGPS(mixed.p, 1000, {});
  EXPECT_EQ(out.info.OverallBitRateMode, "Variable");
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
