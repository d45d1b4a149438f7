// AVC carried in program-stream video packets, as ffmpeg's VOB muxer writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/context.h"
#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/mpegts_writer.h"
#include "testing/ps_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

namespace tk = pomex::testing;
using tk::Bytes;

Bytes avcEncode(const tk::TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  const std::string path = dir.Join(name).string();
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  tk::RunToolOk(argv);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Noise makes the pictures large where a test needs megabytes.
std::vector<std::string> avcArgs(const std::string& size, const std::string& seconds, const std::string& params,
                                 const std::string& rate, const std::string& format, bool noise = false) {
  // The fast preset (Constrained Baseline) only where megabytes of noise are encoded.
  const std::string source = "testsrc2=size=" + size + ":rate=25" + (noise ? ",noise=alls=60:allf=t" : "");
  return {"-f",           "lavfi", "-i",      source,    "-t",
          seconds,        "-c:v",  "libx264", "-preset", noise ? "ultrafast" : "medium",
          "-x264-params", params,  "-b:v",    rate,      "-f",
          format};
}

// The first video stream (ffmpeg writes AVC under stream id 0xE2).
const psStream& avcStream(const psStreamParser& p) {
  static const psStream none;
  for (const auto& [key, s] : p.streams)
    if (s.kind == "Video") return s;
  return none;
}

// The bytes the first video stream's probe still holds to read AVC from.
size_t avcBufferSize(const psStreamParser& p) {
  for (const auto& [key, s] : p.streams)
    if (s.kind == "Video") return p.sink.videoStream(key)->whole->avcBuffer.size();
  return 0;
}

TEST(PSAVCTest, FieldsAgreeWithFFprobe) {
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  tk::TempDir dir;
  const Bytes vob = avcEncode(dir, "avc.vob", avcArgs("352x288", "1", "keyint=25", "500k", "vob"));
  ProcessResult probe;
  tk::RunToolOk({ffprobe, "-v", "error", "-show_streams", "-of", "json", dir.Join("avc.vob").string()}, &probe);
  const nlohmann::json st = nlohmann::json::parse(probe.stdout_text)["streams"][0];
  psStreamParser p;
  ASSERT_TRUE(p.parseReader(psSpanSource(vob)));
  const psStream& s = avcStream(p);
  EXPECT_EQ(s.format, "AVC");
  EXPECT_TRUE(s.videoIsH264);
  EXPECT_FALSE(s.videoIsMPEG2);
  ASSERT_TRUE(s.hasVideoFields);
  EXPECT_EQ(s.videoWidth, st.value("width", 0u));
  EXPECT_EQ(s.videoHeight, st.value("height", 0u));
  EXPECT_DOUBLE_EQ(s.videoFrameRate, 25);
  EXPECT_EQ(s.videoAVC.profile, st.value("profile", ""));
  const int level = st.value("level", 0);
  EXPECT_EQ(s.videoAVC.level,
            "L" + std::to_string(level / 10) + (level % 10 != 0 ? "." + std::to_string(level % 10) : ""));
  bool profileField = false;
  for (const Field& f : s.videoFields) profileField = profileField || f.Name == "Format profile";
  EXPECT_TRUE(profileField);
  EXPECT_LE(avcBufferSize(p), size_t{4} << 20);
}

TEST(PSAVCTest, AnamorphicPicturesTakeTheSampleAspectRatio) {
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  tk::TempDir dir;
  std::vector<std::string> args = avcArgs("352x288", "1", "keyint=25", "500k", "vob");
  args.insert(args.end() - 2, {"-vf", "setsar=64/45"});
  avcEncode(dir, "anamorphic.vob", args);
  ProcessResult probe;
  tk::RunToolOk({ffprobe, "-v", "error", "-show_streams", "-of", "json", dir.Join("anamorphic.vob").string()}, &probe);
  const nlohmann::json st = nlohmann::json::parse(probe.stdout_text)["streams"][0];
  ASSERT_EQ(st.value("sample_aspect_ratio", ""), "64:45");
  auto r = AnalyzeFile(Context::Background(), dir.Join("anamorphic.vob").string());
  ASSERT_TRUE(r.has_value());
  const Stream* v = nullptr;
  for (const Stream& s : r->Streams)
    if (s.Kind == "Video") v = &s;
  ASSERT_NE(v, nullptr);
  const double want = 64.0 * st.value("width", 0) / (45.0 * st.value("height", 0));
  EXPECT_NEAR(parseFloatValue(canonicalSeedValue(*v, "DisplayAspectRatio").value_or("")).value_or(0), want, 0.0005);
  EXPECT_NEAR(parseFloatValue(canonicalSeedValue(*v, "PixelAspectRatio").value_or("")).value_or(0), 64.0 / 45, 0.001);
}

TEST(PSAVCTest, SlicesArePerPicture) {
  tk::TempDir dir;
  struct row {
    const char* params;
    int64_t slices;
  };
  for (const row& r : {row{"slices=4:qp=18", 4}, row{"slices=1:qp=18", 1}}) {
    SCOPED_TRACE(r.params);
    // Megabytes: both slice counts run (the first keeps only a count above 1, the second the
    // larger of the two).
    const Bytes vob = avcEncode(dir, "slices.vob", avcArgs("480x360", "1", r.params, "8M", "vob", true));
    ASSERT_GT(vob.size(), size_t{2} << 20);
    psStreamParser p;
    ASSERT_TRUE(p.parseReader(psSpanSource(vob)));
    const psStream& s = avcStream(p);
    ASSERT_TRUE(s.videoIsH264);
    EXPECT_EQ(s.videoSliceCount, r.slices);
    EXPECT_TRUE(s.videoSliceProbed);
    EXPECT_EQ(avcBufferSize(p), 0u);  // nothing reads it any more
  }
}

// A sequence parameter set under 64 pixels a side is not taken as AVC.
TEST(PSAVCTest, TinyPicturesAreNotAVC) {
  tk::TempDir dir;
  const Bytes vob = avcEncode(dir, "tiny.vob", avcArgs("32x32", "0.5", "keyint=5", "100k", "vob"));
  psStreamParser p;
  ASSERT_TRUE(p.parseReader(psSpanSource(vob)));
  const psStream& s = avcStream(p);
  EXPECT_FALSE(s.videoIsH264);
  EXPECT_FALSE(s.hasVideoFields);
  EXPECT_EQ(s.format, "MPEG Video");
}

// Megabytes of video bytes that never parse (no MPEG sequence header, no AVC) before a real AVC
// stream: the stream is still found, within a few packets of its parameter sets.
TEST(PSAVCTest, FoundAfterALongUnparsablePrefix) {
  tk::TempDir dir;
  const Bytes es = avcEncode(dir, "avc.h264", avcArgs("352x288", "1", "keyint=25", "500k", "h264"));
  Bytes junk(3 << 20);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(0x10 + (i * 7919) % 0xE0);
  tk::PsWriter w;
  w.Stream(0xE0, junk, 90000);
  w.Stream(0xE0, es, 90000 * 30);
  psStreamParser p;
  ASSERT_TRUE(p.parseReader(psSpanSource(w.bytes())));
  const psStream& s = avcStream(p);
  EXPECT_TRUE(s.videoIsH264);
  EXPECT_EQ(s.videoWidth, 352u);
  EXPECT_LE(avcBufferSize(p), size_t{4} << 20);
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
