// The seeds of a real file's tracks, checked against what ffprobe says of the same file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/context.h"
#include "darodirar/analyser/container/matroska/parse.h"
#include "darodirar/analyser/container/matroska/seed_test_support.h"
#include "darodirar/analyser/entry.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using seedtest::text;
using seedtest::value;

// Checks the seeds straight from the parser, before a report is built. ffmpeg makes a one-second
// file with known content, and ffprobe supplies the expected values where it reports the same
// fact; the rest are fixed by the command line.
TEST(MatroskaSeedFixture, TrackSeedsAgreeWithFFprobe) {
  testing::TempDir dir;
  const std::string path = dir.Join("seeds.mkv").string();
  // The order of the -map options fixes the track order the checks rely on: video first, then
  // six-channel AC-3, then stereo FLAC. The a:0 and a:1 suffixes count audio outputs only, so they
  // mean streams 1 and 2 of the file.
  testing::RunToolOk({"ffmpeg",
                      "-hide_banner",
                      "-loglevel",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=320x240:rate=24000/1001",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:sample_rate=48000",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=220:sample_rate=44100",
                      "-t",
                      "1",
                      "-map",
                      "0",
                      "-map",
                      "1",
                      "-map",
                      "2",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a:0",
                      "ac3",
                      "-ac:a:0",
                      "6",
                      "-b:a:0",
                      "384k",
                      "-c:a:1",
                      "flac",
                      "-ac:a:1",
                      "2",
                      path});
  ProcessResult probe;
  testing::RunToolOk({"ffprobe", "-v", "error", "-show_streams", "-of", "json", path}, &probe);
  const nlohmann::json streams = nlohmann::json::parse(probe.stdout_text)["streams"];
  // An ASSERT rather than an EXPECT, because the checks below index streams 0 to 2 and must not
  // run on a shorter list.
  ASSERT_EQ(streams.size(), 3U);

  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  matroskaParseResult result;
  embeddedAssetBudget budget;
  ASSERT_TRUE(parseMatroskaWithBudget(bytes, &budget, &result));
  // Tracks and ffprobe streams are compared by index, so both lists need the same three entries in
  // file order.
  ASSERT_EQ(result.tracks.size(), 3U);

  const Stream& video = result.tracks[0].stream;
  EXPECT_EQ(value(video, "Format"), "AVC");
  // ffprobe writes width, height and channels as JSON numbers, so they are turned into strings
  // here; sample_rate and bit_rate are already strings in its output and are compared directly.
  EXPECT_EQ(value(video, "Width"), std::to_string(streams[0]["width"].get<int>()));
  EXPECT_EQ(value(video, "Height"), std::to_string(streams[0]["height"].get<int>()));
  // The source rate is 24000/1001, which is 23.976 at three decimals; the exact ratio has to
  // survive in the Num and Den fields.
  EXPECT_EQ(value(video, "FrameRate"), "23.976");
  EXPECT_EQ(value(video, "FrameRate_Num"), "24000");
  EXPECT_EQ(value(video, "FrameRate_Den"), "1001");
  // ffprobe's profile names the same avcC profile byte.
  EXPECT_EQ(value(video, "Format_Profile"), streams[0]["profile"].get<std::string>());
  EXPECT_EQ(value(video, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(value(video, "Stored_Height"), "<none>");  // 240 is a whole number of macroblocks

  const Stream& ac3 = result.tracks[1].stream;
  EXPECT_EQ(value(ac3, "Format"), "AC-3");
  EXPECT_EQ(text(ac3, "Commercial name"), "Dolby Digital");
  EXPECT_EQ(value(ac3, "Channels"), std::to_string(streams[1]["channels"].get<int>()));
  EXPECT_EQ(value(ac3, "SamplingRate"), streams[1]["sample_rate"].get<std::string>());
  // The seed knows only the channel count, and six channels give this centre-first order. The
  // probed order checked in the next test is different.
  EXPECT_EQ(value(ac3, "ChannelLayout"), "C L R Ls Rs LFE");

  const Stream& flac = result.tracks[2].stream;
  EXPECT_EQ(value(flac, "Format"), "FLAC");
  EXPECT_EQ(value(flac, "SamplingRate"), streams[2]["sample_rate"].get<std::string>());
  // FLAC is lossless, so ffprobe gives the coded depth as bits_per_raw_sample, which is also a
  // string.
  EXPECT_EQ(value(flac, "BitDepth"), streams[2]["bits_per_raw_sample"].get<std::string>());
  EXPECT_EQ(value(flac, "BitRate_Mode"), "Variable");
  EXPECT_EQ(value(flac, "Compression_Mode"), "Lossless");
}

// The whole analysis, with the cluster scan's AC-3 and E-AC-3 samples written over the seeds.
TEST(MatroskaSeedFixture, ProbedDolbyFieldsAgreeWithFFprobe) {
  // Input 0 is mapped twice in the command below, so one sine source yields two audio tracks: AC-3
  // at 448 kb/s with six channels, then E-AC-3 at 192 kb/s with two.
  testing::TempDir dir;
  const std::string path = dir.Join("dolby.mka").string();
  testing::RunToolOk({"ffmpeg",
                      "-hide_banner",
                      "-loglevel",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:sample_rate=48000",
                      "-t",
                      "2",
                      "-map",
                      "0",
                      "-map",
                      "0",
                      "-c:a:0",
                      "ac3",
                      "-ac:a:0",
                      "6",
                      "-b:a:0",
                      "448k",
                      "-c:a:1",
                      "eac3",
                      "-ac:a:1",
                      "2",
                      "-b:a:1",
                      "192k",
                      path});
  ProcessResult probe;
  testing::RunToolOk({"ffprobe", "-v", "error", "-show_streams", "-of", "json", path}, &probe);
  const nlohmann::json streams = nlohmann::json::parse(probe.stdout_text)["streams"];
  ASSERT_EQ(streams.size(), 2U);
  // This goes through the public analysis and the JSON renderer, so it covers the values a user
  // sees, not the seed entries alone.
  auto report = AnalyzeFile(Context::Background(), path);
  ASSERT_TRUE(report.has_value());
  auto doc = RenderWithOptions({*report}, "JSON", "");
  ASSERT_TRUE(doc.has_value());
  std::vector<nlohmann::json> audio;
  const nlohmann::json parsed = nlohmann::json::parse(*doc);
  // Only entries typed Audio are kept, in their rendered order, so that audio[i] lines up with
  // streams[i].
  for (const nlohmann::json& t : parsed["media"]["track"]) {
    if (t.value("@type", "") == "Audio") audio.push_back(t);
  }
  ASSERT_EQ(audio.size(), 2U);
  for (size_t i = 0; i < 2; ++i) {
    // Adds the track index to failure messages, since both codecs run through the same checks.
    SCOPED_TRACE(i);
    const nlohmann::json& t = audio[i];
    EXPECT_EQ(t.value("BitRate", ""), streams[i]["bit_rate"].get<std::string>());
    EXPECT_EQ(t.value("BitRate_Mode", ""), "CBR");
    EXPECT_EQ(t.value("SamplingRate", ""), streams[i]["sample_rate"].get<std::string>());
    EXPECT_EQ(t.value("Channels", ""), std::to_string(streams[i]["channels"].get<int>()));
    EXPECT_EQ(t.value("SamplesPerFrame", ""), "1536");
    // Follows from the two fields above: 48000 samples per second / 1536 samples per frame = 31.25
    // frames per second.
    EXPECT_EQ(t.value("FrameRate", ""), "31.250");
    EXPECT_EQ(t.value("Format_Settings_Endianness", ""), "Big");
    // Must stop the test when extra is absent: t is const, and operator[] on a const JSON object
    // needs the key to exist.
    ASSERT_TRUE(t.contains("extra"));
    // The bitstream id tells the two syntaxes apart: 8 for the AC-3 track, 16 for E-AC-3.
    EXPECT_EQ(t["extra"].value("bsid", ""), i == 0 ? "8" : "16");
  }
  // The probed layout replaces the seed's centre-first "C L R Ls Rs LFE" with this order.
  EXPECT_EQ(audio[0].value("ChannelLayout", ""), "L R C LFE Ls Rs");
  EXPECT_EQ(audio[1].value("ChannelPositions", ""), "Front: L R");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
