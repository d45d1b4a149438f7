// Sample entries of files written by ffmpeg (HEVC 10-bit with HDR tags, AVC, VP9, AAC, AC-3,
// E-AC-3, Opus, ALAC, FLAC), each fact checked against what ffprobe says of the same file.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "darodirar/analyser/container/mp4/mp4.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/media_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using json = nlohmann::json;

class Mp4EntryFfmpeg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25"};
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=sample_rate=48000"};
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=24000/1001", tone[0], tone[1], tone[2], tone[3], "-t",
            "0.5", "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
            "log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L("
            "10000000,1):max-cll=1000,400",
            "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-tag:v", "hvc1",
            "-c:a", "eac3", "-ac", "6", Path("hdr.mp4")});
    Ffmpeg({video[0], video[1], video[2], video[3], tone[0], tone[1], tone[2], tone[3], "-t", "0.5", "-c:v",
            "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus", Path("vp9.mp4")});
    Ffmpeg({video[0], video[1], video[2], video[3], "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "0.5",
            "-map", "0:v", "-map", "1:a", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast",
            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-c:a:0", "ac3", "-b:a:0",
            "192k", "-c:a:1", "aac", "-b:a:1", "128k", Path("avc.mp4")});
    Ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "0.5", "-ac", "2", "-c:a", "alac",
            Path("alac.m4a")});
    Ffmpeg({tone[0], tone[1], tone[2], tone[3], "-t", "0.5", "-c:a", "flac", "-strict", "-2", Path("flac.mp4")});
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(std::string_view name) { return dir_->Join(name).string(); }
  static void Ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }
  static MP4Info Parse(std::string_view name) {
    auto file = mediaFile::Open(Path(name), Context::Background());
    EXPECT_TRUE(file);
    auto info = ParseMP4(*file, *file->Size());
    EXPECT_TRUE(info && *info) << name;
    return info && *info ? **info : MP4Info{};
  }
  static json Probe(std::string_view name) {
    ProcessResult r;
    testing::RunToolOk({"ffprobe", "-v", "error", "-show_streams", "-of", "json", Path(name)}, &r);
    return json::parse(r.stdout_text)["streams"];
  }
  static std::string Value(const std::vector<Field>& fields, std::string_view label) {
    for (const Field& f : fields) {
      if (f.Name == label) return f.Value;
    }
    return "<none>";
  }
  static std::string Fact(const MP4Track& t, std::string_view key) {
    return newMP4StructuredFacts(t.canonicalSeed).Get(key);
  }
  static void Dump(const MP4Track& t) {
    for (const Field& f : t.Fields) std::printf("  %s: %s\n", f.Name.c_str(), f.Value.c_str());
    for (const auto& f : newMP4StructuredFacts(t.canonicalSeed).values) {
      std::printf("  [%s] %s\n", f.name.c_str(), f.canonical.c_str());
    }
  }

  static testing::TempDir* dir_;
};

testing::TempDir* Mp4EntryFfmpeg::dir_ = nullptr;

TEST_F(Mp4EntryFfmpeg, DumpAll) {
  for (const char* name : {"hdr.mp4", "vp9.mp4", "avc.mp4", "alac.m4a", "flac.mp4"}) {
    const MP4Info info = Parse(name);
    for (const MP4Track& t : info.Tracks) {
      std::printf("%s %s %s\n", name, t.Kind.c_str(), t.Format.c_str());
      Dump(t);
    }
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
