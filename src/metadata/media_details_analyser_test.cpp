// The media-details step on Matroska files made at test time and read by the real analyser.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "metadata/darodirar/bridge.h"
#include "metadata/media_details.h"
#include "metadata/service_for_test.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::metadata {
namespace {

// Encodes half-second clips with ffmpeg, runs the real analyser over each one, saves its JSON as a
// report and hands ApplyMediaDetails a record that points at both. Each table row holds the
// encoder arguments next to the fields the returned record must carry. The steps build on one
// another: the clip has to exist before the analysis, and the report has to be on disk before the
// media-details step reads it.
struct analysedCase {
  const char* name;
  std::string file;
  std::vector<std::string> ffmpegArgs;  // inputs and codecs; the output file is appended
  std::string originalLanguage;
  std::string audio, channels, type, source, encode, codec, releaseName;
  bool validSettings;
};

TEST(MediaDetailsAnalyserTest, MatroskaFiles) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  // The picture is 320x240 while the file names claim 1080p, so the 480p in the expected release
  // names can only come from the report.
  const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.5"};
  // The sine source gives a single channel; aformat forces the wanted layout, so "5.1" reaches the
  // encoder as six channels and "stereo" as two.
  auto tone = [](const char* layout) {
    return std::vector<std::string>{"-f", "lavfi", "-i",
                                    std::string("sine=frequency=440:duration=0.5,aformat=channel_layouts=") + layout};
  };
  // The order of the parts matters: ffmpeg numbers inputs as they appear, so in the first row the
  // video is input 0 and the two tones are 1 and 2, which the -map arguments rely on.
  auto cat = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<analysedCase> cases = {
      {"x264 with two dubs",
       "Film.2019.1080p.BluRay.x264-GRP.mkv",
       cat({video, tone("5.1"), tone("stereo"),
            {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3",
             "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre"}}),
       "fr",
       "Dual-Audio DD 5.1",
       "5.1",
       "ENCODE",
       "BluRay",
       "x264",
       "AVC",
       "Film 2019 480p BluRay Dual-Audio DD 5.1 x264-GRP",
       true},
      {"video-only encode is judged on its video",
       "Film.2019.1080p.BluRay.x264-GRP.mkv",
       cat({video, {"-c:v", "libx264", "-preset", "ultrafast"}}),
       "en",
       "",
       "",
       "ENCODE",
       "BluRay",
       "x264",
       "AVC",
       "Film 2019 480p BluRay x264-GRP",
       true},
      {"x265 web with flac",
       "Film.2019.1080p.WEB-DL.FLAC.x265-GRP.mkv",
       cat({video, tone("stereo"),
            {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-c:a", "flac",
             "-metadata:s:a:0", "language=eng"}}),
       "en",
       "FLAC 2.0",
       "2.0",
       "WEBDL",
       "Web",
       "H.265",
       "HEVC",
       "Film 2019 480p WEB-DL FLAC 2.0 H.265-GRP",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directories are made anew for each row, because two rows use the same file name.
    testsupport::DataRoot root;
    ::pomex::testing::TempDir dir;
    std::string mkv = dir.Join(c.file).string();
    std::vector<std::string> argv = {ffmpeg, "-v", "error"};
    argv.insert(argv.end(), c.ffmpegArgs.begin(), c.ffmpegArgs.end());
    argv.push_back(mkv);
    // A fatal failure inside the helper only leaves the helper; this wrapper also ends the test,
    // so the analyser is not run on a clip that was never written.
    ASSERT_NO_FATAL_FAILURE(::pomex::testing::RunToolOk(argv));
    auto analysis = darodirar::NewModuleAnalyzer()->Analyze(Context::Background(), mkv);
    ASSERT_TRUE(analysis) << analysis.error().Message();
    std::string report = dir.Join("report.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // report before the step opens it.
    std::ofstream(report) << analysis->JSON;

    api::PreparedMetadata m;
    m.SourcePath = mkv;
    m.VideoPath = mkv;
    m.FileList = {mkv};
    m.DarodIrarJSONPath = report;
    m.Release = ParseReleaseInfo(mkv);
    m.Release.Resolution.clear();  // taken from the report, snapped to the nearest standard height
    m.Tag = "-GRP";
    // The optional has to hold a value before the next line writes through it.
    m.ExternalMetadata.TMDB = api::TMDBMetadata{};
    m.ExternalMetadata.TMDB->OriginalLanguage = c.originalLanguage;
    auto svc = testsupport::NewTestService(root, nullptr);
    auto got = svc->ApplyMediaDetails(Context::Background(), m);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Container, "mkv");
    EXPECT_EQ(got->Audio, c.audio);
    EXPECT_EQ(got->Channels, c.channels);
    EXPECT_EQ(got->Type, c.type);
    EXPECT_EQ(got->Source, c.source);
    EXPECT_EQ(got->VideoEncode, c.encode);
    EXPECT_EQ(got->VideoCodec, c.codec);
    EXPECT_EQ(got->ValidDarodIrarSettings, c.validSettings);
    EXPECT_EQ(got->ReleaseName, c.releaseName) << analysis->JSON.substr(0, 3000);
  }
}

}  // namespace
}  // namespace pomex::metadata
