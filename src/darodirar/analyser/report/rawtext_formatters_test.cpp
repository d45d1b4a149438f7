// The raw text spellings of stored values, the composed format, HDR and library texts, the
// extra-object members and the build tables they read.
#include "darodirar/analyser/report/rawtext_formatters.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/codec/library_divx.h"
#include "darodirar/analyser/codec/library_xvid.h"
#include "darodirar/analyser/container/ogg/ogg_library.h"
#include "darodirar/analyser/report/rawtext_extra.h"
#include "darodirar/analyser/report/rawtext_format_texts.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {
namespace {

// Holds one input and its expected spelling. The loops stream the input into the failure message,
// so a failing row can be told from its neighbours.
struct TextCase {
  std::string in;
  std::string want;
};

// Pins the thresholds where the three bit rate spellings change unit or drop their decimal. The
// three functions part ways on large rates, so one cannot stand in for another.
TEST(RawTextFormatters, BitRates) {
  // Below 10000 the rate stays in bps, from there it has one decimal, and from 100000 none. The
  // branch depends on the value before rounding: 99999 rounds to 100.0 yet keeps its decimal,
  // while 100000 prints 100. The midpoints 23550 and 112500 go down to 23.5 and 112, but 23551
  // already gives 23.6. Zero, negative and non-numeric texts give an empty string.
  for (const TextCase& c :
       {TextCase{"9999", "9999 bps"}, TextCase{"10000", "10.0 Kbps"}, TextCase{"23550", "23.5 Kbps"},
        TextCase{"23551", "23.6 Kbps"}, TextCase{"99999", "100.0 Kbps"}, TextCase{"100000", "100 Kbps"},
        TextCase{"112500", "112 Kbps"}, TextCase{"0", ""}, TextCase{"-5", ""}, TextCase{"abc", ""}, TextCase{"", ""}}) {
    EXPECT_EQ(formatRawTextBitRate(c.in), c.want) << c.in;
  }
  // The derived spelling moves to Mbps only above 10000000: that exact value is still 10000 Kbps
  // and one more bit per second gives 10.0 Mbps. At 100000000 the decimal is gone.
  for (const TextCase& c :
       {TextCase{"10000000", "10000 Kbps"}, TextCase{"10000001", "10.0 Mbps"}, TextCase{"25500000", "25.5 Mbps"},
        TextCase{"100000000", "100 Mbps"}, TextCase{"640000", "640 Kbps"}, TextCase{"x", ""}}) {
    EXPECT_EQ(formatRawTextDerivedBitRate(c.in), c.want) << c.in;
  }
  // PCM rates stay in Kbps even above a million and show a decimal only when the rate is not a
  // whole number of Kbps, so 1411200 gives 1411.2 and 1536000 gives 1536.
  for (const TextCase& c : {TextCase{"1536000", "1536 Kbps"}, TextCase{"1411200", "1411.2 Kbps"},
                            TextCase{"705600", "705.6 Kbps"}, TextCase{"0", ""}}) {
    EXPECT_EQ(formatRawTextPCMBitRate(c.in), c.want) << c.in;
  }
  // Only a single space with a digit on both sides is removed, so the space before Kbps and the
  // double space survive. In "1 1 1" the middle digit borders both gaps; a replacement that
  // consumed it with the first gap would leave "11 1".
  for (const TextCase& c : {TextCase{"1 2 3", "123"}, TextCase{"1 234 567 Kbps", "1234567 Kbps"},
                            TextCase{"1  2", "1  2"}, TextCase{"a 1", "a 1"}, TextCase{"1 1 1", "111"}}) {
    EXPECT_EQ(stripRawTextDigitGrouping(c.in), c.want) << c.in;
  }
}

TEST(RawTextFormatters, X264Target) {
  // The bitrate setting counts thousands, so 4000 becomes a target of 4000000. The stored 3900000
  // is 2.5 % below that, which is close enough for the target to be accepted.
  rawTextValueTable table = {{"Format", "AVC"},
                             {"CodecID", "avc1"},
                             {"Encoded_Library_Settings", "cabac=1 / bitrate=4000 / ratetol=1.0"},
                             {"BitRate", "3900000"}};
  rawTextX264Target target = rawTextX264TargetBitRate(table);
  EXPECT_TRUE(target.Found);
  EXPECT_EQ(target.BitsPerSecond, 4000000);
  table["BitRate"] = "3700000";  // 7.5 % off
  EXPECT_FALSE(rawTextX264TargetBitRate(table).Found);
  // Puts the accepted rate back, so that the UniqueID alone causes the next rejection.
  table["BitRate"] = "3900000";
  table["UniqueID"] = "1234";
  EXPECT_FALSE(rawTextX264TargetBitRate(table).Found);
  // Without the UniqueID the table would be accepted again, which leaves the Matroska codec id as
  // the only reason for the last refusal.
  table.erase("UniqueID");
  table["CodecID"] = "V_MPEG4/ISO/AVC";
  EXPECT_FALSE(rawTextX264TargetBitRate(table).Found);
}

TEST(RawTextFormatters, DurationsDelaysAndSizes) {
  struct DurationCase {
    double ms;
    const char* want;
  };
  // Two neighbouring units are printed and the smaller rest is cut: 3599999 stays 59mn 59s, and
  // 5423123, which is 1h 30mn 23s 123ms, ends at the minutes. Fractions of a millisecond do round,
  // so 999.5 becomes 1s 0ms. Negative durations print as zero.
  for (const DurationCase& c :
       {DurationCase{0, "0s 0ms"}, DurationCase{999.5, "1s 0ms"}, DurationCase{59999, "59s 999ms"},
        DurationCase{60000, "1mn 0s"}, DurationCase{3599999, "59mn 59s"}, DurationCase{3600000, "1h 0mn"},
        DurationCase{-5, "0s 0ms"}, DurationCase{5423123, "1h 30mn"}}) {
    EXPECT_EQ(formatRawTextDuration(c.ms), c.want) << c.ms;
  }
  // The input is in seconds, unlike the milliseconds of the duration formatter. The sign is
  // written once in front, and a delay under one second has no seconds part: 0.04 gives 40ms, not
  // 0s 40ms. Zero and non-numbers give an empty text.
  for (const TextCase& c : {TextCase{"0.04", "40ms"}, TextCase{"-0.5", "-500ms"}, TextCase{"1.5", "1s 500ms"},
                            TextCase{"-2.005", "-2s 5ms"}, TextCase{"0", ""}, TextCase{"x", ""}}) {
    EXPECT_EQ(formatRawTextDelay(c.in), c.want) << c.in;
  }
  // A Text stream with exactly one element gets a ".0" on a plain byte count. With three elements
  // the number stays whole, and in both cases "Bytes" becomes "Byte".
  EXPECT_EQ(formatRawTextByteUnits("Text", "845 Bytes (0%)", "1"), "845.0 Byte (0%)");
  EXPECT_EQ(formatRawTextByteUnits("Text", "845 Bytes (0%)", "3"), "845 Byte (0%)");
  // Sizes in larger units pass through unchanged, even with an element count of one.
  EXPECT_EQ(formatRawTextByteUnits("Text", "1.50 KiB (0%)", "1"), "1.50 KiB (0%)");
  EXPECT_EQ(formatRawTextByteUnits("Video", "1.23 GiB (95%)", "1"), "1.23 GiB (95%)");
  EXPECT_EQ(formatRawTextByteUnits("Video", "512 Bytes", ""), "512 Byte");
}

TEST(RawTextFormatters, RatiosProfilesLanguagesAndCodes) {
  // A ratio is named only when it is near a known one. 1.85 is too far from 16:9 and keeps its
  // number, and a text that is no number is returned as it came.
  EXPECT_EQ(formatRawTextAspectRatio("1.778"), "16:9");
  EXPECT_EQ(formatRawTextAspectRatio("1.333"), "4:3");
  EXPECT_EQ(formatRawTextAspectRatio("1.85"), "1.85");
  EXPECT_EQ(formatRawTextAspectRatio("wide"), "wide");
  // The AVI variant also knows 5:4 and accepts 1.80 as 16:9.
  EXPECT_EQ(formatRawTextAVIAspectRatio("1.25"), "5:4");
  EXPECT_EQ(formatRawTextAVIAspectRatio("1.80"), "16:9");
  EXPECT_EQ(formatRawTextAVIAspectRatio("1.333"), "4:3");

  // Both the format and the codec id must fit. The id matches in lower case too, while the
  // Matroska id fails for the same format and XVID fails for another format.
  EXPECT_TRUE(rawTextAVIVisual({{"Format", "MPEG-4 Visual"}, {"CodecID", "xvid"}}));
  EXPECT_TRUE(rawTextAVIVisual({{"Format", "MPEG-4 Visual"}, {"CodecID", "mp4v"}}));
  EXPECT_FALSE(rawTextAVIVisual({{"Format", "MPEG-4 Visual"}, {"CodecID", "V_MPEG4/ISO/ASP"}}));
  EXPECT_FALSE(rawTextAVIVisual({{"Format", "AVC"}, {"CodecID", "XVID"}}));

  const rawTextValueTable hevc = {{"Format_Level", "L5"}, {"Format_Tier", "High"}};
  // Level and tier from the table are joined to a video profile with "@".
  EXPECT_EQ(formatRawTextProfile("Video", hevc, "Main 10"), "Main 10@L5@High");
  // A profile that already carries its level is left alone; otherwise the stored level would be
  // appended a second time.
  EXPECT_EQ(formatRawTextProfile("Video", {{"Format_Level", "4"}}, "High@L4"), "High@L4");
  // The same table has a level and a tier, but they are not added for an audio stream.
  EXPECT_EQ(formatRawTextProfile("Audio", hevc, "LC"), "LC");
  EXPECT_EQ(formatRawTextProfile("Video", hevc, ""), "");

  // A tag without a region, such as "fr" or "und", yields the fallback. With a region the language
  // name is followed by the rest of the tag in brackets. An unknown language keeps its code in "xx
  // (YY)", but with two further subtags the whole tag comes back unchanged.
  for (const TextCase& c :
       {TextCase{"en-US", "English (US)"}, TextCase{"zh-Hant-TW", "Chinese (Hant-TW)"}, TextCase{"xx-YY", "xx (YY)"},
        TextCase{"xx-Hant-TW", "xx-Hant-TW"}, TextCase{"fr", "fallback"}, TextCase{"und", "fallback"},
        TextCase{"eng-GB", "English (GB)"}}) {
    EXPECT_EQ(formatRawTextLanguage(c.in, "fallback"), c.want) << c.in;
  }
  // Each code between the slashes is translated on its own, so the unknown X stays in place beside
  // the two known ones.
  EXPECT_EQ(formatRawTextServiceKind("CM / VI / X"), "Complete Main / Visually Impaired / X");
  EXPECT_EQ(formatRawTextServiceKind(""), "");
  // Leading zeros of the bracketed hex number go, but one digit remains, so 0x000 becomes 0x0.
  // Without the closing bracket the text is not touched.
  for (const TextCase& c : {TextCase{"1 (0x0001)", "1 (0x1)"}, TextCase{"0 (0x000)", "0 (0x0)"},
                            TextCase{"12 (0x0C", "12 (0x0C"}, TextCase{"plain", "plain"}}) {
    EXPECT_EQ(trimRawTextHexPadding(c.in), c.want) << c.in;
  }
}

TEST(RawTextFormatTexts, FormatInfo) {
  struct Case {
    const char* kind;
    rawTextValueTable table;
    const char* want;
  };
  // The stream kind takes part in the lookup, as the last row shows: AAC in a Video stream has no
  // description. JOC is described for the Matroska id A_EAC3 but not for ec-3, and AC-3 with "Dep"
  // is described as Enhanced AC-3.
  const Case cases[] = {
      {"Audio",
       {{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC SBR"}},
       "Advanced Audio Codec Low Complexity with Spectral Band Replication"},
      {"Audio", {{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC"}}, "Advanced Audio Codec Low Complexity"},
      {"Audio",
       {{"Format", "E-AC-3"}, {"CodecID", "A_EAC3"}, {"Format_AdditionalFeatures", "JOC"}},
       "Enhanced AC-3 with Joint Object Coding"},
      {"Audio", {{"Format", "E-AC-3"}, {"CodecID", "ec-3"}, {"Format_AdditionalFeatures", "JOC"}}, "Enhanced AC-3"},
      {"Audio", {{"Format", "AC-3"}, {"Format_AdditionalFeatures", "Dep"}}, "Enhanced AC-3"},
      {"Audio", {{"Format", "AC-3"}}, "Audio Coding 3"},
      {"Audio",
       {{"Format", "TrueHD"}, {"Format_AdditionalFeatures", "16-ch"}},
       "Meridian Lossless Packing FBA with 16-channel presentation"},
      {"Audio", {{"Format", "MLP FBA"}}, "Meridian Lossless Packing FBA"},
      {"General", {{"Format", "BDAV"}}, "Blu-ray Video"},
      {"Image", {{"Format", "PNG"}}, "Portable Network Graphic"},
      {"Video", {{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC"}}, ""},
  };
  // The tables are not printed on failure, so the expected text identifies the row.
  for (const Case& c : cases) EXPECT_EQ(rawTextFormatInfo(c.kind, c.table), c.want) << c.want;
}

TEST(RawTextFormatTexts, HDRLines) {
  EXPECT_EQ(formatRawTextHDR("SMPTE ST 2086, HDR10 compatible", {{"HDR_Format", "SMPTE ST 2086"}}),
            "SMPTE ST 2086, HDR10 compatible");
  // The stored format names two Dolby Vision entries while the display text describes one. The
  // missing first entry is built from that text without its "Profile 7" part and placed in front
  // of it.
  const rawTextValueTable dv = {{"HDR_Format", "Dolby Vision / Dolby Vision"}, {"HDR_Format_Profile", "dvhe.07.06"}};
  EXPECT_EQ(formatRawTextHDR("Dolby Vision, Version 1.0, Profile 7, dvhe.07.06", dv),
            "Dolby Vision, Version 1.0, dvhe.07.06 / Dolby Vision, Version 1.0, Profile 7, dvhe.07.06");
  EXPECT_EQ(formatRawTextHDR("Dolby Vision, Version 1.0, dvhe.07.06", dv),
            "Dolby Vision, Version 1.0, dvhe.07.06 / Dolby Vision, Version 1.0, dvhe.07.06");
  // A display text that already has two parts is not extended again.
  EXPECT_EQ(formatRawTextHDR("Dolby Vision / SMPTE ST 2086", dv), "Dolby Vision / SMPTE ST 2086");
  // The second stored format is absent from the display text and is added. With no stored
  // compatibility, SMPTE ST 2086 takes HDR10 as both its version and its compatibility.
  EXPECT_EQ(formatRawTextHDR("Dolby Vision, Version 1.0", {{"HDR_Format", "Dolby Vision / SMPTE ST 2086"}}),
            "Dolby Vision, Version 1.0 / SMPTE ST 2086, Version HDR10, HDR10 compatible");
  // The second part is rebuilt from the stored compatibility, which replaces the "old" detail of
  // the display text.
  EXPECT_EQ(formatRawTextHDR("Dolby Vision, Version 1.0 / SMPTE ST 2094 App 4, old",
                             {{"HDR_Format", "Dolby Vision / SMPTE ST 2094 App 4"},
                              {"HDR_Format_Compatibility", "HDR10+ Profile B"}}),
            "Dolby Vision, Version 1.0 / SMPTE ST 2094 App 4, Version HDR10+ Profile B, HDR10+ Profile B compatible");
  // Without a stored compatibility, SMPTE ST 2094 App 4 takes HDR10+ Profile A.
  EXPECT_EQ(formatRawTextHDR("Dolby Vision", {{"HDR_Format", "Dolby Vision / SMPTE ST 2094 App 4"}}),
            "Dolby Vision / SMPTE ST 2094 App 4, Version HDR10+ Profile A, HDR10+ Profile A compatible");

  // Only the first of several entries counts, and its leading zero is dropped: "dvhe.08.06" gives
  // Profile 8. A missing number or a missing codec prefix gives an empty text.
  EXPECT_EQ(rawTextDolbyVisionCommercialProfile("dvhe.08.06 / dvav.09.06"), "Profile 8");
  EXPECT_EQ(rawTextDolbyVisionCommercialProfile("dvhe."), "");
  EXPECT_EQ(rawTextDolbyVisionCommercialProfile("00.06"), "");
  EXPECT_EQ(rawTextDolbyVisionCommercialProfile("dvh1.05.06"), "Profile 5");

  EXPECT_EQ(formatRawTextDerivedHDR({{"HDR_Format", "SMPTE ST 2086"}, {"HDR_Format_Compatibility", "HDR10"}}),
            "SMPTE ST 2086, HDR10 compatible");
  // The line is derived only when a compatibility is stored as well.
  EXPECT_EQ(formatRawTextDerivedHDR({{"HDR_Format", "SMPTE ST 2086"}}), "");
}

TEST(RawTextFormatTexts, SettingsHintsAndGrain) {
  struct Case {
    rawTextValueTable table;
    const char* want;
  };
  // A stored Format_Settings wins over composition. For MPEG-4 Visual the codec id decides both
  // order and spelling: XVID and DX50 put BVOP before "Custom Matrix", the Matroska id puts
  // "CustomMatrix" first. A BVOP of "No" is left out and a count of 2 becomes BVOP2. The explicit
  // SBR "No" gives the PNS text only as long as the table has no Title.
  const Case settings[] = {
      {{{"Format", "MPEG Audio"},
        {"Format_Settings_Mode", "Joint stereo"},
        {"Format_Settings_ModeExtension", "MS Stereo"}},
       "Joint stereo / MS Stereo"},
      {{{"Format", "AAC"}, {"Format_Settings_SBR", "Yes (Implicit)"}}, "Implicit"},
      {{{"Format", "AAC"}, {"Format_Settings_SBR", "No (Explicit)"}}, "PNS / PNS"},
      {{{"Format", "AAC"}, {"Format_Settings_SBR", "No (Explicit)"}, {"Title", "x"}}, ""},
      {{{"Format", "PCM"}, {"Format_Settings_Endianness", "Little"}, {"Format_Settings_Sign", "Signed"}},
       "Little / Signed"},
      {{{"Format", "AC-3"}, {"Format_Settings_Mode", "Dolby Digital"}}, "Dolby Digital"},
      {{{"Format", "MPEG-4 Visual"},
        {"CodecID", "XVID"},
        {"Format_Settings_Matrix", "Custom"},
        {"Format_Settings_BVOP", "Yes"}},
       "BVOP / Custom Matrix"},
      {{{"Format", "MPEG-4 Visual"},
        {"CodecID", "XVID"},
        {"Format_Settings_Matrix", "Custom"},
        {"Format_Settings_BVOP", "No"}},
       "Custom Matrix"},
      {{{"Format", "MPEG-4 Visual"},
        {"CodecID", "DX50"},
        {"Format_Settings_Matrix", "Custom"},
        {"Format_Settings_BVOP", "2"}},
       "BVOP2 / Custom Matrix"},
      {{{"Format", "MPEG-4 Visual"},
        {"CodecID", "V_MPEG4/ISO/ASP"},
        {"Format_Settings_Matrix", "Custom"},
        {"Format_Settings_BVOP", "1"}},
       "CustomMatrix / BVOP"},
      {{{"Format_Settings_BVOP", "No"}}, ""},
      {{{"Format_Settings_BVOP", "Yes"}}, "BVOP"},
      {{{"Format_Settings", "Given"}, {"Format", "AAC"}}, "Given"},
  };
  for (const Case& c : settings) EXPECT_EQ(formatRawTextSettings(c.table), c.want) << c.want;

  // A stored hint beats the one derived from the codec id. Otherwise the hint may come from the
  // codec id, the format with its layer, or the library name, and avc1 has none.
  const Case hints[] = {
      {{{"CodecID", "V_MS/VFW/FOURCC / WVC1"}}, "Microsoft"},
      {{{"CodecID", "A_MPEG/L2"}}, "MP2"},
      {{{"Format", "MPEG Audio"}, {"Format_Profile", "Layer 3"}}, "MP3"},
      {{{"Encoded_Library", "XviD0064"}}, "XviD"},
      {{{"CodecID", "DIVX"}}, "DivX 4"},
      {{{"CodecID", "DX50"}}, "DivX 5"},
      {{{"CodecID_Hint", "Own"}, {"CodecID", "DIVX"}}, "Own"},
      {{{"CodecID", "avc1"}}, ""},
  };
  for (const Case& c : hints) EXPECT_EQ(rawTextCodecIDHint(c.table), c.want) << c.want;

  // The setting must be present and non-zero; naming film-grain with the value 0 does not count as
  // use.
  EXPECT_TRUE(rawTextAV1UsesFilmGrain({{"Encoded_Library_Settings", "film-grain=8"}}));
  EXPECT_FALSE(rawTextAV1UsesFilmGrain({{"Encoded_Library_Settings", "film-grain=0"}}));
  EXPECT_FALSE(rawTextAV1UsesFilmGrain({}));
}

TEST(RawTextFormatTexts, EncodedLibraries) {
  for (const TextCase& c : {
           // A recognised library gets its name, version and date respelled; an unknown DivX
           // build, a libFLAC text without a date and an unrelated library come back unchanged.
           // XviD builds 48 and 70 have no date and print empty brackets, while 64 prints none.
           // For libVorbis 20020717 maps to release 1.0, but 20090709 has no release here and
           // serves as its own version.
           TextCase{"x264 - core 164 r3095 baee400", "x264 core 164 r3095 baee400"},
           TextCase{"x265 - 3.5+1", "x265 3.5+1"},
           TextCase{"XviD0050", "XviD 1.2.1 (2008-12-04)"},
           TextCase{"XviD0064", "XviD 64"},
           TextCase{"XviD0041", "XviD 1.1.0 (2005-11-22)"},
           TextCase{"XviD0048", "XviD 1.2.0.dev48 ()"},
           TextCase{"XviD0070", "XviD 70 ()"},
           TextCase{"DivX503b2816p", "DivX 6.8.5 (2009-08-20)"},
           TextCase{"DivX503b1571p", "DivX 6.0.0 (2005-06-15)"},
           TextCase{"DivX503b9999p", "DivX503b9999p"},
           TextCase{"libmakemkv v1.17.3 (1.3.10/1.5.2) win(x64-release)",
                    "libmakemkv 1.17.3 (1.3.10/1.5.2) win(x64-release)"},
           TextCase{"encoded by TMPGEnc (ver. 4.7.4.313)", "TMPGEnc 4.7.4.313"},
           TextCase{"encoded by TMPGEnc 4.0 XPress", "TMPGEnc 4.0 XPress"},
           TextCase{"Xiph.Org libVorbis I 20020717", "libVorbis 1.0 (2002-07-17)"},
           TextCase{"Xiph.Org libVorbis I 20090709", "libVorbis 20090709 (2009-07-09)"},
           TextCase{"Xiph.Org libVorbis I 20101101 (Schaufenugget)",
                    "libVorbis (Schaufenugget) (20101101 (Schaufenugget))"},
           TextCase{"AO; aoTuV b6.03 [20110424] (based on Xiph.Org's libVorbis)", "aoTuV b6.03  (2011-04-24)"},
           TextCase{"AO; aoTuV [20110424]", "aoTuV 20110424 (2011-04-24)"},
           TextCase{"reference libFLAC 1.3.2 20170101", "libFLAC 1.3.2 (2017-01-01)"},
           TextCase{"Lavc60.31.102 libx264", "Lavc60.31.102 libx264"},
           TextCase{"reference libFLAC 1.3.2", "reference libFLAC 1.3.2"},
       }) {
    EXPECT_EQ(formatRawTextEncodedLibrary(c.in), c.want) << c.in;
  }
  // Ogg streams without a UniqueID take the Ogg library text.
  EXPECT_EQ(formatRawTextEncodedLibraryForStream("Xiph.Org libVorbis I 20070622", {{"Format", "Vorbis"}}),
            "libVorbis 1.2 (2007-06-22)");
  // The same vendor text with a UniqueID takes the general spelling, which prints the date in
  // place of release 1.2.
  EXPECT_EQ(
      formatRawTextEncodedLibraryForStream("Xiph.Org libVorbis I 20070622", {{"Format", "Vorbis"}, {"UniqueID", "7"}}),
      "libVorbis 20070622 (2007-06-22)");
}

TEST(NeighbourLibraries, DivXXviDAndOgg) {
  EXPECT_EQ(divxLibraryVersionDate("DivX503b1338p").Version, "5.2.1 (DrDivX 106)");
  EXPECT_EQ(divxLibraryVersionDate("DivX503b830").Date, "2003-04-24");
  // The product code in front of the build counts too: build 830 is known under DivX503 but not
  // under DivX999. A code with no build digits is not found either.
  EXPECT_FALSE(divxLibraryVersionDate("DivX999b830").Found);
  EXPECT_FALSE(divxLibraryVersionDate("DivX503b").Found);

  libraryVersionDate x = xvidLibraryVersionDate("XviD0044");
  EXPECT_TRUE(x.Found);
  EXPECT_EQ(x.Version, "1.1.1");
  EXPECT_EQ(x.Date, "2006-07-10");
  EXPECT_EQ(xvidLibraryVersionDate("XviD0C4C").Version, "0.0.04");  // every "C" goes, then the zeros
  // Dates are stored as texts and may stop at the month.
  EXPECT_EQ(xvidLibraryVersionDate("XviD0004").Date, "2003-01");
  // Three digits are too few for a build, and the "XviD" prefix is case sensitive.
  EXPECT_FALSE(xvidLibraryVersionDate("XviD000").Found);
  EXPECT_FALSE(xvidLibraryVersionDate("Xvid0050").Found);

  // Surrounding spaces are trimmed before the vendor text is matched.
  EXPECT_EQ(formatOggLibraryDisplay("Vorbis", " Xiph.Org libVorbis I 20070622 "), "libVorbis 1.2 (2007-06-22)");
  EXPECT_EQ(formatOggLibraryDisplay("Vorbis", "Xiph.Org libVorbis I 20020717"), "libVorbis 1.0 (2002-07-17)");
  // This Theora text yields a date but no version. The next one has the version as three separate
  // numbers at its end, and they are joined to 3.2.0.
  EXPECT_EQ(formatOggLibraryDisplay("Theora", "Xiph.Org libtheora 1.1 20090822 (Thusnelda)"), "libTheora (2009-08-22)");
  EXPECT_EQ(formatOggLibraryDisplay("Theora", "Xiph.Org libTheora I 20040317 3 2 0"), "libTheora 3.2.0 (2004-03-17)");
  // A format other than the two above has its vendor text trimmed and nothing more.
  EXPECT_EQ(formatOggLibraryDisplay("FLAC", "  some vendor  "), "some vendor");
}

TEST(RawTextExtra, FindingTheObjectAndMemberValues) {
  // Builds an extra row whose two flags vary by case. The node is moved into shared, constant
  // storage, so the caller's copy is used up.
  auto row = [](bool projected, bool structured, structuredNode node) {
    fieldEntry entry;
    entry.Name = "extra";
    entry.StructuredKey = "extra";
    entry.Options.ShowStructured = structured;
    entry.Projected = projected;
    entry.Node = std::make_shared<const structuredNode>(std::move(node));
    return entry;
  };
  auto object = [](const char* key) {
    structuredNode node;
    node.Kind = structuredNodeObject;
    node.Object.push_back({key, stringNode("v")});
    return node;
  };
  storedStream stream;
  // One projected and one unprojected row compete, and the unprojected one is read.
  stream.Fields.push_back(row(true, true, object("first")));
  stream.Fields.push_back(row(false, true, object("second")));
  EXPECT_EQ(rawTextExtraNode(stream).Node.Object[0].Key, "second");

  stream.Fields[1].Projected = true;
  EXPECT_EQ(rawTextExtraNode(stream).Node.Object[0].Key, "second");  // the later projected one

  structuredNode array;
  array.Kind = structuredNodeArray;
  // Neither row qualifies: the first holds an array instead of an object, and the second is not
  // shown in structured output.
  storedStream odd;
  odd.Fields.push_back(row(false, true, array));
  odd.Fields.push_back(row(false, false, object("hidden")));
  EXPECT_FALSE(rawTextExtraNode(odd).Found);

  // A unit is added only where it is missing, so "-31 dB" does not gain a second one. A dsurmod of
  // 0 keeps its bare number here; the report leaves that member out through rawTextHiddenExtraKey.
  for (const auto& [key, text, want] :
       std::vector<std::tuple<const char*, const char*, const char*>>{{"dialnorm", "-31", "-31 dB"},
                                                                      {"dialnorm", "-31 dB", "-31 dB"},
                                                                      {"BedChannelCount", "10", "10 channel"},
                                                                      {"dsurmod", "0", "0"},
                                                                      {"dsurmod", "1", "Not Dolby Surround encoded"},
                                                                      {"dsurmod", "2", "Dolby Surround encoded"},
                                                                      {"bsid", "8", "8"},
                                                                      {"compr", "", ""}}) {
    EXPECT_EQ(rawTextExtraValue(key, text), want) << key << " " << text;
  }
}

TEST(RawTextExtra, ConformanceMembers) {
  // One compliance text holds two problems separated by a slash. They count as 2, and the section
  // line repeats "Yes" once for each. Leading spaces in the labels show the nesting depth.
  Result<structuredNode> errors =
      parseStructuredNode(R"([{"B_":[{"GeneralCompliance":"first problem / second problem"}]}])");
  // Stops the test before the result is dereferenced below, since an empty one has no node to
  // read.
  ASSERT_TRUE(errors.has_value());
  const std::vector<rawTextDerivedField> want = {
      {"ConformanceErrors", "2"},
      {" B_\xC3\x82\xC2\xA6", "Yes / Yes"},
      {"  GeneralCompliance", "first problem / second problem"},
  };
  EXPECT_EQ(rawTextConformanceFields(*errors), want);
  // The outer value must be an array, and a compliance value must be text: an object or the number
  // 3 yields no lines at all.
  EXPECT_TRUE(rawTextConformanceFields(*parseStructuredNode(R"({"B_":[]})")).empty());
  EXPECT_TRUE(rawTextConformanceFields(*parseStructuredNode(R"([{"B_":[{"GeneralCompliance":3}]}])")).empty());

  // The number member and the bare 7 get no line of their own. MPEGAudio is respelled as
  // MPEG-Audio.
  Result<structuredNode> infos = parseStructuredNode(R"([{"MPEGAudio":[{"GeneralCompliance":"ok","n":1}]},7])");
  ASSERT_TRUE(infos.has_value());
  const std::vector<rawTextDerivedField> want_infos = {
      {"ConformanceInfos", "2"}, {" MPEG-Audio", "Yes"}, {"  GeneralCompliance", "ok"}};
  EXPECT_EQ(rawTextConformanceInfoFields(*infos), want_infos);
  // An empty array yields no count line either.
  EXPECT_TRUE(rawTextConformanceInfoFields(*parseStructuredNode("[]")).empty());
}

}  // namespace
}  // namespace pomex::darodirar::analyser
