/*
 * Tests the raw video scan and the report built from it in two ways. Streams written by ffmpeg are
 * compared with what ffprobe says of them, both through the scan itself and through the full
 * analysis. Small hand-made streams then pin down exact values and the edges: a bare start code,
 * start codes that overlap or straddle a read, and heads that must be refused. Capped reads are
 * checked against a whole read of the same file.
 */
#include "darodirar/analyser/container/mpegps/raw_video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/context.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/container/file_format_support_test.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "testing/video_bits.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

namespace tk = pomex::testing;

// Makes one MPEG-1 and one MPEG-2 stream, two seconds at 25 frames per second, once for the whole
// suite. The tests only read them, so they can share the directory.
class RawMPEGVideoFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    for (const char* codec : {"mpeg1video", "mpeg2video"}) {
      // The explicit output format makes ffmpeg write a bare elementary stream, whatever the file
      // extension suggests.
      auto r = tk::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t",
                            "2", "-c:v", codec, "-f", codec, Path(codec)});
      // One failure keeps ok_ false for the rest of the suite. It is recorded here and asserted in
      // each test, as this setup runs before any test body.
      ok_ = ok_ && r && r->exit_code == 0;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const char* codec) { return dir_->Join(std::string(codec) + ".m2v").string(); }
  static inline tk::TempDir* dir_ = nullptr;
  static inline bool ok_ = true;
};

TEST_F(RawMPEGVideoFixtures, PicturesAndSizeAgreeWithFFprobe) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  ASSERT_TRUE(ok_) << "ffmpeg could not write the fixtures";
  for (const char* codec : {"mpeg1video", "mpeg2video"}) {
    SCOPED_TRACE(codec);
    // Counting frames makes ffprobe decode the stream, so its number is independent of the start
    // codes counted here.
    auto pr = tk::RunTool({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", Path(codec)});
    ASSERT_TRUE(pr && pr->exit_code == 0);
    const nlohmann::json st = nlohmann::json::parse(pr->stdout_text)["streams"][0];
    auto f = mediaFile::Open(Path(codec), Context::Background());
    ASSERT_TRUE(f.has_value());
    const int64_t size = *f->Size();
    mpeg2VideoParser parser;
    const rawMPEGVideoScan whole = parseMPEGVideoStream(*f, size, parser);
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.bytesRead, size);
    // ffprobe writes this count as a JSON string, unlike width and height, hence the conversion.
    EXPECT_EQ(whole.pictures, std::stoll(st.value("nb_read_frames", "0")));
    const mpeg2VideoInfo v = parser.finalize();
    EXPECT_EQ(v.Width, st.value("width", 0u));
    EXPECT_EQ(v.Height, st.value("height", 0u));
    EXPECT_DOUBLE_EQ(v.FrameRate, 25);

    // Within a cap: only the cap is read.
    mpeg2VideoParser capped;
    // Needs its own parser, since the first has already taken in the whole stream and been
    // finalized. The scan starts again at offset 0.
    const rawMPEGVideoScan part = parseMPEGVideoStream(*f, size, capped, size / 2);
    ASSERT_TRUE(part.ok);
    // The scan stops exactly at the cap with the size not reached, so neither condition for a
    // complete read holds.
    EXPECT_FALSE(part.complete);
    EXPECT_EQ(part.bytesRead, size / 2);
    EXPECT_LT(part.pictures, whole.pictures);
  }
}

