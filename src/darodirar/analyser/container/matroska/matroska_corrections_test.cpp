#include <gtest/gtest.h>

#include "darodirar/analyser/container/matroska/corrections.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {
namespace {

// Values go through the builder as structured entries, and Kind is set again on the snapshot. A
// duration is stored both as milliseconds and as the text given, so its number of decimals
// survives: "41.700" and "41.70" are different inputs to the duration test. The text must parse as
// decimal seconds, because the conversion result is dereferenced unchecked.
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

// The fallback text keeps an absent value apart from one that is present but empty.
std::string correctionsValue(const Stream& s, std::string_view key) {
  return canonicalSeedValue(s, key).value_or("<none>");
}
std::string projected(const Stream& s) { return projectedCanonicalSeedValue(s, "Duration").value_or("<none>"); }

TEST(MatroskaCorrections, LavfDurationFromStatisticsLessTheDelay) {
  matroskaTagStats record;
  record.trusted = record.bareDuration = record.hasDuration = true;
  record.durationSeconds = 120.5;
  record.durationPrec = 3;
  // The record is found by track UID, so key 7 must match the stream's UniqueID of "7". The 0.5 s
  // delay comes off 120.5 s, leaving 120 s. At 24 fps that is 2880 frames, and the precision of 3
  // prints the duration as "120.000".
  const matroskaTagStatsMap stats{{7, record}};
  std::vector<Stream> streams = {
      correctionsSeeded("Video", {{"UniqueID", "7"}, {"Delay", "0.5"}, {"FrameRate", "24"}})};
  applyMatroskaLavfDurationCorrection(&streams, {{"ENCODER", "Lavf60.3.100"}}, stats);
  EXPECT_EQ(correctionsValue(streams[0], "FrameCount"), "2880");
  EXPECT_EQ(projected(streams[0]), "120.000");

  // Two near misses that must change nothing: the right encoder with no delay to subtract, and a
  // delay with an ENCODER text that stops short of "Lavf".
  for (const auto& [encoder, delay] :
       std::vector<std::pair<std::string, std::string>>{{"Lavf60", "0"}, {"Lav", "0.5"}}) {
    std::vector<Stream> untouched = {
        correctionsSeeded("Video", {{"UniqueID", "7"}, {"Delay", delay}, {"FrameRate", "24"}})};
    applyMatroskaLavfDurationCorrection(&untouched, {{"ENCODER", encoder}}, stats);
    EXPECT_EQ(correctionsValue(untouched[0], "FrameCount"), "<none>") << encoder;
  }
  // Statistics tags (a remux that kept the ENCODER tag) already measure from the first frame.
  matroskaTagStats measured = record;
  measured.bareDuration = false;
  std::vector<Stream> remux = {correctionsSeeded("Video", {{"UniqueID", "7"}, {"Delay", "0.5"}, {"FrameRate", "24"}})};
  applyMatroskaLavfDurationCorrection(&remux, {{"ENCODER", "Lavf60.3.100"}}, {{7, measured}});
  EXPECT_EQ(correctionsValue(remux[0], "FrameCount"), "<none>");
  EXPECT_EQ(projected(remux[0]), "<none>");
}

TEST(MatroskaCorrections, FrameBasedDurationsAndAudioFrameCounts) {
  std::vector<Stream> video = {correctionsSeeded("Video", {{"FrameCount", "1000"}, {"FrameRate", "23.976"}}, "41.700"),
                               correctionsSeeded("Video", {{"FrameCount", "1000"}, {"FrameRate", "23.976"}}, "41.70")};
  // 1000 frames at 23.976 fps last 41.7084 s, so the container's 41.700 is replaced by 41.708.
  // Frame rate mode stays unset because the two figures nearly agree.
  applyMatroskaFrameBasedVideoDurations(&video);
  EXPECT_EQ(projected(video[0]), "41.708");
  EXPECT_EQ(projected(video[1]), "41.70");  // two decimals: not recomputed
  EXPECT_EQ(correctionsValue(video[0], "FrameRate_Mode"), "<none>");

  // 120 frames at 24 fps then 120 at 60 fps: 240 frames over 7 s, not 4 s at the declared 60.
  std::vector<Stream> vfr = {correctionsSeeded(
      "Video", {{"FrameCount", "240"}, {"FrameRate", "60.000"}, {"FrameRate_Num", "60"}, {"FrameRate_Den", "1"}},
      "7.000")};
  applyMatroskaFrameBasedVideoDurations(&vfr);
  EXPECT_EQ(projected(vfr[0]), "7.000");
  EXPECT_EQ(correctionsValue(vfr[0], "FrameRate_Mode"), "VFR");
  // 240 frames over 7 s average 34.286 fps. The old numerator of 60 has to go with the old rate,
  // or the stream would contradict itself.
  EXPECT_EQ(correctionsValue(vfr[0], "FrameRate"), "34.286");
  EXPECT_EQ(correctionsValue(vfr[0], "FrameRate_Num"), "<none>");

  std::vector<Stream> audio = {correctionsSeeded("Audio", {{"Format", "AC-3"}, {"FrameRate", "31.25"}}, "10.016"),
                               correctionsSeeded("Audio", {{"Format", "Opus"}, {"FrameRate", "31.25"}}, "10.016"),
                               correctionsSeeded("Audio", {{"Format", "Opus"}, {"FrameRate", "31.25"}}, "10.0288")};
  // 10.016 s at 31.25 frames a second is exactly 313 frames. For AC-3 the count is looked up as a
  // JSON-only value, for Opus as an ordinary one. A product that is not close to a whole number
  // yields no count.
  deriveMatroskaAudioFrameCounts(&audio);
  EXPECT_EQ(canonicalSeedJSONOnlyValue(audio[0], "FrameCount").value_or("<none>"), "313");
  EXPECT_EQ(correctionsValue(audio[1], "FrameCount"), "313");
  EXPECT_EQ(correctionsValue(audio[2], "FrameCount"), "<none>");  // 313.4 frames

  std::vector<Stream> flac = {
      correctionsSeeded("Audio",
                        {{"Format", "FLAC"}, {"FrameCount", "5"}, {"FrameRate", "10"}, {"SamplesPerFrame", "4096"}}),
      correctionsSeeded("Audio", {{"Format", "FLAC"}, {"FrameCount", "5"}, {"BitRate", "900000"}})};
  // The first stream has no BitRate and loses its frame count, frame rate and samples per frame
  // together; the second has one and keeps its count.
  cleanMatroskaFLACWithoutBitRate(&flac);
  EXPECT_EQ(correctionsValue(flac[0], "FrameCount") + correctionsValue(flac[0], "FrameRate") +
                correctionsValue(flac[0], "SamplesPerFrame"),
            "<none><none><none>");
  EXPECT_EQ(correctionsValue(flac[1], "FrameCount"), "5");
}

TEST(MatroskaCorrections, TypeOrderFlagForUnknownCodecs) {
  std::vector<Stream> two = {correctionsSeeded("Video", {{"Format", "Video"}}),
                             correctionsSeeded("Video", {{"Format", "Video"}})};
  // Both streams carry the bare kind name as their format. The flag is set on both when two video
  // streams share it, but not on a video stream whose only companion is audio.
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
