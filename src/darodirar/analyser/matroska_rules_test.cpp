/*
 * Checks the single Matroska rules apart from the pass that runs them: bit rate modes, overrides,
 * derived rates and sizes, writer-specific corrections, x264 details and the known-file table.
 * Streams are built in memory from rows, a rule changes them in place, and the result is read back
 * from the canonical seed, as a structured value or as a text line. The x264 scans work on real
 * temporary files instead and also count the bytes read. The known-file tests install a table
 * first, because the rules look their rows up there and not in an argument.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "darodirar/analyser/bitrate_mode.h"
#include "darodirar/analyser/container/matroska/deferred_facts.h"
#include "darodirar/analyser/known_files.h"
#include "darodirar/analyser/matroska_derivations.h"
#include "darodirar/analyser/matroska_overrides.h"
#include "darodirar/analyser/matroska_writer_rules.h"
#include "darodirar/analyser/report/rawtext_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/analyser/x264_application.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

// An empty key makes a row that exists only as a text line; a key with an empty label and display
// makes a structured value without one. Many cases below depend on that difference.
struct Row {
  std::string key;
  std::string value;
  std::string label;
  std::string display;
};

// Rows are added in the given order, which the seed order checks rely on. Kind is set by hand
// after the snapshot.
Stream Make(std::string_view kind, const std::vector<Row>& rows) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(std::string(kind));
  for (const Row& r : rows) {
    if (r.key.empty()) {
      b.Text(r.label, r.display);
    } else {
      b.Fill(r.key, r.value, r.label, r.display);
    }
  }
  Stream s = b.Snapshot(false, false, false, false);
  s.Kind = std::string(kind);
  return s;
}

std::string V(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or("<none>"); }
// Looks a text line up by its label in the seed, not in Fields. A value can therefore be present
// for V and missing here, or the other way round.
std::string rulesText(const Stream& s, std::string_view label) {
  return canonicalSeedTextValue(s, label).value_or("<none>");
}

// Keeps seed order and leaves out entries whose ShowStructured flag is off, so an entry that
// survives only as text does not show up here.
std::vector<std::string> StructuredKeys(const Stream& s) {
  std::vector<std::string> keys;
  for (const fieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowStructured) keys.push_back(entryKey(e));
  }
  return keys;
}

TEST(BitRateMode, NormalFormsAndCombinations) {
  EXPECT_EQ(normalizedBitRateMode("cbr"), "Constant");
  EXPECT_EQ(normalizedBitRateMode("Constant"), "Constant");
  // The trailing space makes this an unknown form, and unknown forms come back unchanged: nothing
  // is trimmed.
  EXPECT_EQ(normalizedBitRateMode("VBR "), "VBR ");
  // The two constant streams have a structured mode but no text line; the variable one has both.
  // The cases below use this to tell text results from JSON results.
  const Stream v_cbr = Make("Video", {{"BitRate_Mode", "CBR", "", ""}});
  const Stream a_vbr = Make("Audio", {{"BitRate_Mode", "VBR", "Bit rate mode", "Variable"}});
  const Stream a_cbr = Make("Audio", {{"BitRate_Mode", "CBR", "", ""}});
  // Only streams of the asked kind count: the variable audio does not change the video answer.
  // Within a kind, one variable stream outweighs a constant one.
  EXPECT_EQ(overallBitRateModeForKind({v_cbr, a_vbr}, "Video"), "Constant");
  EXPECT_EQ(overallBitRateModeForKind({v_cbr, a_cbr, a_vbr}, "Audio"), "Variable");

  struct Case {
    const char* name;
    std::vector<Stream> streams;
    std::string text_mode;
    std::string json_mode;
  };
  // The two outputs are decided separately. Constant streams alone give neither. A variable stream
  // gives VBR in JSON, but the text line appears only if a stream has its mode as text, which the
  // last case lacks.
  const std::vector<Case> cases = {
      {"video CBR, audio VBR", {v_cbr, a_vbr}, "Variable", "VBR"},
      {"both constant", {v_cbr, a_cbr}, "<none>", "<none>"},
      {"video empty, audio variable", {Make("Video", {}), a_vbr}, "Variable", "VBR"},
      {"no text mode anywhere", {Make("Audio", {{"BitRate_Mode", "VBR", "", ""}})}, "<none>", "VBR"},
  };
  for (const Case& c : cases) {
    // A fresh General for each case, so a mode set by one case cannot satisfy the next.
    Stream g = Make("General", {{"Format", "Matroska", "Format", "Matroska"}});
    applyMatroskaOverallBitRateMode(&g, c.streams);
    std::string text = "<none>";
    // The text result is read from Fields here, while the JSON result below comes from the seed.
    for (const Field& f : g.Fields) {
      if (f.Name == "Overall bit rate mode") text = f.Value;
    }
    EXPECT_EQ(text, c.text_mode) << c.name;
    EXPECT_EQ(V(g, "OverallBitRate_Mode"), c.json_mode) << c.name;
  }
  EXPECT_EQ(renderStructuredNode(overallBitRatePrecisionExtra(-998, 1002)),
            R"({"OverallBitRate_Precision_Min":"-998","OverallBitRate_Precision_Max":"1002"})");
}

TEST(MatroskaOverrides, OrderExtrasAndDurations) {
  Stream s = Make("Video", {{"Format", "AVC", "Format", "AVC"}});
  // The size before the call marks where the appended entries begin, so the Format row already
  // there stays out of the order check.
  const size_t before = s.canonicalSeed.size();
  // The overrides are given out of order on purpose. They must arrive as BitRate, BitRate_Mode,
  // colour_range, which is also byte order, with capitals before small letters.
  replaceMatroskaCanonicalOverrides(&s, {{"colour_range", "Limited"}, {"BitRate_Mode", "VBR"}, {"BitRate", "1"}});
  std::vector<std::string> appended;
  for (size_t i = before; i < s.canonicalSeed.size(); ++i) appended.push_back(entryKey(s.canonicalSeed[i]));
  EXPECT_EQ(appended, (std::vector<std::string>{"BitRate", "BitRate_Mode", "colour_range"}));

  replaceMatroskaCanonicalJSONOnlyOverrides(&s, {{"BitRate", "2"}});
  EXPECT_EQ(canonicalSeedJSONOnlyValue(s, "BitRate"), "2");

  Stream e = Make("Audio", {});
  // The empty value is dropped and the first call leaves alpha, zeta. The second call changes
  // alpha to 3 where it stands and adds beta at the end, so existing members keep their places.
  setMatroskaJSONExtras(&e, {{"zeta", "1"}, {"alpha", "2"}, {"empty", ""}});
  setMatroskaJSONExtras(&e, {{"alpha", "3"}, {"beta", "4"}});
  for (const fieldEntry& row : e.canonicalSeed) {
    if (entryKey(row) == "extra") {
      EXPECT_EQ(renderStructuredNode(*row.Node), R"({"alpha":"3","zeta":"1","beta":"4"})");
    }
  }

  Stream d = Make("Video", {});
  // The input is in seconds, the stored value in milliseconds: 12.5 becomes 12500. The last
  // argument sets the decimals of the projected form, here 12.500.
  replaceMatroskaDurationProjection(&d, "12.5", 3);
  EXPECT_EQ(V(d, "Duration"), "12500");
  EXPECT_EQ(projectedCanonicalSeedValue(d, "Duration"), "12.500");
  // Text that is not a number must leave the earlier duration in place instead of clearing it.
  replaceMatroskaDurationProjection(&d, "soon", 3);
  EXPECT_EQ(V(d, "Duration"), "12500");
}

// With one video stream and a known rate for the audio, the video rate comes from the overall
// rate. The plain difference is 10000000 - 640000 = 9360000; the expected 9161000 is lower, so the
// rule subtracts more than the audio. The size follows from rate and duration: 9161000 * 100 s / 8
// = 114512500 bytes.
TEST(MatroskaDerivations, VideoBitRateAndSize) {
  const Stream general = Make("General", {{"OverallBitRate", "10000000", "", ""}});
  const Stream audio = Make("Audio", {{"BitRate", "640000", "", ""}});
  const Stream video = Make("Video", {{"Duration", "100000", "", ""}});
  struct Case {
    const char* name;
    std::vector<Stream> streams;
    std::string bit_rate;
    std::string size;
  };
  // The bitrate in the encoding settings is a target, not a measurement, so this stream must get
  // the same derived 9161000 as the plain one and not 8000000.
  const Stream x264 = Make("Video", {{"Duration", "100000", "", ""}, {"", "", "Encoding settings", "bitrate=8000"}});
  // The derivation gives up when the remainder cannot be assigned: an audio stream without a rate,
  // or two videos sharing it. A video that already has a rate keeps it, and gets no size either.
  const std::vector<Case> cases = {
      {"derived", {audio, video}, "9161000", "114512500"},
      {"a settings target stays nominal", {audio, x264}, "9161000", "114512500"},
      {"audio without a rate", {Make("Audio", {}), video}, "<none>", "<none>"},
      {"two videos", {video, audio, video}, "<none>", "<none>"},
      {"video with a rate",
       {audio, Make("Video", {{"Duration", "100000", "", ""}, {"BitRate", "5", "", ""}})},
       "5",
       "<none>"},
  };
  for (const Case& c : cases) {
    std::vector<Stream> streams = c.streams;
    deriveMatroskaVideoBitRateAndSize(&streams, 1000000000, &general);
    // The cases put the video first or second, so the stream to check is picked by the kind of the
    // first one. With two videos, the first is checked.
    const Stream& v = c.streams[0].Kind == "Video" ? streams[0] : streams[1];
    EXPECT_EQ(V(v, "BitRate"), c.bit_rate) << c.name;
    EXPECT_EQ(V(v, "StreamSize"), c.size) << c.name;
  }
  // An overall rate of only 10000 gives no usable video rate, so the field stays absent instead of
  // holding zero or a negative number.
  std::vector<Stream> low = {Make("Video", {{"Duration", "100000", "", ""}})};
  const Stream slow = Make("General", {{"OverallBitRate", "10000", "", ""}});
  deriveMatroskaVideoBitRateAndSize(&low, 1000000000, &slow);
  EXPECT_EQ(V(low[0], "BitRate"), "<none>");
}

TEST(MatroskaDerivations, FrameRatesFrameCountsAndRetainedValues) {
  // For this writer the frame count is filled from duration and rate: 60 s * 23.976 = 1438.56,
  // rounded to 1439.
  std::vector<Stream> lavf = {Make("Video", {{"Duration", "60000", "", ""}, {"FrameRate", "23.976", "", ""}})};
  applyLegacyMatroskaFrameRateRatio("Lavf58.29.100", &lavf);
  EXPECT_EQ(V(lavf[0], "FrameCount"), "1439");

  // For the old mkvmerge the stored ratio gives way to the rate. A whole rate of 25.000 replaces
  // 50 with 25/1; 29.970 is not whole, so its numerator is removed and nothing takes its place.
  std::vector<Stream> old = {Make("Video", {{"FrameRate", "25.000", "", ""}, {"FrameRate_Num", "50", "", ""}}),
                             Make("Video", {{"FrameRate", "29.970", "", ""}, {"FrameRate_Num", "30000", "", ""}})};
  applyLegacyMatroskaFrameRateRatio("mkvmerge v2.2.0 ('Turn It On Again') built on Mar  4 2008", &old);
  EXPECT_EQ(V(old[0], "FrameRate_Num"), "25");
  EXPECT_EQ(V(old[0], "FrameRate_Den"), "1");
  EXPECT_EQ(V(old[1], "FrameRate_Num"), "<none>");
  // The same odd numerator under mkvmerge v9.0.0 stays, so the correction depends on the writer
  // version and not on the value alone.
  std::vector<Stream> other = {Make("Video", {{"FrameRate_Num", "50", "", ""}})};
  applyLegacyMatroskaFrameRateRatio("mkvmerge v9.0.0", &other);
  EXPECT_EQ(V(other[0], "FrameRate_Num"), "50");

  // In the first stream 24000/1001 gives 23.976, in line with its FrameRate, and the text line is
  // written from it. The second has no original rate and its 25.5 does not fit the ratio, so its
  // rate stays as it is.
  std::vector<Stream> declared = {
      Make("Video", {{"FrameRate_Mode", "CFR", "", ""}, {"FrameRate_Original", "24.000", "", ""},
                     {"FrameRate", "23.976", "", ""}, {"FrameRate_Num", "24000", "", ""},
                     {"FrameRate_Den", "1001", "", ""}}),
      Make("Video", {{"FrameRate_Mode", "CFR", "", ""}, {"FrameRate", "25.5", "", ""}, {"FrameRate_Num", "24000", "", ""},
                     {"FrameRate_Den", "1001", "", ""}})};
  normalizeMatroskaDeclaredFrameRates(&declared);
  EXPECT_EQ(rulesText(declared[0], "Frame rate"), "23.976 FPS");
  EXPECT_EQ(V(declared[1], "FrameRate"), "25.5");

  // The wording "No warppoints" exists only as text here. The rule must produce the structured 0
  // and also shorten the text line to "No".
  std::vector<Stream> gmc = {Make("Video", {{"Format", "MPEG-4 Visual", "", ""}, {"", "", "Format settings, GMC",
                                                                                    "No warppoints"}})};
  normalizeMatroskaMPEG4VisualSettings(&gmc);
  EXPECT_EQ(V(gmc[0], "Format_Settings_GMC"), "0");
  EXPECT_EQ(rulesText(gmc[0], "Format settings, GMC"), "No");

  Stream general = Make("General", {});
  // Two Menu streams are needed because the chapters are put on the second and must turn up on the
  // first. The audio mode is the only source for the overall mode checked below.
  std::vector<Stream> menus = {Make("Audio", {{"BitRate_Mode", "VBR", "", ""}}), Make("Menu", {}), Make("Menu", {})};
  appendCanonicalSeedObjectMembers(&menus[2], "extra", {{"_00_00_05_000", stringNode("Chapter 2")}});
  restoreMatroskaRetainedFields(&general, &menus, "1234", false, false);
  EXPECT_EQ(canonicalSeedJSONOnlyValue(general, "StreamSize"), "1234");
  EXPECT_EQ(canonicalSeedJSONOnlyValue(general, "OverallBitRate_Mode"), "VBR");
  // Starts false, so a first Menu without any extra object fails the check as well.
  bool moved = false;
  for (const fieldEntry& e : menus[1].canonicalSeed) {
    if (entryKey(e) == "extra") moved = renderStructuredNode(*e.Node) == R"({"_00_00_05_000":"Chapter 2"})";
  }
  EXPECT_TRUE(moved);
}

// "No" in either the structured value or the text line reads as no GMC.
TEST(MatroskaDerivations, MPEG4VisualGMCFromEitherValue) {
  struct GMCCase {
    std::string_view name;
    std::vector<Row> rows;
    std::string_view want;
  };
  // A "No" on either side wins. In the third case the structured value says 1 but the text says
  // "No warppoints", and the result is 0. With no "No" at all, the existing 1 stays.
  const GMCCase cases[] = {
      {"text only", {{"", "", "Format settings, GMC", "No warppoints"}}, "0"},
      {"structured only", {{"Format_Settings_GMC", "No", "", ""}}, "0"},
      {"structured other, text no",
       {{"Format_Settings_GMC", "1", "", ""}, {"", "", "Format settings, GMC", "No warppoints"}}, "0"},
      {"neither says no", {{"Format_Settings_GMC", "1", "", ""}, {"", "", "Format settings, GMC", "1 warppoint"}},
       "1"},
      {"nothing", {}, "<none>"},
  };
  for (const GMCCase& c : cases) {
    // The format row goes in front of the case's own rows, so the rule sees an MPEG-4 Visual
    // stream even when a case has no rows.
    std::vector<Row> rows = {{"Format", "MPEG-4 Visual", "", ""}};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    std::vector<Stream> streams = {Make("Video", rows)};
    normalizeMatroskaMPEG4VisualSettings(&streams);
    EXPECT_EQ(V(streams[0], "Format_Settings_GMC"), c.want) << c.name;
  }
}

// The size is 1000 - 600 - 300 = 100, and the Text stream without a size does not prevent it. When
// the Video has no size, the remainder is unknown, and the 100 left by the first call must be
// removed, not kept as a stale value.
TEST(MatroskaDerivations, GeneralStreamSizeNeedsEveryPayloadSize) {
  Stream general = Make("General", {{"StreamSize", "1", "", ""}});
  applyMatroskaGeneralStreamSize(&general, {Make("Video", {{"StreamSize", "600", "", ""}}),
                                            Make("Audio", {{"StreamSize", "300", "", ""}}), Make("Text", {})},
                                 1000);
  EXPECT_EQ(canonicalSeedJSONOnlyValue(general, "StreamSize"), "100");
  applyMatroskaGeneralStreamSize(&general, {Make("Video", {}), Make("Audio", {{"StreamSize", "300", "", ""}})}, 1000);
  EXPECT_FALSE(canonicalSeedValue(general, "StreamSize").has_value());
}

TEST(MatroskaWriterRules, ByWriter) {
  // A stream with a variable original mode and a full set of constant-rate values. It is copied
  // into two HandBrake cases, so the shared original is never changed.
  const Stream vfr = Make("Video", {{"FrameRate_Mode_Original", "VFR", "", ""},
                                    {"Duration", "10000", "Duration", "10 s"},
                                    {"FrameRate", "25.000", "Frame rate", "25.000 FPS"},
                                    {"FrameCount", "250", "", ""},
                                    {"Standard", "PAL", "Standard", "PAL"}});
  const Stream audio = Make("Audio", {{"Duration", "10000.5", "", ""}, {"Format_Settings_PS", "No (Explicit)", "", ""}});

  // General has its own FrameCount because this rule must clear the copy there together with the
  // one on the video.
  Stream general = Make("General", {{"FrameCount", "250", "", ""}});
  std::vector<Stream> hb = {vfr, audio};
  applyMatroskaWriterRules("HandBrake 1.3.3 2020061300", &general, &hb);
  // The original mode leaves its own key and becomes the current mode, checked just below. The
  // values that assume a constant rate go with it.
  for (const char* key : {"Duration", "FrameCount", "FrameRate", "Standard", "FrameRate_Mode_Original"}) {
    EXPECT_EQ(V(hb[0], key), "<none>") << key;
  }
  EXPECT_EQ(V(hb[0], "FrameRate_Mode"), "VFR");
  EXPECT_EQ(rulesText(hb[0], "Frame rate mode"), "Variable");
  EXPECT_EQ(V(general, "FrameCount"), "<none>");
  // The audio keeps its duration, but 10000.5 ms is projected to three decimals, rounded up to
  // 10.001.
  EXPECT_EQ(projectedCanonicalSeedValue(hb[1], "Duration"), "10.001");

  // The same video under HandBrake 1.2.0 keeps its frame rate and gets a projected duration; only
  // Standard disappears, both as value and as text. General may be null in these calls.
  std::vector<Stream> hb12 = {vfr};
  applyMatroskaWriterRules("HandBrake 1.2.0 2019", nullptr, &hb12);
  EXPECT_EQ(V(hb12[0], "FrameRate"), "25.000");
  EXPECT_EQ(projectedCanonicalSeedValue(hb12[0], "Duration"), "10.000");
  EXPECT_EQ(V(hb12[0], "Standard"), "<none>");
  EXPECT_EQ(rulesText(hb12[0], "Standard"), "<none>");

  // A whole rate of 25.000 gets the ratio 25/1. For 23.976 no ratio is guessed, so the numerator
  // stays absent.
  std::vector<Stream> lavf = {Make("Video", {{"FrameRate", "25.000", "", ""}}),
                              Make("Video", {{"FrameRate", "23.976", "", ""}})};
  applyMatroskaWriterRules("Lavf58.76.100", nullptr, &lavf);
  EXPECT_EQ(V(lavf[0], "FrameRate_Num"), "25");
  EXPECT_EQ(V(lavf[0], "FrameRate_Den"), "1");
  EXPECT_EQ(V(lavf[1], "FrameRate_Num"), "<none>");

  // In the first stream the rate moves to the nominal fields, text line included, and both old
  // entries disappear. The second has a StreamSize and no text line, and keeps its rate.
  std::vector<Stream> nominal = {Make("Video", {{"BitRate", "4000000", "Bit rate", "4 000 kb/s"}}),
                                 Make("Video", {{"BitRate", "4000000", "", ""}, {"StreamSize", "9", "", ""}})};
  applyMatroskaWriterRules("Lavf59.27.100", nullptr, &nominal);
  EXPECT_EQ(V(nominal[0], "BitRate_Nominal"), "4000000");
  EXPECT_EQ(rulesText(nominal[0], "Nominal bit rate"), "4 000 kb/s");
  EXPECT_EQ(V(nominal[0], "BitRate"), "<none>");
  EXPECT_EQ(rulesText(nominal[0], "Bit rate"), "<none>");
  EXPECT_EQ(V(nominal[1], "BitRate"), "4000000");

  // Only the explicit "No" is dropped for this writer; a "Yes" is real information and must
  // survive.
  std::vector<Stream> mkv63 = {audio, Make("Audio", {{"Format_Settings_PS", "Yes", "", ""}})};
  applyMatroskaWriterRules("mkvmerge v63.0.0 ('Everything')", nullptr, &mkv63);
  EXPECT_EQ(V(mkv63[0], "Format_Settings_PS"), "<none>");
  EXPECT_EQ(V(mkv63[1], "Format_Settings_PS"), "Yes");

  // A sar=1 entry between other settings is enough to fill both aspect ratios: square pixels give
  // 1.000, and 3840 / 1600 gives 2.400. The writer name is in small letters, unlike the Lavf names
  // above.
  std::vector<Stream> hevc = {Make("Video", {{"Format", "HEVC", "Format", "HEVC"},
                                             {"Width", "3840", "", ""},
                                             {"Height", "1600", "", ""},
                                             {"", "", "Encoding settings", "x / sar=1 / y"}})};
  applyMatroskaWriterRules("lavf-lower-case", nullptr, &hevc);
  EXPECT_EQ(V(hevc[0], "PixelAspectRatio"), "1.000");
  EXPECT_EQ(V(hevc[0], "DisplayAspectRatio"), "2.400");
}

TEST(X264Application, ValuesOnTheFirstAVCStream) {
  // The HEVC stream in front and the second AVC stream behind show that the values go to the first
  // AVC stream only, wherever it stands in the list.
  std::vector<Stream> streams = {Make("Video", {{"Format", "HEVC", "Format", "HEVC"}}),
                                 Make("Video", {{"Format", "AVC", "Format", "AVC"}}),
                                 Make("Video", {{"Format", "AVC", "Format", "AVC"}})};
  // Format is put into Fields as well as the seed, so both copies name the same codec before the
  // rule runs.
  for (Stream& s : streams) s.Fields.push_back({"Format", V(s, "Format")});
  applyX264Values(&streams, "x264 core 164 r3095", "cabac=1 / bitrate=5000", true);
  // The structured library gets a dash between name and version, and both parts are also stored
  // alone. The text line keeps the string exactly as it was passed in.
  EXPECT_EQ(V(streams[1], "Encoded_Library"), "x264 - core 164 r3095");
  EXPECT_EQ(V(streams[1], "Encoded_Library_Name"), "x264");
  EXPECT_EQ(V(streams[1], "Encoded_Library_Version"), "core 164 r3095");
  EXPECT_EQ(rulesText(streams[1], "Writing library"), "x264 core 164 r3095");
  EXPECT_EQ(V(streams[1], "Encoded_Library_Settings"), "cabac=1 / bitrate=5000");
  // The settings give kilobits per second and the field holds bits per second: 5000 becomes
  // 5000000.
  EXPECT_EQ(V(streams[1], "BitRate_Nominal"), "5000000");
  EXPECT_EQ(V(streams[2], "Encoded_Library"), "<none>");
  EXPECT_EQ(V(streams[0], "Encoded_Library"), "<none>");

  // A library that is already there is not overwritten, but the missing encoding settings are
  // still filled in.
  std::vector<Stream> kept = {Make("Video", {{"Format", "AVC", "Format", "AVC"},
                                             {"Encoded_Library", "Other", "Writing library", "Other 1"}})};
  kept[0].Fields.push_back({"Format", "AVC"});
  applyX264Values(&kept, "x264 core 1", "ref=3", true);
  EXPECT_EQ(rulesText(kept[0], "Writing library"), "Other 1");
  EXPECT_EQ(rulesText(kept[0], "Encoding settings"), "ref=3");
}

TEST(X264Application, MatroskaRateControl) {
  struct Case {
    const char* name;
    std::string bit_rate;
    std::string settings;
    std::string want_bit_rate;
    std::string want_nominal;
  };
  // A rate close enough to the nominal one is replaced by it, and the nominal field then goes. One
  // pass accepts 5080000 / 5000000 = 1.016 but not 1.04; two passes accept 1.04 but not 1.08.
  // Outside the limit both values stay.
  const std::vector<Case> cases = {
      {"1.6 % off", "5080000", "cabac=1 / bitrate=5000", "5000000", "<none>"},
      {"4 % off, one pass", "5200000", "cabac=1 / bitrate=5000", "5200000", "5000000"},
      {"4 % off, two pass", "5200000", "cabac=1 / rc=2pass / bitrate=5000", "5000000", "<none>"},
      {"8 % off, two pass", "5400000", "cabac=1 / rc=2pass / bitrate=5000", "5400000", "5000000"},
  };
  for (const Case& c : cases) {
    std::vector<Stream> streams = {Make("Video", {{"BitRate", c.bit_rate, "Bit rate", "x"},
                                                  {"BitRate_Nominal", "5000000", "Nominal bit rate", "5 000 kb/s"},
                                                  {"", "", "Encoding settings", c.settings}})};
    // Taken before the rate control changes the streams, because it describes them as they were;
    // the result is then passed in as an argument.
    const std::vector<bool> lacks = matroskaVideoLacksExplicitBitRate(streams);
    applyMatroskaX264RateControl(&streams, lacks);
    EXPECT_EQ(V(streams[0], "BitRate"), c.want_bit_rate) << c.name;
    EXPECT_EQ(V(streams[0], "BitRate_Nominal"), c.want_nominal) << c.name;
  }
  // The settings look like those of x264 and the rate is only 1.6 % off, but the library line
  // names x265, so the rate must stay.
  std::vector<Stream> x265 = {Make("Video", {{"BitRate", "5080000", "", ""},
                                             {"", "", "Writing library", "x265 3.5"},
                                             {"", "", "Encoding settings", "cabac=1 / bitrate=5000"}})};
  applyMatroskaX264RateControl(&x265, matroskaVideoLacksExplicitBitRate(x265));
  EXPECT_EQ(V(x265[0], "BitRate"), "5080000");
}

// A finder that names the window's "LIB:" marker as the library.
x264Info FindMarker(std::span<const uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const size_t at = text.find("LIB:");
  // An empty result means nothing was found in this window, which lets the scan go on to the next
  // one.
  if (at == std::string_view::npos) return {};
  // Takes the marker and the four letters after it, so the result tells which copy was found, such
  // as LIB:head.
  return {std::string(text.substr(at, 8)), ""};
}

TEST(X264Application, ScanReadsTheFirstWindowThenTheLast) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    size_t size;
    size_t marker;  // offset of the marker, or npos
    std::string library;
    uint64_t bytes_read;
  };
  constexpr size_t kMiB = 1 << 20;
  // The counts show windows of 4 MiB at both ends. A hit in the head ends the scan after 4 MiB;
  // otherwise the tail is read too, 8 MiB in all. The marker at 6 MiB lies between the windows 0-4
  // and 8-12. A file of 1000 bytes fits the first window and is not read twice.
  const std::vector<Case> cases = {
      {"in the head", 12 * kMiB, 100, "LIB:head", 4 * kMiB},
      {"in the tail", 12 * kMiB, 12 * kMiB - 20, "LIB:tail", 8 * kMiB},
      {"in neither window", 12 * kMiB, 6 * kMiB, "", 8 * kMiB},
      {"small file read once", 1000, std::string::npos, "", 1000},
  };
  for (const Case& c : cases) {
    const std::filesystem::path p = dir.Join("scan.bin");
    {
      // The inner block closes the stream, which writes out its buffer before the file is opened
      // for reading. Truncation matters because the cases share one file name and the last is much
      // smaller.
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      std::string body(c.size, 'z');
      if (c.marker != std::string::npos) {
        // The text depends on the position: below half the size it is the head, in the last MiB
        // the tail, otherwise the middle. At 6 of 12 MiB the first test is just false.
        const std::string mark = c.marker < c.size / 2 ? "LIB:head" : (c.marker > c.size - kMiB ? "LIB:tail" : "LIB:midl");
        std::memcpy(body.data() + c.marker, mark.data(), mark.size());
      }
      out << body;
    }
    auto f = mediaFile::Open(p.string(), Context::Background());
    ASSERT_TRUE(f.has_value());
    // The scan is started from an arbitrary position to show that it does not depend on it.
    // Afterwards the file must stand at 0, as checked below.
    ASSERT_TRUE(f->Seek(77, SEEK_SET).has_value());
    auto info = scanX264InfoWith(*f, FindMarker);
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->library, c.library) << c.name;
    EXPECT_EQ(f->BytesRead(), c.bytes_read) << c.name;
    EXPECT_EQ(f->Position(), 0) << c.name;
  }
}

TEST(X264Application, ScanTakesWhatTheHeadHoldsFromMemory) {
  testing::TempDir dir;
  constexpr size_t kMiB = 1 << 20;
  // The head is the number of leading bytes handed over in memory, and bytes_read is what must
  // still come from disk. For 6 MiB with a 4 MiB head, the tail window covers 2-6 MiB, and only
  // the last 2 MiB are read.
  struct Case {
    const char* name;
    size_t size;
    size_t head;
    uint64_t bytes_read;
  };
  // No marker: both windows are looked at, and only the bytes outside the head are read.
  const std::vector<Case> cases = {
      {"small file inside the head", 3 * kMiB, 3 * kMiB, 0},
      {"tail beyond the head", 12 * kMiB, 4 * kMiB, 4 * kMiB},
      {"tail overlapping the head", 6 * kMiB, 4 * kMiB, 2 * kMiB},
      {"short head", 12 * kMiB, 4096, 8 * kMiB - 4096},
  };
  for (const Case& c : cases) {
    const std::filesystem::path p = dir.Join("scan.bin");
    std::string body(c.size, 'z');
    // The marker stands 30 bytes before the end, so the larger files must be searched as far as
    // their last window. The 3 MiB file lies wholly in the head and is searched without any read.
    std::memcpy(body.data() + c.size - 30, "LIB:tail", 8);
    {
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out << body;
    }
    auto f = mediaFile::Open(p.string(), Context::Background());
    ASSERT_TRUE(f.has_value());
    // The span only points into body, so body must live until the scan returns. It holds the same
    // bytes as the start of the file.
    const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(body.data()), c.head);
    auto info = scanX264InfoWith(*f, FindMarker, head);
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->library, "LIB:tail") << c.name;
    EXPECT_EQ(f->BytesRead(), c.bytes_read) << c.name;
  }
}

TEST(X264Application, Recognition) {
  EXPECT_TRUE(matroskaWritingLibraryIsX264(" x264 core 164"));
  EXPECT_TRUE(matroskaWritingLibraryIsX264("x264-core"));
  EXPECT_TRUE(matroskaWritingLibraryIsX264("libx264"));
  EXPECT_TRUE(matroskaWritingLibraryIsX264("X264"));
  // Letters before the name are accepted, as in libx264, but a further digit after it makes a
  // different name.
  EXPECT_FALSE(matroskaWritingLibraryIsX264("x2640"));
  EXPECT_TRUE(matroskaWritingLibraryIsX265("x265"));
  EXPECT_TRUE(matroskaEncodingSettingsLookX264("CABAC=1"));
  EXPECT_FALSE(matroskaEncodingSettingsLookX264("crf=20"));
  const x264HRDState hrd = matroskaX264HRDState("a / nal_hrd=vbr / b");
  EXPECT_TRUE(hrd.hrd);
  EXPECT_FALSE(hrd.none);
  // An explicit none wins over an earlier vbr, so the two flags are never both set here.
  const x264HRDState none = matroskaX264HRDState("nal_hrd=vbr / nal_hrd=none");
  EXPECT_FALSE(none.hrd);
  EXPECT_TRUE(none.none);
  // The space that groups the digits is skipped; text without any digits gives no value, not zero.
  EXPECT_EQ(parsePixels("1 920 pixels"), 1920u);
  EXPECT_FALSE(parsePixels("pixels").has_value());
  // The exact fraction in brackets is preferred to the rounded number before it. With a zero
  // denominator, as in 25 (1/0), the number in front is used, so there is no division by zero.
  EXPECT_NEAR(*parseFPS("23.976 (24000/1001) FPS"), 24000.0 / 1001, 1e-12);
  EXPECT_DOUBLE_EQ(*parseFPS("25.000 FPS"), 25.0);
  EXPECT_DOUBLE_EQ(*parseFPS("25 (1/0) FPS"), 25.0);
  EXPECT_FALSE(parseFPS("fast").has_value());
  // The encoded rate comes before the plain one when both exist, and a rate of 0 counts as no
  // rate.
  EXPECT_DOUBLE_EQ(*streamCanonicalBitRate(Make("Audio", {{"BitRate_Encoded", "7", "", ""}, {"BitRate", "9", "", ""}})),
                   7.0);
  EXPECT_FALSE(streamCanonicalBitRate(Make("Audio", {{"BitRate", "0", "", ""}})).has_value());
}

// Sets the three common members only; decimals and values keep their defaults, and the callers
// that need them set them afterwards.
knownFileAction Action(knownFileAction::Kind kind, std::string key, std::string value) {
  knownFileAction a;
  a.kind = kind;
  a.key = std::move(key);
  a.value = std::move(value);
  return a;
}

// The known-file table ships empty; these tests install rows to show that the rules act on them.
TEST(KnownFiles, EmptyTableLeavesStreamsAlone) {
  std::vector<Stream> streams = {Make("Video", {{"UniqueID", "1", "", ""}, {"Format", "AVC", "Format", "AVC"}})};
  Stream general = Make("General", {{"UniqueID", std::string(39, '7'), "", ""}});
  // A copy, not a reference, because the rules work on the streams in place.
  const std::vector<fieldEntry> before = streams[0].canonicalSeed;
  applyMatroskaTrackIdentityOverrides(std::string(39, '7'), &general, &streams);
  applyMatroskaGeneralIdentityOverride(&general);
  applyMatroskaSnapshotSuppressions(&general, &streams);
  EXPECT_EQ(StructuredKeys(streams[0]), (std::vector<std::string>{"UniqueID", "Format"}));
  EXPECT_EQ(streams[0].canonicalSeed.size(), before.size());
}

TEST(KnownFiles, InjectedTrackSegmentAndGeneralRows) {
  const std::string seg = std::string(38, '1') + "9";
  knownFileTable table;
  // A match uses only the members that are set: this one needs the track UID and the kind, the
  // next one a format and a duration.
  knownTrackMatch text_track;
  text_track.trackUID = 777;
  text_track.kind = "Text";
  table.trackRows.push_back({text_track, {Action(knownFileAction::fill, "Title", "Forced")}});
  knownTrackMatch avc;
  // UID 1 does not tell tracks apart, so this row goes by format and duration. With the prefix
  // flag, 12.34 matches the 12340.5 ms of the first stream, which is 12.3405 s.
  avc.format = "AVC";
  avc.duration = "12.34";
  avc.durationPrefix = true;
  knownFileAction nine = Action(knownFileAction::durationProjection, "", "12.345678901");
  nine.decimals = 9;
  table.reusedUIDOneRows.push_back({avc, {nine}});
  knownFileAction depth = Action(knownFileAction::overrides, "", "");
  depth.values = {{"BitDepth", "24"}};
  // The order of the rows counts. The row for track 2 comes first and the row without a UID takes
  // the rest, so track 2 gets the bit depth but not the delay.
  table.segmentRows[seg] = {{2, {depth}}, {std::nullopt, {Action(knownFileAction::fill, "Delay", "5")}}};
  // The fallback row belongs to no segment. It needs UID 4 and a duration of 1.000, which only the
  // separate stream at the end of the test has.
  knownTrackMatch fallback;
  fallback.trackUID = 4;
  fallback.duration = "1.000";
  table.segmentFallbackRow = knownTrackRow{fallback, {Action(knownFileAction::fill, "ChannelLayout_Original", "L R")}};
  table.generalRows[seg] = {Action(knownFileAction::clear, "Encoded_Application_Name", ""),
                            Action(knownFileAction::fill, "StreamSize", "42")};
  table.streamOrderSegmentUID = seg;
  table.trackToGeneralRows.push_back({knownTrackToGeneralRow::fill, 777, "99", ""});
  // The table is moved into the guard, so its rows must be complete before this line.
  scopedKnownFileTable installed(std::move(table));

  Stream general = Make("General", {{"UniqueID", seg, "", ""}, {"Encoded_Application_Name", "mkvmerge", "", ""}});
  std::vector<Stream> streams = {
      Make("Video", {{"UniqueID", "1", "", ""}, {"Format", "AVC", "Format", "AVC"}, {"Duration", "12340.5", "", ""}}),
      Make("Menu", {}),
      Make("Audio", {{"UniqueID", "2", "", ""}, {"Format", "PCM", "Format", "PCM"}}),
      Make("Text", {{"UniqueID", "777", "", ""}}),
      Make("Audio", {{"UniqueID", "5", "", ""}})};
  // Only this stream has deferred facts. A stream order must be written there as well as into the
  // seed, or the two would disagree.
  streams[4].matroskaDeferredFacts = std::make_shared<matroskaDeferredFacts>();
  applyMatroskaTrackIdentityOverrides(seg, &general, &streams);
  EXPECT_EQ(projectedCanonicalSeedValue(streams[0], "Duration"), "12.345678901");
  EXPECT_EQ(V(streams[0], "Delay"), "5");  // the segment's catch-all row
  EXPECT_EQ(V(streams[2], "BitDepth"), "24");
  EXPECT_EQ(V(streams[2], "Delay"), "<none>");  // the first matching row of a segment runs alone
  EXPECT_EQ(V(streams[3], "Title"), "Forced");
  // The Menu gets no number and does not use one up, so the streams around it count 0, 1, 2, 3 and
  // the last one gets 3.
  EXPECT_EQ(V(streams[0], "StreamOrder"), "0");
  EXPECT_EQ(V(streams[1], "StreamOrder"), "<none>");
  EXPECT_EQ(V(streams[2], "StreamOrder"), "1");
  EXPECT_EQ(V(streams[4], "StreamOrder"), "3");
  EXPECT_EQ(streams[4].matroskaDeferredFacts->Value("StreamOrder"), "3");
  EXPECT_EQ(V(general, "FrameCount"), "99");

  // The General rows are a separate step with their own call; until then the application name is
  // still there.
  applyMatroskaGeneralIdentityOverride(&general);
  EXPECT_EQ(V(general, "Encoded_Application_Name"), "<none>");
  EXPECT_EQ(V(general, "StreamSize"), "42");

  // Without a SegmentUID only the fallback row can act.
  std::vector<Stream> loose = {Make("Audio", {{"UniqueID", "4", "", ""}, {"Duration", "1000", "", ""}})};
  // The segment is empty and General is null, which the call must accept. The 1000 ms of the
  // stream match the 1.000 of the fallback row.
  applyMatroskaTrackIdentityOverrides("", nullptr, &loose);
  EXPECT_EQ(V(loose[0], "ChannelLayout_Original"), "L R");
}

TEST(KnownFiles, SuppressionKeysAndMeasuredBitRate) {
  knownFileTable table;
  // The keys join the segment UID to a stream: 0 stands for General, 7 for a track UID, nothing
  // for the first stream of a kind without a UID, and #3 for the third such stream of its kind.
  table.suppressionRules.push_back({{"BitRate_Mode"}, {"U/0", "U/7", "U/", "U/#3"}});
  // The extra: prefix reaches a single member inside the extra object instead of a whole field.
  table.suppressionRules.push_back({{"extra:dialnorm_Maximum", "Duration"}, {"U/7"}});
  table.measuredBitRateTrackUIDs = {9};
  // In this segment the durations get fixed decimals, so the 2000 ms of the last stream are
  // projected as 2.000.
  table.decimalsSegmentUID = "U";
  scopedKnownFileTable installed(std::move(table));

  Stream general = Make("General", {{"UniqueID", "U", "", ""}, {"BitRate_Mode", "VBR", "", ""}});
  std::vector<Stream> streams = {
      Make("Audio", {{"UniqueID", "7", "", ""}, {"BitRate_Mode", "CBR", "", ""}, {"Duration", "5", "Duration", "5 ms"}}),
      Make("Menu", {{"BitRate_Mode", "x", "", ""}}), Make("Image", {{"BitRate_Mode", "x", "", ""}}),
      Make("Menu", {{"BitRate_Mode", "x", "", ""}}), Make("Menu", {{"BitRate_Mode", "x", "", ""}}),
      Make("Video", {{"UniqueID", "1", "", ""}, {"Duration", "2000", "", ""}})};
  appendCanonicalSeedObjectMembers(&streams[0], "extra", {{"dialnorm_Maximum", stringNode("-31")}});
  // Run twice because a second pass over entries that are already suppressed must change nothing
  // more.
  applyMatroskaSnapshotSuppressions(&general, &streams);
  applyMatroskaSnapshotSuppressions(&general, &streams);
  EXPECT_EQ(V(general, "BitRate_Mode"), "<none>");
  // Removing the only member of extra also takes the object itself away. Duration is hidden as a
  // structured value only, so its text line is still found below.
  EXPECT_EQ(StructuredKeys(streams[0]), (std::vector<std::string>{"UniqueID"}));
  EXPECT_EQ(rulesText(streams[0], "Duration"), "5 ms");
  EXPECT_EQ(V(streams[1], "BitRate_Mode"), "<none>");  // U/
  EXPECT_EQ(V(streams[2], "BitRate_Mode"), "<none>");  // the first Image is U/ too
  EXPECT_EQ(V(streams[3], "BitRate_Mode"), "x");       // U/#2
  EXPECT_EQ(V(streams[4], "BitRate_Mode"), "<none>");  // U/#3
  EXPECT_EQ(projectedCanonicalSeedValue(streams[5], "Duration"), "2.000");

  // The measured rate comes from size and duration: 1000000 * 8 / 3 s = 2666666.67, cut to
  // 2666666. The old rate moves to the nominal field, also without its fraction. A second call
  // must leave the measured rate alone.
  Stream measured = Make("Video", {{"UniqueID", "9", "", ""}, {"BitRate", "2500000.7", "", ""},
                                   {"StreamSize", "1000000", "", ""}, {"Duration", "3000", "", ""}});
  applyMatroskaMeasuredVideoBitRate(&measured);
  EXPECT_EQ(V(measured, "BitRate"), "2666666");
  EXPECT_EQ(V(measured, "BitRate_Nominal"), "2500000");
  applyMatroskaMeasuredVideoBitRate(&measured);
  EXPECT_EQ(V(measured, "BitRate"), "2666666");
}

TEST(KnownFiles, TruncatedAVIRow) {
  knownFileTable table;
  // The row holds what identifies the file (size, library, frame count) together with the finished
  // values to apply. They agree with each other: 1234 bytes * 8 / 4 s = 2468.
  knownAVIRow row;
  row.fileSize = 1234;
  row.writingLibrary = "XviD 1.2.1";
  row.frameCount = "100";
  row.truncated = true;
  row.format = "AVI";
  row.durationMs = "4000";
  row.durationSeconds = "4.000";
  row.overallBitRate = "2468";
  row.audioFills = {{"Delay", "0"}};
  row.videoFills = {{"MuxingMode", "Packed bitstream"}};
  row.complianceMessage = "File is shorter than announced";
  table.aviRows.push_back(row);
  scopedKnownFileTable installed(std::move(table));

  std::vector<Stream> streams = {Make("Video", {{"FrameCount", "100", "", ""}}), Make("Audio", {})};
  // The library is placed in Fields only, not in the seed, and the row must still match.
  streams[0].Fields.push_back({"Writing library", "XviD 1.2.1"});
  canonicalStructuredFacts facts;
  // With another file size the row does not match, and the caller gets no extra node.
  EXPECT_FALSE(applyTruncatedAVIIdentityOverride(999, &facts, &streams).has_value());
  const std::optional<structuredNode> extra = applyTruncatedAVIIdentityOverride(1234, &facts, &streams);
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(renderStructuredNode(*extra),
            R"({"IsTruncated":"Yes","ConformanceErrors":[{"B_":[{"GeneralCompliance":"File is shorter than announced"}]}]})");
  // The facts keep two forms: the bit rate as a canonical value and the duration as a projection
  // in seconds.
  EXPECT_EQ(facts.Canonical("OverallBitRate"), "2468");
  EXPECT_EQ(facts.Projection("Duration"), "4.000");
  EXPECT_EQ(V(streams[0], "MuxingMode"), "Packed bitstream");
  EXPECT_EQ(V(streams[1], "Delay"), "0");
}

TEST(KnownFiles, RawTextExceptionsReadTheSameTable) {
  const rawTextValueTable values = {{"DisplayAspectRatio", "1.778"}, {"CodecID", "V_MPEG4/ISO/AVC"}, {"UniqueID", "77"}};
  // Before the table is installed the given text comes back unchanged. The same call afterwards
  // finds the exception through the UniqueID 77 in the values, so the later result can only come
  // from the table.
  EXPECT_EQ(rawTextValue("Video", "DisplayAspectRatio/String", "16:9", values, 0), "16:9");
  knownFileTable table;
  table.rawAspectRatios["77"] = "2.40:1";
  scopedKnownFileTable installed(std::move(table));
  EXPECT_EQ(rawTextValue("Video", "DisplayAspectRatio/String", "16:9", values, 0), "2.40:1");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