// The report of a whole raw file: General and the one Video stream against ffprobe's stream.
TEST_F(RawMPEGVideoFixtures, ReportAgreesWithFFprobe) {
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  ASSERT_TRUE(ok_) << "ffmpeg could not write the fixtures";
  for (const char* codec : {"mpeg1video", "mpeg2video"}) {
    SCOPED_TRACE(codec);
    auto pr = tk::RunTool({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", Path(codec)});
    ASSERT_TRUE(pr && pr->exit_code == 0);
    const nlohmann::json st = nlohmann::json::parse(pr->stdout_text)["streams"][0];
    auto report = AnalyzeFileWithOptions(Context::Background(), Path(codec), {});
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->Streams.size(), 1u);
    const Stream& v = report->Streams[0];
    using fileformattest::seedValue;
    const int64_t frames = std::stoll(st.value("nb_read_frames", "0"));
    const bool two = std::string(codec) == "mpeg2video";
    EXPECT_EQ(v.Kind, "Video");
    EXPECT_EQ(seedValue(v, "Format"), "MPEG Video");
    EXPECT_EQ(seedValue(v, "Format_Version"), two ? "2" : "1");
    EXPECT_EQ(seedValue(v, "Width"), std::to_string(st.value("width", 0)));
    EXPECT_EQ(seedValue(v, "Height"), std::to_string(st.value("height", 0)));
    EXPECT_EQ(seedValue(v, "FrameCount"), std::to_string(frames));
    EXPECT_EQ(seedValue(v, "FrameRate"), "25.000");
    // Each frame lasts 40 ms at 25 frames per second, so 50 frames make 2000.
    EXPECT_EQ(seedValue(v, "Duration"), std::to_string(frames * 40));
    EXPECT_EQ(seedValue(v, "ScanType"), "Progressive");
    EXPECT_EQ(seedValue(v, "StreamSize"), std::to_string(std::filesystem::file_size(Path(codec))));
    // Returns the first field with that name, or a marker text that makes a missing field visible
    // in the failure message.
    const auto general = [&](const char* label) {
      for (const Field& f : report->General.Fields)
        if (f.Name == label) return f.Value;
      return std::string("<none>");
    };
    // The General section gives version 2 for both codecs, even where the stream's own
    // Format_Version is 1.
    EXPECT_EQ(general("Format version"), "Version 2");
    EXPECT_EQ(general("FileExtension_Invalid"), "mpgv mpv mp1v m1v mp2v m2v");
    // The fixtures are far smaller than the default cap of 32 MiB, so no read window is cut.
    EXPECT_TRUE(report->CutReadWindows.empty());
  }
}

// A file longer than the cap: its picture count is scaled from the share read, and the capped
// window says the read was cut.
TEST_F(RawMPEGVideoFixtures, CappedReadIsEstimated) {
  ASSERT_TRUE(ok_) << "ffmpeg could not write the fixtures";
  auto f = mediaFile::Open(Path("mpeg2video"), Context::Background());
  ASSERT_TRUE(f.has_value());
  const int64_t size = *f->Size();
  const mpegVideoParse whole = ParseMPEGVideo(*f, size);
  ASSERT_TRUE(whole.ok);
  EXPECT_FALSE(whole.estimated);
  // Has to be checked before the capped parse, which records its cut window on this same file
  // object.
  EXPECT_TRUE(f->CutWindows().empty());
  const mpegVideoParse part = ParseMPEGVideo(*f, size, size / 2);
  ASSERT_TRUE(part.ok);
  EXPECT_TRUE(part.estimated);
  EXPECT_EQ(f->CutWindows(), std::vector<std::string>{std::string(kRawMPEGVideoWindow)});
  const double all = std::stod(fileformattest::seedValue(whole.streams[0], "FrameCount"));
  const double guess = std::stod(fileformattest::seedValue(part.streams[0], "FrameCount"));
  // The estimate assumes the pictures are spread evenly over the bytes, but coded pictures differ
  // in size, so a fifth either way is allowed.
  EXPECT_NEAR(guess, all, all * 0.2);
  EXPECT_NEAR(part.info.DurationSeconds, whole.info.DurationSeconds, whole.info.DurationSeconds * 0.2);
}

namespace vt = pomex::testing::videotest;

// A sequence header of 320 x 240 at 25 frames per second, with no matrices loaded.
vt::Bytes rawSequenceHeader() {
  vt::BitWriter w;
  // The fields add up to 96 bits, exactly 12 bytes, so a start code appended after the header is
  // byte-aligned. Frame rate code 3 is the one for 25 per second.
  w.Bits(32, 0x1B3).Bits(12, 320).Bits(12, 240).Bits(4, 1).Bits(4, 3).Bits(18, 1000).Bit(1).Bits(10, 20);
  w.Bit(0).Bit(0).Bit(0);
  return w.bytes();
}

std::string rawWrite(const tk::TempDir& dir, const vt::Bytes& bytes) {
  const std::string path = dir.Join("raw.m2v").string();
  // The stream is a temporary, closed at the end of this statement, so the bytes are on file
  // before the path is returned. Every call overwrites the same name.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

TEST(RawMPEGVideoTest, SyntheticStreams) {
  tk::TempDir dir;
  using fileformattest::seedValue;
  {
    // The sequence start code alone: the parser's defaults and the generated size.
    auto f = mediaFile::Open(rawWrite(dir, {0, 0, 1, 0xB3}), Context::Background());
    ASSERT_TRUE(f.has_value());
    // Four bytes are the shortest input the scan accepts.
    const mpegVideoParse r = ParseMPEGVideo(*f, 4);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.streams.size(), 1u);
    EXPECT_EQ(seedValue(r.streams[0], "Format"), "MPEG Video");
    EXPECT_EQ(seedValue(r.streams[0], "Format_Settings_BVOP"), "No");
    EXPECT_EQ(seedValue(r.streams[0], "Format_Settings_Matrix"), "Default");
    EXPECT_EQ(seedValue(r.streams[0], "StreamSize"), "4");
    // With neither a frame rate nor a picture there is no duration, which also leaves the overall
    // bit rate mode empty.
    EXPECT_EQ(seedValue(r.streams[0], "Duration"), "<none>");
    EXPECT_EQ(r.info.DurationSeconds, 0);
    EXPECT_TRUE(r.info.OverallBitRateMode.empty());
  }
  {
    // 250 pictures at 25 FPS: ten seconds.
    vt::Bytes es = rawSequenceHeader();
    // Each round adds one 10-byte picture whose filler forms no further start code. With the
    // 12-byte header the stream is 2512 bytes.
    for (int i = 0; i < 250; ++i) es.insert(es.end(), {0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8, 0x11, 0x22});
    auto f = mediaFile::Open(rawWrite(dir, es), Context::Background());
    ASSERT_TRUE(f.has_value());
    const mpegVideoParse r = ParseMPEGVideo(*f, int64_t(es.size()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(seedValue(r.streams[0], "Duration"), "10000");
    EXPECT_EQ(seedValue(r.streams[0], "FrameCount"), "250");
    // 2512 bytes over 10 seconds are 2009.6 bits per second, rounded to 2010.
    EXPECT_EQ(seedValue(r.streams[0], "BitRate"), std::to_string(std::llround(double(es.size()) * 8 / 10)));
    EXPECT_DOUBLE_EQ(r.info.DurationSeconds, 10);
    EXPECT_EQ(r.info.OverallBitRateMode, "Variable");
    EXPECT_EQ(seedValue(r.streams[0], "Delay"), "<none>");  // no GOP header
  }
  struct countCase {
    const char* name;
    vt::Bytes body;
    size_t at;  // where the body goes
    int64_t pictures;
  };
  // In the first body the fourth byte ends one picture start code and begins the next. The second
  // body starts two bytes before the 1 MiB mark, so its code is found across a read ending there
  // only if the scan carries its last bytes over.
  const countCase counts[] = {
      {"overlapping", {0, 0, 1, 0, 0, 1, 0}, 4, 2},
      {"split between reads", {0, 0, 1, 0}, (1u << 20) - 2, 1},
  };
  for (const countCase& c : counts) {
    // The 0x55 filler holds neither zeros nor ones, so it cannot complete a start code next to the
    // body.
    vt::Bytes es(c.at + c.body.size() + 16, 0x55);
    const uint8_t head[] = {0, 0, 1, 0xB3};
    std::copy_n(head, 4, es.begin());
    std::copy(c.body.begin(), c.body.end(), es.begin() + std::ptrdiff_t(c.at));
    auto f = mediaFile::Open(rawWrite(dir, es), Context::Background());
    ASSERT_TRUE(f.has_value());
    mpeg2VideoParser parser;
    const rawMPEGVideoScan scan = parseMPEGVideoStream(*f, int64_t(es.size()), parser);
    ASSERT_TRUE(scan.ok) << c.name;
    EXPECT_EQ(scan.pictures, c.pictures) << c.name;
  }
}

// The heads are a pack start code, three bytes that are too few to compare, and an empty file. The
// first also holds a picture start code further on, which must not rescue it.
TEST(RawMPEGVideoTest, HeadMustBeASequenceHeader) {
  tk::TempDir dir;
  for (const std::vector<uint8_t>& head :
       {std::vector<uint8_t>{0, 0, 1, 0xBA, 0, 0, 1, 0}, std::vector<uint8_t>{0, 0, 1}, std::vector<uint8_t>{}}) {
    const std::string path = dir.Join("bad.m2v").string();
    // Opening for output truncates, so nothing of the previous, longer head remains.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    auto f = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(f.has_value());
    mpeg2VideoParser parser;
    EXPECT_FALSE(parseMPEGVideoStream(*f, int64_t(head.size()), parser).ok) << head.size();
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
