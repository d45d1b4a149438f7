/*
 * Exercises the program-stream report helpers on hand-made values, without media files or outside
 * tools. The first tests check the pure conversions, from seconds to milliseconds and of bit
 * rates. The later ones fill a fact store or an AVC stream record, run it through a fresh builder
 * and inspect the entries of the resulting snapshot, looking at structured values and text lines
 * separately because one fact may have either or both.
 */
#include "darodirar/analyser/container/mpegps/ps_canonical.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

// Skips text-only entries, so a null result means the key has no structured entry even if a text
// line shows it. The pointer leads into the given stream, which must outlive it.
const fieldEntry* pscEntry(const Stream& s, std::string_view key) {
  for (const fieldEntry& e : s.canonicalSeed)
    if (e.Options.ShowStructured && entryKey(e) == key) return &e;
  return nullptr;
}

TEST(PSCanonical, DecimalSecondsToMilliseconds) {
  // The point moves three places and the remaining digits stay exact, as the ten-decimal case
  // shows. Outer spaces and a plus sign are accepted and a negative zero loses its sign, while
  // exponents, hex, inner spaces and input without digits give no value.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"12.3456", "12345.6"},
      {"0.040", "40"},
      {"-0.0005", "-0.5"},
      {"-0.000", "0"},
      {".5", "500"},
      {"5.", "5000"},
      {"+7", "7000"},
      {"-12", "-12000"},
      {"007.25", "7250"},
      {"1.0000000001", "1000.0000001"},
      {" 3 ", "3000"},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
      {"0x10", std::nullopt},
      {"1 000", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decimalSecondsToMilliseconds(in), want) << "[" << in << "]";
}

TEST(PSCanonical, RoundedBitRate) {
  // 2500 is 2.5 units of 1,000 and the half rounds away from zero, to 3000. The two values around
  // 10,000,000 use different units yet meet at the same result; 10,050,000 is 100.5 units of
  // 100,000 and goes up to 101.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, ""},          {-5, ""},         {499.9, "0"},          {2500, "3000"},
      {9'999'999, "10000000"}, {10'000'000, "10000000"}, {10'050'000, "10100000"}, {12'345'678, "12300000"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(roundedMPEGPSBitRate(in), want) << in;
}

TEST(PSCanonical, FactsKeepPlaceAndConvertDurations) {
  mpegPSStructuredFacts f;
  f.Set("ID", "224");
  f.Set("Duration", "12.345678");
  // Replaces 224 in the first slot instead of adding a third fact, which the size check below
  // relies on.
  f.Set("ID", "225");
  f.Set("", "x");
  ASSERT_EQ(f.values.size(), 2u);
  EXPECT_EQ(f.values[0].name, "ID");
  EXPECT_EQ(f.values[0].canonical, "225");
  EXPECT_EQ(f.values[1].canonical, "12345.678");
  EXPECT_EQ(f.Projection("Duration"), "12.345678");
  // A duration that cannot be converted is still stored, with its text as the canonical value.
  f.Set("Duration", "abc");
  EXPECT_EQ(f.values[1].canonical, "abc");
  EXPECT_EQ(f.Projection("Missing"), "");
}

TEST(PSCanonical, SnapshotAppliesFactsTextAndDecimals) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(StreamKind("Video"));
  // Put in ahead of the facts so that Width takes the overwrite path in Apply, while Duration
  // takes the path with a text twin.
  b.DirectStructured("Width", "100");
  mpegPSStructuredFacts f;
  f.Set("Duration", "12.345678");
  f.Set("Width", "720");
  f.Set("BitRate", "5000000");
  // Has no row in the label table, so it has to arrive as a structured value alone.
  f.Set("Format_Settings_GOP", "N=12");
  // The repeated "Extra" with "x" must collapse into one line while "y" gets its own, and the two
  // empty values must produce no text.
  const std::vector<Field> fields = {
      {"Bit rate", ""}, {"Width", "720 pixels"}, {"Duration", "12 s 346 ms"}, {"Extra", "x"}, {"Extra", "x"},
      {"Extra", "y"},   {"Empty", ""}};
  const structuredNode extra = structuredObjectFromKVs({{"intra_dc_precision", "8", false}});
  const Stream s = buildMPEGPSCanonicalSnapshot(&b, fields, &f, &extra, {});
  const fieldEntry* d = pscEntry(s, "Duration");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Value.Text, "12345.678");
  EXPECT_EQ(d->StructuredDecimals, 6);
  // A structured entry that exists is overwritten even though a "Width" text line exists.
  EXPECT_EQ(canonicalSeedValue(s, "Width"), "720");
  // "Bit rate" has an empty first text value: structured only.
  ASSERT_NE(pscEntry(s, "BitRate"), nullptr);
  EXPECT_FALSE(canonicalSeedTextValue(s, "Bit rate").has_value());
  EXPECT_EQ(canonicalSeedValue(s, "Format_Settings_GOP"), "N=12");
  int extras = 0;
  for (const fieldEntry& e : s.canonicalSeed) extras += e.Name == "Text/Extra" ? 1 : 0;
  // One line for "x" and one for "y".
  EXPECT_EQ(extras, 2);
  EXPECT_FALSE(canonicalSeedTextValue(s, "Empty").has_value());
  ASSERT_NE(pscEntry(s, "extra"), nullptr);
}

