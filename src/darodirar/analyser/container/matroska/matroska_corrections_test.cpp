#include <gtest/gtest.h>

#include "darodirar/analyser/container/matroska/corrections.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {
namespace {

Stream correctionsSeeded(std::string_view kind, std::vector<std::pair<std::string, std::string>> values,
                         std::string duration_seconds = "") {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(std::string(kind));
  for (const auto& [k, v] : values) b.DirectStructured(k, v);
  Stream s = b.Snapshot(false, false, false, false);
  s.Kind = std::string(kind);
  if (!duration_seconds.empty()) {
    replaceCanonicalSeedProjection(&s, "Duration", *decimalSecondsToMilliseconds(duration_seconds), duration_seconds,
                                   "", "");
  }
  return s;
}

std::string correctionsValue(const Stream& s, std::string_view key) {
  return canonicalSeedValue(s, key).value_or("<none>");
}
std::string projected(const Stream& s) { return projectedCanonicalSeedValue(s, "Duration").value_or("<none>"); }

TEST(MatroskaCorrections, LavfDurationFromStatisticsLessTheDelay) {
  matroskaTagStats record;
  record.hasDuration = true;
  record.durationSeconds = 120.5;
  record.durationPrec = 3;
  const matroskaTagStatsMap stats{{7, record}};
  std::vector<Stream> streams = {
      correctionsSeeded("Video", {{"UniqueID", "7"}, {"Delay", "0.5"}, {"FrameRate", "24"}})};
  applyMatroskaLavfDurationCorrection(&streams, {{"ENCODER", "Lavf60.3.100"}}, stats);
  EXPECT_EQ(correctionsValue(streams[0], "FrameCount"), "2880");
  EXPECT_EQ(projected(streams[0]), "120.000");

  for (const auto& [encoder, delay] : std::vector<std::pair<std::string, std::string>>{{"Lavf60", "0"}, {"Lav", "0.5"}}) {
    std::vector<Stream> untouched = {
        correctionsSeeded("Video", {{"UniqueID", "7"}, {"Delay", delay}, {"FrameRate", "24"}})};
    applyMatroskaLavfDurationCorrection(&untouched, {{"ENCODER", encoder}}, stats);
    EXPECT_EQ(correctionsValue(untouched[0], "FrameCount"), "<none>") << encoder;
  }
}

TEST(MatroskaCorrections, FrameBasedDurationsAndAudioFrameCounts) {
  std::vector<Stream> video = {correctionsSeeded("Video", {{"FrameCount", "1000"}, {"FrameRate", "23.976"}}, "41.000"),
                               correctionsSeeded("Video", {{"FrameCount", "1000"}, {"FrameRate", "23.976"}}, "41.00")};
  applyMatroskaFrameBasedVideoDurations(&video);
  EXPECT_EQ(projected(video[0]), "41.708");
  EXPECT_EQ(projected(video[1]), "41.00");  // two decimals: not recomputed

  std::vector<Stream> audio = {correctionsSeeded("Audio", {{"Format", "AC-3"}, {"FrameRate", "31.25"}}, "10.016"),
                               correctionsSeeded("Audio", {{"Format", "Opus"}, {"FrameRate", "31.25"}}, "10.016"),
                               correctionsSeeded("Audio", {{"Format", "Opus"}, {"FrameRate", "31.25"}}, "10.0288")};
  deriveMatroskaAudioFrameCounts(&audio);
  EXPECT_EQ(canonicalSeedJSONOnlyValue(audio[0], "FrameCount").value_or("<none>"), "313");
  EXPECT_EQ(correctionsValue(audio[1], "FrameCount"), "313");
  EXPECT_EQ(correctionsValue(audio[2], "FrameCount"), "<none>");  // 313.4 frames

  std::vector<Stream> flac = {
      correctionsSeeded("Audio",
                        {{"Format", "FLAC"}, {"FrameCount", "5"}, {"FrameRate", "10"}, {"SamplesPerFrame", "4096"}}),
      correctionsSeeded("Audio", {{"Format", "FLAC"}, {"FrameCount", "5"}, {"BitRate", "900000"}})};
  cleanMatroskaFLACWithoutBitRate(&flac);
  EXPECT_EQ(correctionsValue(flac[0], "FrameCount") + correctionsValue(flac[0], "FrameRate") +
                correctionsValue(flac[0], "SamplesPerFrame"),
            "<none><none><none>");
  EXPECT_EQ(correctionsValue(flac[1], "FrameCount"), "5");
}

TEST(MatroskaCorrections, TypeOrderFlagForUnknownCodecs) {
  std::vector<Stream> two = {correctionsSeeded("Video", {{"Format", "Video"}}),
                             correctionsSeeded("Video", {{"Format", "Video"}})};
  applyMatroskaFallbackTypeOrderXMLCompatibility(&two);
  EXPECT_TRUE(two[0].canonicalPolicy.HideTypeOrderXML);
  EXPECT_TRUE(two[1].canonicalPolicy.HideTypeOrderXML);
  std::vector<Stream> one = {correctionsSeeded("Video", {{"Format", "Video"}}),
                             correctionsSeeded("Audio", {{"Format", "Audio"}})};
  applyMatroskaFallbackTypeOrderXMLCompatibility(&one);
  EXPECT_FALSE(one[0].canonicalPolicy.HideTypeOrderXML);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
