// The audio part of a release name from the analyser's own report of real files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/regex.h"
#include "metadata/darodirar/bridge.h"
#include "metadata/internal.h"
#include "metadata/media_details.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::metadata {
namespace {

// Mono AAC in Matroska: ffmpeg's muxer writes the Channels element, mkvmerge leaves it out as
// the format allows (one channel is its default). Both read as one channel.
TEST(AudioFromAnalysisTest, MonoAACInMatroskaIsOneChannel) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(mkvmerge, "mkvmerge");
  testing::TempDir dir;
  const std::string source = dir.Join("mono.m4a").string();
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=48000", "-t", "0.5", "-c:a", "aac",
                                              "-ac", "1", "-b:a", "64k", source}));
  const std::string by_ffmpeg = dir.Join("ffmpeg.mka").string();
  const std::string by_mkvmerge = dir.Join("mkvmerge.mka").string();
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({ffmpeg, "-v", "error", "-i", source, "-c", "copy", by_ffmpeg}));
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({mkvmerge, "-q", "-o", by_mkvmerge, source}));

  const Regexp channelLine = Regexp::MustCompile(R"((?m)^Channel\(s\) +: 1 channel$)");
  for (const std::string& path : {by_ffmpeg, by_mkvmerge}) {
    SCOPED_TRACE(path);
    auto analysis = darodirar::NewModuleAnalyzer()->Analyze(Context::Background(), path);
    ASSERT_TRUE(analysis) << analysis.error().Message();
    auto tracks = loadDarodIrarDocFromJSONPayload(analysis->JSON);
    ASSERT_TRUE(tracks) << tracks.error().Message();
    const darodIrarTrack* audio = nullptr;
    for (const darodIrarTrack& t : *tracks)
      if (t.value("@type", "") == "Audio") audio = &t;
    ASSERT_NE(audio, nullptr) << analysis->JSON;
    EXPECT_EQ(audio->value("Channels", ""), "1");
    EXPECT_EQ(audio->value("SamplingRate", ""), "48000");
    EXPECT_TRUE(channelLine.MatchString(analysis->Text)) << analysis->Text;
    const audioDetails details = audioFromMedia(*tracks, nullptr, api::PreparedMetadata{});
    EXPECT_EQ(details.Description, "AAC 1.0");
    EXPECT_EQ(details.Channels, "1.0");
  }
}

}  // namespace
}  // namespace pomex::metadata
