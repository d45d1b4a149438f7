/*
 * Tests the General stream steps and the Blu-ray helpers, together with the seed and value helpers
 * they rely on. Most cases build a stream by hand, run one step and read back the text fields, the
 * seed's structured values and the seed's texts separately, because a step may change one and
 * leave the others. The path test goes on to the rendered reports, and the index test writes small
 * disc trees into a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/format.h"
#include "darodirar/analyser/general.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

// The marker tells a missing line from one that is present but empty.
std::string Text(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields) {
    if (f.Name == label) return f.Value;
  }
  return "<none>";
}

// With seed set, the rate goes in through the builder, where the Matroska branch of the finishing
// looks for it; otherwise it is a plain text field, as the other formats need.
Stream VideoWithFrameRate(std::string_view rate, bool seed) {
  Stream v;
  v.Kind = "Video";
  if (seed) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
    b.Fill("FrameRate", "23.976", "Frame rate", rate);
    // The assignment replaces the whole stream, including the Kind set above, so the builder is
    // given the kind as well.
    v = b.Snapshot(false, false, false, false);
  } else {
    v.Fields.push_back({"Frame rate", std::string(rate)});
  }
  return v;
}

TEST(GeneralBase, FieldsOfAFileAndOfASet) {
  const Stream empty = buildGeneralBaseFields("/m/empty.bin", kFormatUnknown, 0, "");
  // Comparing the whole list also proves that an empty last path adds no CompleteName_Last line.
  EXPECT_EQ(empty.Fields, (std::vector<Field>{{"Complete name", "/m/empty.bin"}, {"Format", "Unknown"},
                                               {"File size", "0 Bytes"}}));
  EXPECT_EQ(canonicalSeedValue(empty, "FileSize"), "0");
  EXPECT_EQ(canonicalSeedValue(empty, "Format"), "Unknown");
  EXPECT_EQ(canonicalSeedTextValue(empty, "Complete name"), "/m/empty.bin");

  const Stream set = buildGeneralBaseFields("/home/u/secret/00001.m2ts", kFormatBDAV, 3 * 1024 * 1024,
                                            "/home/u/secret/00003.m2ts");
  EXPECT_EQ(Text(set, "File size"), "3.00 MiB");
  EXPECT_EQ(Text(set, "CompleteName_Last"), "/home/u/secret/00003.m2ts");
  // 3 * 1024 * 1024 is 3145728: the seed keeps the exact count while the text shows the rounded
  // size.
  EXPECT_EQ(canonicalSeedValue(set, "FileSize"), "3145728");
}

// The last file of a set is shortened wherever the first one is: the folders stay private.
TEST(GeneralBase, TheLastPathOfASetIsShortenedLikeTheCompleteName) {
  Report report;
  report.Ref = "/home/u/secret/00001.m2ts";
  report.General = buildGeneralBaseFields(report.Ref, kFormatBDAV, 10, "/home/u/secret/00003.m2ts");
  // The same order as a full run: base fields, finalisation, attaching the store, then rendering.
  finalizeCanonicalGeneralFields(&report.General);
  attachCanonicalStore(&report);
  const std::string json = *RenderWithOptions({report}, "JSON", "");
  // Both paths lie in the folder "secret", so this one search catches a leak from either the first
  // or the last file.
  EXPECT_EQ(json.find("secret"), std::string::npos) << json;
  EXPECT_NE(json.find("\"CompleteName_Last\":\"00003.m2ts\""), std::string::npos) << json;
  const std::string raw = *RenderWithOptions({report}, "TEXT", "raw");
  EXPECT_EQ(raw.find("/home/u/secret/00003.m2ts"), std::string::npos) << raw;
}

TEST(GeneralFinishing, FrameRateDurationAndOverallBitRate) {
  struct Case {
    const char* name;
    std::string_view format;
    Stream video;
    double duration;
    std::string mode;
    std::string frame_rate;
    std::string overall_mode;
  };
  const std::vector<Case> cases = {
      {"TS drops the ratio", kFormatMPEGTS, VideoWithFrameRate("23.976 (24000/1001) FPS", false), 10, "",
       "23.976 FPS", "Variable"},
      {"TS without ratio unchanged", kFormatMPEGTS, VideoWithFrameRate("25.000 FPS", false), 10, "Constant",
       "25.000 FPS", "Constant"},
      {"AVI keeps the ratio, no mode", kFormatAVI, VideoWithFrameRate("23.976 (24000/1001) FPS", false), 10, "",
       "23.976 (24000/1001) FPS", "<none>"},
      {"Matroska reads the seed", kFormatMatroska, VideoWithFrameRate("23.976 (24000/1001) FPS", true), 10, "",
       "23.976 FPS", "<none>"},
      {"DVD Video has no duration texts", kFormatDVDVideo, VideoWithFrameRate("29.970 FPS", false), 10, "",
       "29.970 FPS", "<none>"},
      {"no duration", kFormatMPEGTS, VideoWithFrameRate("25.000 FPS", false), 0, "", "25.000 FPS", "<none>"},
  };
  for (const Case& c : cases) {
    // 100000000 bytes * 8 / 10 s is 80000000 bits per second, the "80.0 Mb/s" expected below.
    Stream g = buildGeneralBaseFields("a", c.format, 100000000, "");
    ContainerInfo info;
    info.DurationSeconds = c.duration;
    info.OverallBitRateMode = c.mode;
    applySharedGeneralFinishing(g, {c.video}, c.format, info, 100000000);
    EXPECT_EQ(Text(g, "Frame rate"), c.frame_rate) << c.name;
    EXPECT_EQ(Text(g, "Overall bit rate mode"), c.overall_mode) << c.name;
    // The DVD Video row has a duration of 10 s and still expects no timed lines; its frame rate is
    // expected all the same.
    const bool timed = c.duration > 0 && c.format != kFormatDVDVideo;
    EXPECT_EQ(Text(g, "Duration"), timed ? "10 s 0 ms" : "<none>") << c.name;
    EXPECT_EQ(Text(g, "Overall bit rate"), timed ? "80.0 Mb/s" : "<none>") << c.name;
  }
}

// The audio stream comes first and has a rate, but only video counts; the next video has none and
// is passed over, so the third stream supplies the value.
TEST(GeneralFinishing, FirstVideoWithARateAndAnExistingLineWins) {
  Stream g = buildGeneralBaseFields("a", kFormatMPEG4, 1, "");
  Stream audio;
  audio.Kind = "Audio";
  audio.Fields.push_back({"Frame rate", "46.875 FPS (1024 SPF)"});
  Stream no_rate;
  no_rate.Kind = "Video";
  applySharedGeneralFinishing(g, {audio, no_rate, VideoWithFrameRate("50.000 FPS", false)}, kFormatMPEG4, {}, 1);
  EXPECT_EQ(Text(g, "Frame rate"), "50.000 FPS");
  // Removes the frame rate that was just added. It is the last field because the default
  // ContainerInfo led to no duration or bit rate lines after it.
  g.Fields.erase(g.Fields.end() - 1);
  g.Fields.push_back({"Frame rate", "kept"});
  applySharedGeneralFinishing(g, {VideoWithFrameRate("50.000 FPS", false)}, kFormatMPEG4, {}, 1);
  EXPECT_EQ(Text(g, "Frame rate"), "kept");
}

// The 125 ms line passes through "0.125" seconds and is stored as "125" milliseconds; the
// projection turns it back into seconds.
TEST(GeneralFinalisation, TextFieldsCompleteTheSeed) {
  Stream g = buildGeneralBaseFields("/a/b.ts", kFormatMPEGTS, 2000, "");
  g.Fields.push_back({"Duration", "125 ms"});
  // A second Format line that differs from the seed: finalisation must leave the seed's MPEG-TS
  // alone.
  g.Fields.push_back({"Format", "changed in text only"});
  finalizeCanonicalGeneralFields(&g);
  EXPECT_EQ(canonicalSeedValue(g, "Duration"), "125");
  EXPECT_EQ(projectedCanonicalSeedValue(g, "Duration"), "0.125");
  EXPECT_EQ(canonicalSeedValue(g, "Format"), "MPEG-TS");
  EXPECT_EQ(canonicalSeedTextValue(g, "Duration"), "125 ms");

  // A stream that never went through the builder, so its whole seed has to come from the text
  // fields.
  Stream bare;
  bare.Kind = "General";
  bare.Fields = {{"Format", "AIFF"}, {"File size", "10 Bytes"}};
  finalizeCanonicalGeneralFields(&bare);
  EXPECT_EQ(canonicalSeedValue(bare, "Format"), "AIFF");
  EXPECT_EQ(canonicalSeedTextValue(bare, "File size"), "10 Bytes");
  // A null stream must be accepted and ignored.
  finalizeCanonicalGeneralFields(nullptr);
}

// The text and the structured value of one key have to be removable separately: after the clear
// the value is gone but the line remains.
TEST(GeneralFinalisation, ClearingAJSONFieldKeepsItsTextLine) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Text");
  b.Fill("Duration", "5000", "Duration", "5 s 0 ms");
  Stream t = b.Snapshot(false, false, false, false);
  replaceCanonicalSeedJSONOnly(&t, "Duration", "5000");
  clearCanonicalSeedJSONField(&t, "Duration");
  EXPECT_FALSE(canonicalSeedValue(t, "Duration").has_value());
  EXPECT_EQ(canonicalSeedTextValue(t, "Duration"), "5 s 0 ms");
  clearCanonicalSeedJSONField(nullptr, "Duration");
}

// The point moves three places on the decimal text, so 3600.4996 becomes 3600499.6 exactly, and
// trailing zeros go: 0.042100000 gives 42.1. Input without a digit, or with a second point, gives
// no value.
TEST(ValueHelpers, DecimalSecondsToMilliseconds) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"12.5", "12500"},   {"0.042100000", "42.1"}, {"5.001", "5001"}, {"3600.4996", "3600499.6"},
      {"0", "0"},          {"0.000", "0"},          {"7", "7000"},     {"-1.5", "-1500"},
      {"", std::nullopt},  {"abc", std::nullopt},   {"1.2.3", std::nullopt}, {".", std::nullopt},
      // white space beyond ASCII around the number: no-break, ideographic, next-line
      {"\u00a012.5\u3000", "12500"}, {"\u0085-1.5\u2028", "-1500"}, {"\u00a0", std::nullopt},
      // inside the number it is no digit
      {"1\u00a0000", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decimalSecondsToMilliseconds(in), want) << in;
}

TEST(ValueHelpers, EncodedLibraryAndObjects) {
  // The dash goes in after the first word, only where it is missing and only if something follows.
  EXPECT_EQ(canonicalEncodedLibrary("x264 core 164 r3095"), "x264 - core 164 r3095");
  EXPECT_EQ(canonicalEncodedLibrary("x264 - core 164"), "x264 - core 164");
  EXPECT_EQ(canonicalEncodedLibrary("x265 3.5"), "x265 - 3.5");
  EXPECT_EQ(canonicalEncodedLibrary("Lavc"), "Lavc");
  // The flag asks for the value to be written as raw JSON. "[1,2]" parses and stays an array; "{"
  // does not and falls back to a quoted string.
  const structuredNode node = structuredObjectFromKVs({{"a", "1", false}, {"b", "[1,2]", true}, {"c", "{", true}});
  EXPECT_EQ(renderStructuredNode(node), R"({"a":"1","b":[1,2],"c":"{"})");
}

TEST(BDAV, IndexVersionAndMaximum) {
  testing::TempDir dir;
  const std::string clip = dir.WriteFile("Disc/BDMV/STREAM/00001.m2ts", "x").string();
  // No index has been written yet, so the right folder layout alone gives no version.
  EXPECT_EQ(bdavIndexVersion(clip), "");
  // The zero bytes after the header must not reach the result, since only the first eight bytes
  // are read.
  dir.WriteFile("Disc/BDMV/index.bdmv", std::string("INDX0200") + std::string(100, '\0'));
  EXPECT_EQ(bdavIndexVersion(clip), "0200");
  // HEVC with PCM would give 127900000 from the streams; the index version overrides that.
  EXPECT_EQ(bdavOverallBitRateMaximum(clip, true, true, 1, 1, 0), "48000000");
  dir.WriteFile("Disc/BDMV/index.bdmv", "INDX0300");
  // The reverse case: without HEVC the streams would give 48000000, but version 0300 raises it.
  EXPECT_EQ(bdavOverallBitRateMaximum(clip, false, false, 1, 1, 0), "109000000");
  // Six bytes are too few for a header, even though the magic is right.
  dir.WriteFile("Disc/BDMV/index.bdmv", "INDX03");
  EXPECT_EQ(bdavIndexVersion(clip), "");
  // The length is right but the magic is not.
  dir.WriteFile("Disc/BDMV/index.bdmv", "MOBJ0200");
  EXPECT_EQ(bdavIndexVersion(clip), "");
  const std::string lower = dir.WriteFile("d2/bdmv/stream/00001.m2ts", "x").string();
  dir.WriteFile("d2/bdmv/index.bdmv", "INDX0200");
  EXPECT_EQ(bdavIndexVersion(lower), "0200");

  // An index that links out of the disc folder is not read.
  dir.WriteFile("outside.bdmv", "INDX0200");
  const std::string linked = dir.WriteFile("d3/BDMV/STREAM/00001.m2ts", "x").string();
  std::filesystem::create_symlink(dir.Join("outside.bdmv"), dir.Join("d3/BDMV/index.bdmv"));
  EXPECT_EQ(bdavIndexVersion(linked), "");

  // This clip lies outside a BDMV/STREAM folder, so no version is found and the rows below test
  // the choice by streams.
  const std::string loose = dir.WriteFile("loose.m2ts", "x").string();
  struct Case {
    bool hevc, pcm;
    int64_t v, a, t;
    const char* want;
  };
  // In the second row PCM wins although a text stream is present. In the last two, a second audio
  // stream and then a text stream each rule out the higher ceiling.
  const std::vector<Case> cases = {
      {false, true, 1, 1, 0, "48000000"},  {true, true, 1, 1, 1, "127900000"}, {true, false, 1, 1, 0, "127900000"},
      {true, false, 1, 2, 0, "109000000"}, {true, false, 1, 1, 1, "109000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(bdavOverallBitRateMaximum(loose, c.hevc, c.pcm, c.v, c.a, c.t), c.want);
}

TEST(BDAV, Sizing) {
  // Text streams and audio without sizes do not matter when the video is not HEVC.
  EXPECT_TRUE(shouldApplyBDAVSizing("AVC", 2, 0, 3));
  EXPECT_TRUE(shouldApplyBDAVSizing("", 0, 0, 0));
  EXPECT_FALSE(shouldApplyBDAVSizing("HEVC", 1, 1, 1));
  EXPECT_TRUE(shouldApplyBDAVSizing("HEVC", 0, 0, 0));
  EXPECT_TRUE(shouldApplyBDAVSizing("HEVC", 2, 2, 0));
  // One of the two audio streams has no size, which is enough to refuse.
  EXPECT_FALSE(shouldApplyBDAVSizing("HEVC", 2, 1, 0));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