// Three decimals sit right at the limit, as an explicit count is set from four upwards. The last
// check covers the null builder, which gives an empty stream even when facts are supplied.
TEST(PSCanonical, ThreeDecimalsLeaveDefault) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(StreamKind("Video"));
  mpegPSStructuredFacts f;
  f.Set("Duration", "12.345");
  const Stream s = buildMPEGPSCanonicalSnapshot(&b, {}, &f, nullptr, {});
  ASSERT_NE(pscEntry(s, "Duration"), nullptr);
  EXPECT_EQ(pscEntry(s, "Duration")->StructuredDecimals, 0);
  EXPECT_TRUE(buildMPEGPSCanonicalSnapshot(nullptr, {}, &f, nullptr, {}).canonicalSeed.empty());
}

TEST(PSCanonical, H264Fields) {
  psStream st;
  st.videoIsH264 = true;
  st.videoAVC.profile = "High";
  st.videoAVC.level = "L4.1";
  st.videoAVC.cabac = true;
  st.videoSPS.ConstraintFlags = 8;
  st.videoSPS.RefFrames = 4;
  st.videoSPS.ChromaFormat = "4:2:0";
  st.videoSPS.BitDepth = 8;
  st.videoSPS.HasScanType = true;
  st.videoSPS.MBAFF = true;
  st.videoSPS.HasVideoFmt = true;
  st.videoSPS.VideoFormat = 5;
  st.videoFields = {{"Format profile", "High@L4.1"}, {"Format settings, Reference frames", "4 frames"}};
  canonicalStreamBuilder b = newCanonicalStreamBuilder(StreamKind("Video"));
  fillCanonicalMPEGPSH264(&b, &st);
  const Stream s = buildMPEGPSCanonicalSnapshot(&b, {}, nullptr, nullptr, {});
  EXPECT_EQ(canonicalSeedValue(s, "Format_Profile"), "Progressive High");
  EXPECT_EQ(canonicalSeedTextValue(s, "Format profile"), "High@L4.1");
  EXPECT_EQ(canonicalSeedValue(s, "Format_Level"), "4.1");
  EXPECT_EQ(canonicalSeedValue(s, "Format_Settings_CABAC"), "Yes");
  EXPECT_EQ(canonicalSeedValue(s, "Format_Settings_RefFrames"), "4");
  EXPECT_EQ(canonicalSeedTextValue(s, "Bit depth"), "8 bits");
  EXPECT_EQ(canonicalSeedValue(s, "ScanType"), "MBAFF");
  EXPECT_EQ(canonicalSeedValue(s, "ScanOrder"), "TFF");
  EXPECT_FALSE(canonicalSeedValue(s, "Standard").has_value());

  // The same record is reused with just the profile and level changed. A level of "L" carries no
  // number, so no Format_Level may appear.
  st.videoAVC.profile = "High 10";
  st.videoAVC.level = "L";
  // A new builder is needed because the first already holds a Format_Level of 4.1, which would
  // defeat the check for its absence.
  canonicalStreamBuilder b2 = newCanonicalStreamBuilder(StreamKind("Video"));
  fillCanonicalMPEGPSH264(&b2, &st);
  const Stream s2 = buildMPEGPSCanonicalSnapshot(&b2, {}, nullptr, nullptr, {});
  EXPECT_EQ(canonicalSeedValue(s2, "Format_Profile"), "High 10");
  EXPECT_FALSE(canonicalSeedValue(s2, "Format_Level").has_value());
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
