// Value parsers, display formatters, escaping, language names and writing applications.
#include <gtest/gtest.h>

#include "darodirar/analyser/codec/flac_layout.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/escaping.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/writing_application.h"

namespace pomex::darodirar::analyser {
namespace {

TEST(ValueParsers, Numbers) {
  // The blank in "1 920" separates thousands and is dropped, so the whole number is read and not
  // just the 1.
  EXPECT_EQ(extractLeadingNumber("1 920 pixels"), "1920");
  EXPECT_EQ(extractLeadingNumber("8 bits"), "8");
  EXPECT_EQ(extractLeadingNumber("-3 dB"), "-3");
  // A minus counts as a sign only at the start; here it ends the number.
  EXPECT_EQ(extractLeadingNumber("5-1"), "5");
  // The number has to come first, unlike a version number, which may follow a word.
  EXPECT_EQ(extractLeadingNumber("abc 5"), "");
  EXPECT_EQ(extractVersionNumber("Version 2"), "2");
  EXPECT_EQ(extractVersionNumber("none"), "");
  // One less than 32300000: the floating-point product falls just short of the round figure and
  // its fraction is cut, not rounded. 1.001 Mb/s shows the same.
  EXPECT_EQ(parseBitrateBps("32.3 Mb/s"), std::optional<int64_t>(32299999));
  EXPECT_EQ(parseBitrateBps("1.001 Mb/s"), std::optional<int64_t>(1000999));
  EXPECT_EQ(parseBitrateBps("12 345 kb/s"), std::optional<int64_t>(12345000));
  // Neither plain b/s nor Gb/s is accepted as a unit.
  EXPECT_FALSE(parseBitrateBps("800 b/s").has_value());
  EXPECT_FALSE(parseBitrateBps("1 Gb/s").has_value());
  // 1.5 times 1073741824; the percentage behind the unit is ignored, but one in front, as below,
  // makes the text unreadable.
  EXPECT_EQ(parseSizeBytes("1.50 GiB (45%)"), std::optional<int64_t>(1610612736));
  EXPECT_EQ(parseSizeBytes("3 KiB"), std::optional<int64_t>(3072));
  EXPECT_FALSE(parseSizeBytes("700 Bytes").has_value());
  EXPECT_FALSE(parseSizeBytes("(45%) 3 KiB").has_value());
  // 3600 + 120 + 3 + 0.004 seconds.
  EXPECT_EQ(parseDurationSeconds("1 h 2 min 3 s 4 ms"), std::optional<double>(3723.004));
  // The sign covers the whole sum, giving -1.5 and not -0.5.
  EXPECT_EQ(parseDurationSeconds("-1 s 500 ms"), std::optional<double>(-1.5));
  // A zero with a unit counts as no duration, whereas the bare "0" below is a valid zero. Callers
  // can't treat the two alike.
  EXPECT_FALSE(parseDurationSeconds("0 ms").has_value());
  EXPECT_EQ(parseDurationSeconds("0"), std::optional<double>(0));
  EXPECT_FALSE(parseDurationSeconds("2 d").has_value());
  EXPECT_FALSE(parseDurationSeconds("").has_value());
  EXPECT_EQ(parseSampleRate("44.1 kHz"), std::optional<int64_t>(44100));
  EXPECT_EQ(parseSampleRate("48.0 kHz"), std::optional<int64_t>(48000));
  EXPECT_EQ(parseSampleRate("8000 Hz"), std::optional<int64_t>(8000));
  // 16/9 has no exact binary value, hence the tolerance; 2.40:1 divides by one and compares
  // exactly.
  EXPECT_NEAR(*parseRatioFloat("16:9"), 1.7778, 1e-4);
  EXPECT_EQ(parseRatioFloat("2.40:1"), std::optional<double>(2.4));
  EXPECT_EQ(parseRatioFloat("1.778"), std::optional<double>(1.778));
  // Refused in turn: zero, a zero divisor, letters, blanks around the colon, and a third part.
  for (const char* bad : {"0", "4:0", "a:b", "16 : 9", "1:2:3"}) EXPECT_FALSE(parseRatioFloat(bad).has_value()) << bad;
  // The fraction in brackets is read, not the rounded rate before it. Without brackets, or with a
  // zero divisor, there is no ratio.
  auto ratio = parseFrameRateRatio("23.976 (24000/1001) FPS");
  ASSERT_TRUE(ratio.has_value());
  EXPECT_EQ(ratio->Num, 24000);
  EXPECT_EQ(ratio->Den, 1001);
  EXPECT_FALSE(parseFrameRateRatio("25.000 FPS").has_value());
  EXPECT_FALSE(parseFrameRateRatio("x (25/0)").has_value());
  EXPECT_EQ(parseFloatValue("23.976 FPS"), std::optional<double>(23.976));
}

TEST(ValueParsers, RationalizeAndSplit) {
  struct Rate {
    double rate;
    int64_t num;
    int64_t den;
  };
  // 29.97 and 23.976 map to their 1001 fractions. Other rates are rounded to a whole number over
  // 1, so 12.5 gives 13 and 47.952 gives 48, not 48000/1001. Zero gives 0/0, which must not be
  // divided.
  for (const Rate& r : {Rate{29.97, 30000, 1001}, Rate{23.976, 24000, 1001}, Rate{12.5, 13, 1}, Rate{47.952, 48, 1},
                        Rate{0, 0, 0}, Rate{25, 25, 1}}) {
    frameRateRatio got = rationalizeFrameRate(r.rate);
    EXPECT_EQ(got.Num, r.num) << r.rate;
    EXPECT_EQ(got.Den, r.den) << r.rate;
  }
  // Joining both halves with a bar lets one string check them together and makes an empty half
  // visible.
  auto pair = [](textPair p) { return p.First + "|" + p.Second; };
  EXPECT_EQ(pair(splitEncodedLibrary("x265 - 3.5+1")), "x265|3.5+1");
  EXPECT_EQ(pair(splitEncodedLibrary("x265")), "x265|");
  // Without the separating dash, the name is recognised from its start and the whole text stands
  // as the version.
  EXPECT_EQ(pair(splitEncodedLibrary("x264core")), "x264|x264core");
  // An unrecognised library leaves both halves empty, while the Zencoder text below is kept as a
  // name.
  EXPECT_EQ(pair(splitEncodedLibrary("Lavf60.3.100")), "|");
  EXPECT_EQ(pair(splitEncodedLibrary("Zencoder Video Encoding System")), "Zencoder Video Encoding System|");
  // Slashes do not split a codec ID; only a part in brackets does.
  EXPECT_EQ(pair(splitCodecID("V_MPEG4/ISO/AVC")), "V_MPEG4/ISO/AVC|");
  EXPECT_EQ(pair(splitCodecID("isom (a/b)")), "isom|a/b");
  // The split is at the first @, so the second stays in the level. The L is dropped before 5.1 but
  // belongs to the word in "Low".
  EXPECT_EQ(pair(splitProfileLevel("Main 10@L5.1@High")), "Main 10|5.1@High");
  EXPECT_EQ(pair(splitProfileLevel("Main@Low")), "Main|Low");
  EXPECT_EQ(pair(splitProfileLevel("Simple@Main")), "Simple|Main");
  EXPECT_EQ(pair(splitAACFormat("AAC LC SBR")), "AAC|LC SBR");
  EXPECT_EQ(pair(splitAACFormat("AAC")), "AAC|");
  // Six channels have a position text; 8 and 16 give empty text, not a guess.
  EXPECT_EQ(channelPositionsFromCount("6"), "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(channelPositionsFromCount("8"), "");
  EXPECT_EQ(channelPositionsFromCount("16"), "");
  EXPECT_EQ(mapBitrateMode("VARIABLE"), "VBR");
  // Whole numbers lose their decimals, all others get three, so 0.5 becomes "0.500".
  EXPECT_EQ(trimFloat(25), "25");
  EXPECT_EQ(trimFloat(23.976), "23.976");
  EXPECT_EQ(trimFloat(0.5), "0.500");
  EXPECT_EQ(formatJSONSeconds(5.0005), "5.000");
  // A missing file reads as size 0, so the result can't tell it from an empty one.
  EXPECT_EQ(fileSizeBytes("/nonexistent/file"), 0);
}

TEST(DisplayFormatters, Texts) {
  // Grouping starts at four digits. The negative number further down stays ungrouped.
  EXPECT_EQ(formatThousands(999), "999");
  EXPECT_EQ(formatThousands(1000), "1 000");
  EXPECT_EQ(formatThousands(1000005), "1 000 005");
  EXPECT_EQ(formatThousands(-5000), "-5000");
  EXPECT_EQ(formatBytes(0), "0 Bytes");
  EXPECT_EQ(formatBytes(1023), "1023 Bytes");
  // Decimals shrink as the number grows, keeping three digits in view: 1.00, 10.0, 100.
  EXPECT_EQ(formatBytes(1024), "1.00 KiB");
  EXPECT_EQ(formatBytes(1536), "1.50 KiB");
  EXPECT_EQ(formatBytes(10240), "10.0 KiB");
  EXPECT_EQ(formatBytes(102400), "100 KiB");
  // One byte short of a MiB: the unit is picked before rounding, so 1023.999 KiB prints as 1024
  // KiB and not as 1.00 MiB.
  EXPECT_EQ(formatBytes(1048575), "1024 KiB");
  EXPECT_EQ(formatBytes(157286400), "150 MiB");
  // 1234567890 / 1073741824 is 1.1498, and the share of 2000000000 is 61.7 %; both are rounded. A
  // zero size or a zero total gives empty text.
  EXPECT_EQ(formatStreamSize(1234567890, 2000000000), "1.15 GiB (62%)");
  EXPECT_EQ(formatStreamSize(0, 5), "");
  EXPECT_EQ(formatStreamSize(5, 0), "");
  // Exactly zero means no duration, while 0.4 ms is a duration that rounds to "0 ms".
  EXPECT_EQ(formatDuration(0), "");
  EXPECT_EQ(formatDuration(0.0004), "0 ms");
  // 999.5 ms rounds to 1000 and carries into the seconds, so "1000 ms" never appears here.
  EXPECT_EQ(formatDuration(0.9995), "1 s 0 ms");
  EXPECT_EQ(formatDuration(5.004), "5 s 4 ms");
  EXPECT_EQ(formatDuration(59.4), "59 s 400 ms");
  // Half a second below the minute already moves to the minute form. From a minute upwards the
  // fraction is cut instead: 60.9 gives 0 s, 119.9 gives 59 s.
  EXPECT_EQ(formatDuration(59.5), "1 min 0 s");
  EXPECT_EQ(formatDuration(60.9), "1 min 0 s");
  EXPECT_EQ(formatDuration(119.9), "1 min 59 s");
  EXPECT_EQ(formatDuration(3723.9), "1 h 2 min 3 s");
  // The unit depends on the unrounded rate: one bit below 10000000 stays in kb/s even though it
  // prints as 10 000.
  EXPECT_EQ(formatBitrate(9999999), "10 000 kb/s");
  EXPECT_EQ(formatBitrate(10000000), "10.0 Mb/s");
  // A small rate rounds down to "0 kb/s"; only zero itself gives empty text.
  EXPECT_EQ(formatBitrate(499), "0 kb/s");
  EXPECT_EQ(formatBitrate(0), "");
  EXPECT_EQ(formatBitrateKbps(6836), "6 836 kb/s");
  EXPECT_EQ(formatBitratePrecise(64000), "64.0 kb/s");
  EXPECT_EQ(formatBitrateSmall(999.4), "999 b/s");
  EXPECT_EQ(formatBitrateSmall(1000), "1.0 kb/s");
  EXPECT_EQ(formatPixels(1920), "1 920 pixels");
  EXPECT_EQ(formatPixels(0), "");
  EXPECT_EQ(formatChannels(2), "2 channels");
  EXPECT_EQ(formatChannels(1), "1 channel");
  EXPECT_EQ(formatBitDepth(10), "10 bits");
  EXPECT_EQ(formatBitDepth(0), "");
  EXPECT_EQ(formatSampleRate(44100), "44.1 kHz");
  EXPECT_EQ(formatSampleRate(800), "800 Hz");
  // 5000000 / (1920 * 1080 * 25) is 0.09645.
  EXPECT_EQ(formatBitsPerPixelFrame(1920, 1080, 5000000, 25), "0.096");
  // The hexadecimal form repeats the same number: 4113 is 4096 + 17, or 0x1011.
  EXPECT_EQ(formatID(4113), "4113 (0x1011)");
  EXPECT_EQ(formatIDPair(189, 128), "189 (0xBD)-128 (0x80)");
  EXPECT_EQ(formatFrameRate(25), "25.000 FPS");
  EXPECT_EQ(formatFrameRateWithRatio(23.976), "23.976 (24000/1001) FPS");
  EXPECT_EQ(formatFrameRateWithRatio(25), "25.000 FPS");
  // 30000/1001 is 29.97003. A rate 0.0005 away still gets the fraction, while 29.971, about 0.001
  // away, does not.
  EXPECT_EQ(formatFrameRateWithRatio(29.9705), "29.970 (30000/1001) FPS");
  EXPECT_EQ(formatFrameRateWithRatio(29.971), "29.971 FPS");
  EXPECT_EQ(formatFrameRateRatio(0, 1), "");
}

TEST(DisplayFormatters, AspectRatios) {
  struct Case {
    uint64_t w;
    uint64_t h;
    const char* text;
  };
  // Ratios near a familiar one take its name: 1.82 becomes 1.85:1 and 2.395 becomes 2.40:1. 2.45
  // is too far from 2.40 and is printed as a number, as is 1.000. A zero side gives empty text.
  for (const Case& c : {Case{1920, 1080, "16:9"}, Case{720, 576, "5:4"}, Case{1998, 1080, "1.85:1"},
                        Case{3840, 1600, "2.40:1"}, Case{1440, 1080, "4:3"}, Case{1000, 1000, "1.000"},
                        Case{182, 100, "1.85:1"}, Case{2395, 1000, "2.40:1"}, Case{245, 100, "2.450"},
                        Case{0, 100, ""}, Case{220, 100, "2.2:1"}}) {
    EXPECT_EQ(formatAspectRatio(c.w, c.h), c.text) << c.w << "x" << c.h;
  }
}

TEST(DisplayFormatters, FileTimes) {
  // The flag adds the UTC suffix. Milliseconds are padded to three digits, 9 ms being ".009", and
  // cut rather than rounded, so 120.999999 ms stays ".120".
  EXPECT_EQ(formatWindowsFileTime(Time::Date(2024, 3, 5, 14, 7, 9, 123000000), true), "2024-03-05 14:07:09.123 UTC");
  EXPECT_EQ(formatWindowsFileTime(Time::Date(2024, 3, 5, 14, 7, 9, 9000000), false), "2024-03-05 14:07:09.009");
  EXPECT_EQ(formatWindowsFileTime(Time::Date(2024, 3, 5, 14, 7, 9, 120999999), true), "2024-03-05 14:07:09.120 UTC");
  // A missing file is reported through OK, not through a zero time.
  EXPECT_FALSE(fileTimes("/nonexistent/file").OK);
}

TEST(OutputEscaping, Controls) {
  struct Case {
    // A std::string, not a C string, because one case holds a zero byte that would end a literal
    // early.
    std::string in;
    std::string out;
  };
  for (const Case& c : {Case{"Title", "Title"}, Case{"a\nb", "a\\nb"}, Case{"a\tb", "a\\tb"}, Case{"a\rb", "a\\rb"},
                        Case{std::string(1, '\0'), "\\x00"}, Case{"\x1b", "\\x1B"}, Case{"\x1f", "\\x1F"},
                        Case{"\x7f", "\\x7F"}, Case{"\xc2\x85", "\\u0085"}, Case{"\x9b", "\\x9B"},
                        Case{"x\xc3", "x\xc3"}, Case{"\xa0z", "\xa0z"}, Case{"\xef\xbf\xbd", "\xef\xbf\xbd"},
                        Case{"C:\\media", "C:\\media"}}) {
    EXPECT_EQ(escapeOutputControls(c.in), c.out);
  }
}

TEST(OutputEscaping, CSVValues) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Text that begins like a formula gets an apostrophe, also when blanks or a zero-width space
  // come first. Signed display numbers are exempt if number and unit fit: "-23 LUFS" passes, "+1 h
  // 30" lacks its last unit and "+5% dB" has two. Quoting is separate: "a,b" needs none, "a,=cmd"
  // does because a formula start follows the comma, and inner quotes are doubled. The line break
  // in the last case is escaped, so that cell needs no quotes.
  for (const Case& c : {
           Case{"=1+2", "'=1+2"},
           Case{"@SUM(A1)", "'@SUM(A1)"},
           Case{"-abc", "'-abc"},
           Case{"-23 LUFS", "-23 LUFS"},
           Case{"+1.5 dB", "+1.5 dB"},
           Case{"-3%", "-3%"},
           Case{"+1 h 30 min", "+1 h 30 min"},
           Case{"+1 h 30", "'+1 h 30"},
           Case{"+5% dB", "'+5% dB"},
           Case{" =x", "' =x"},
           Case{"\u200b=x", "'\u200b=x"},
           Case{"=a,b", "\"'=a,b\""},
           Case{"a,=cmd", "\"a,=cmd\""},
           Case{"a, \"=cmd", "\"a, \"\"=cmd\""},
           Case{"3,5", "3,5"},
           Case{"a,b", "a,b"},
           Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
           Case{"+-5", "+-5"},
           Case{"+1e999", "'+1e999"},
           Case{"=a\nb", "'=a\\nb"},
       }) {
    EXPECT_EQ(safeCSVOutputValue(c.in), c.out) << c.in;
  }
  // The byte order mark and the ideographic space count as padding to look past; a letter does
  // not.
  EXPECT_TRUE(csvFormulaPadding(0xFEFF));
  EXPECT_TRUE(csvFormulaPadding(0x3000));
  EXPECT_FALSE(csvFormulaPadding('a'));
  // With the flag set a sign is required: "+5" passes and "5" fails. A sign or an exponent letter
  // without digits is no number, and digits from other scripts are not accepted.
  EXPECT_TRUE(isCSVDisplayNumber("+5", true));
  EXPECT_FALSE(isCSVDisplayNumber("5", true));
  EXPECT_FALSE(isCSVDisplayNumber("+", true));
  EXPECT_FALSE(isCSVDisplayNumber("e", false));
  EXPECT_FALSE(isCSVDisplayNumber("\u0665", false));
}

TEST(LanguageNames, Normalise) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Three-letter codes shrink to two where one exists; "yue" has none and stays. Scripts are
  // capitalised, regions upper case, variants lower case. The empty part in "en--US" vanishes, and
  // the retired codes iw and in become he and id. An undetermined language gives empty text even
  // with a script behind it.
  for (const Case& c : {Case{"eng", "en"}, Case{"ENG", "en"}, Case{"ger", "de"}, Case{"EN_us", "en-US"},
                        Case{"zh-hant-tw", "zh-Hant-TW"}, Case{"es-419", "es-419"}, Case{"de-1996", "de-1996"},
                        Case{"sl-ROZAJ", "sl-rozaj"}, Case{"en--US", "en-US"}, Case{"iw", "he"}, Case{"in", "id"},
                        Case{"yue", "yue"}, Case{"und", ""}, Case{"UND", ""}, Case{"und-Latn", ""}, Case{"   ", ""}}) {
    EXPECT_EQ(normalizeLanguageCode(c.in), c.out) << c.in;
  }
}

TEST(LanguageNames, Display) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Known languages print their name, with the remaining tags in brackets. Unknown ones come back
  // exactly as given, so " xx " keeps its blanks and "yue-HK" its region. "und" gives empty text,
  // while "mul" and "zxx" have names of their own.
  for (const Case& c : {Case{"eng", "English"}, Case{"fre", "French"}, Case{"pt_br", "Portuguese (BR)"},
                        Case{"en-us", "English (US)"}, Case{"zh_hant_tw", "Chinese (Hant-TW)"},
                        Case{"mul", "Multiple languages"}, Case{"zxx", "Silent"}, Case{"und", ""}, Case{"qaa", "qaa"},
                        Case{"yue-HK", "yue-HK"}, Case{" xx ", " xx "}, Case{"nb", "Norwegian Bokmal"}}) {
    EXPECT_EQ(formatLanguage(c.in), c.out) << c.in;
  }
}

TEST(WritingApplication, SplitAndExpose) {
  struct Case {
    const char* text;
    const char* name;
    const char* version;
    // The version as it stands in the text, with the leading "v" that the version above loses.
    const char* full;
    bool shown;
  };
  // The split is not always at the first blank: in the widely spaced HandBrake case the version
  // number joins the name and the long number becomes the version, while the single-spaced one
  // keeps both in the version. A name without a separate version, like Lavf58.76.100, stays whole
  // with both version fields empty. Only a lower-case "v" is stripped, so "V2" keeps its letter.
  for (const Case& c : {
           Case{"mkvmerge v63.0.0 ('Everything') 64-bit", "mkvmerge", "63.0.0 ('Everything') 64-bit", "v63.0.0 ('Everything') 64-bit", false},
           Case{"mkvmerge v64.0.0 ('Ghost Love') 64-bit", "mkvmerge", "64.0.0 ('Ghost Love') 64-bit", "v64.0.0 ('Ghost Love') 64-bit", true},
           Case{"mkvmerge v92.0 ('Everglow') 64-bit", "mkvmerge", "92.0 ('Everglow') 64-bit", "v92.0 ('Everglow') 64-bit", false},
           Case{"mkvmerge v0.9.8", "mkvmerge", "0.9.8", "v0.9.8", false},
           Case{"HandBrake  1.6.1   2023012300", "HandBrake 1.6.1", "2023012300", "2023012300", true},
           Case{"HandBrake 1.6.1", "HandBrake", "1.6.1", "1.6.1", true},
           Case{"HandBrake 1.6.1 20230123", "HandBrake", "1.6.1 20230123", "1.6.1 20230123", true},
           Case{"MakeMKV v1.17.3 win(x64-release)", "MakeMKV", "1.17.3 win(x64-release)", "v1.17.3 win(x64-release)", true},
           Case{"MakeMKV", "MakeMKV", "", "", false},
           Case{"Lavf58.76.100", "Lavf58.76.100", "", "", false},
           Case{"  ", "", "", "", false},
           Case{"X V2", "X", "V2", "V2", false},
       }) {
    writingApplicationParts parts = splitWritingApplication(c.text);
    EXPECT_EQ(parts.Name, c.name) << c.text;
    EXPECT_EQ(parts.Version, c.version) << c.text;
    EXPECT_EQ(parts.FullVersion, c.full) << c.text;
    // Decided from the split parts, not the full text, so a change to the split can change what is
    // shown. An empty version is not shown in any of these cases.
    EXPECT_EQ(exposeWritingApplicationComponents(parts.Name, parts.Version), c.shown) << c.text;
  }
  EXPECT_EQ(normalizeWritingApplication("  x  "), "x");
}

TEST(FieldLists, Operations) {
  std::vector<Field> fields{{"A", "1"}, {"A", "2"}};
  // Only the first field of that name changes; the second "A" keeps its value.
  setFieldValue(fields, "A", "x");
  EXPECT_EQ(fields, (std::vector<Field>{{"A", "x"}, {"A", "2"}}));
  // When the anchor is missing, the field is appended instead of lost.
  insertFieldBefore(fields, "B", "b", "Missing");
  EXPECT_EQ(fields.back(), (Field{"B", "b"}));
  insertFieldBefore(fields, "C", "c", "B");
  EXPECT_EQ(fields[2], (Field{"C", "c"}));

  // Menu fields keep their order: "Z" stays in front of "Format".
  std::vector<Field> menu{{"Z", ""}, {"Format", ""}};
  sortFields("Menu", menu);
  EXPECT_EQ(menu[0].Name, "Z");
  // Listed names come first in table order, the unlisted ones after them by name, so "Abc" moves
  // ahead of "Zed".
  std::vector<Field> video{{"Zed", ""}, {"Abc", ""}, {"Width", ""}, {"Format", ""}};
  sortFields("Video", video);
  EXPECT_EQ(video, (std::vector<Field>{{"Format", ""}, {"Width", ""}, {"Abc", ""}, {"Zed", ""}}));

  std::vector<Stream> streams(4);
  streams[0].Kind = "Audio";
  streams[0].Fields = {{"n", "1"}};
  streams[1].Kind = "Video";
  streams[2].Kind = "Audio";
  streams[2].Fields = {{"n", "2"}};
  streams[3].Kind = "Other";
  // Works on a copy: the input still starts with Audio. The kind Other goes before Video, Video
  // before Audio, and the two Audio streams keep their order, as the values 1 and 2 show.
  std::vector<Stream> ordered = orderTracks(streams);
  EXPECT_EQ(streams[0].Kind, "Audio");
  EXPECT_EQ(ordered[0].Kind, "Other");
  EXPECT_EQ(ordered[1].Kind, "Video");
  EXPECT_EQ(ordered[2].Fields[0].Value, "1");
  EXPECT_EQ(ordered[3].Fields[0].Value, "2");

  std::vector<Field> list;
  // A zero duration adds no row at all.
  addStreamDuration(list, 0);
  EXPECT_TRUE(list.empty());
  addStreamDuration(list, 5.04);
  // A duration is already present, so this call changes nothing and 5 s 40 ms stays.
  addStreamDuration(list, 9);
  addStreamBitrate(list, 1536000);
  EXPECT_EQ(list, (std::vector<Field>{{"Duration", "5 s 40 ms"}, {"Bit rate", "1 536 kb/s"}}));
  std::vector<Field> ch;
  appendChannelFields(ch, 1);
  // Nine channels have no known layout, so only the count is added; zero channels add nothing.
  appendChannelFields(ch, 9);
  appendChannelFields(ch, 0);
  EXPECT_EQ(ch, (std::vector<Field>{{"Channel(s)", "1 channel"}, {"Channel layout", "M"}, {"Channel(s)", "9 channels"}}));
  EXPECT_EQ(channelLayout(8), "C L R Ls Rs Lb Rb LFE");
}

TEST(FieldLists, SizesAndRates) {
  std::vector<Stream> streams(3);
  replaceCanonicalSeedFill(&streams[0], "StreamSize", "100", "", "");
  // A size that is not a number adds nothing to the sum, nor does the third stream without a size:
  // 100 + 0 + 0.
  replaceCanonicalSeedFill(&streams[1], "StreamSize", "abc", "", "");
  EXPECT_EQ(sumCanonicalStreamSizes(streams), 100);
  // A remainder of 0 is a real value. No value comes back when the streams sum to 0 or exceed the
  // total.
  EXPECT_EQ(remainingStreamSizeValue(100, 100), std::optional<std::string>("0"));
  EXPECT_FALSE(remainingStreamSizeValue(100, 0).has_value());
  EXPECT_FALSE(remainingStreamSizeValue(100, 101).has_value());
  // 1000000 bytes * 8 / 10 s.
  EXPECT_EQ(overallBitRateValue(1000000, 10), std::optional<std::string>("800000"));
  EXPECT_FALSE(overallBitRateValue(1000, 0.0004).has_value());
  // The duration is rounded to whole milliseconds first: 0.0005 s counts as 1 ms, and 8 bits /
  // 0.001 s is 8000, where the exact quotient would be 16000. 0.0004 s rounds to 0 and gives no
  // rate.
  EXPECT_EQ(overallBitRateValue(1, 0.0005), std::optional<std::string>("8000"));
  // 325 bytes over 4,279.19 s are 0.6 b/s: no rate, though the whole number rounds to 1.
  EXPECT_FALSE(overallBitRateValue(325, 4279.19).has_value());
  // 535 * 8 / 4279.19 is just above 1 b/s, the smallest rate accepted here.
  EXPECT_EQ(overallBitRateValue(535, 4279.19), std::optional<std::string>("1"));
}

TEST(NeighbourHelpers, FlacX264AndDecimals) {
  struct Case {
    const char* vendor;
    bool omitted;
  };
  // A blank vendor counts as omitted, a vendor that does not name libFLAC does not. For libFLAC
  // the version decides: 1.2.1 and 0.9 are not omitted, 1.3.2 and later are, with 1.4.3 as the
  // exception. A missing or unreadable version is treated like a recent one.
  for (const Case& c : {Case{"Lavf58.29.100", false}, Case{"", true}, Case{"  ", true}, Case{"Something else", false},
                        Case{"reference libFLAC 1.2.1 20070917", false}, Case{"reference libFLAC 1.3.2 20170101", true},
                        Case{"reference libFLAC 1.4.2 20221022", true}, Case{"reference libFLAC 1.4.3 20230623", false},
                        Case{"reference libFLAC 1.5.0 20250211", true}, Case{"libFLAC 2.0", true},
                        Case{"libFLAC 0.9", false}, Case{"libFLAC", true}, Case{"libFLAC x.1", true}}) {
    EXPECT_EQ(flacDerivedLayoutIsOmitted(c.vendor), c.omitted) << c.vendor;
  }
  // The setting is in kilobits, so 5000 becomes 5000000 bits per second. Zero, a word or a missing
  // key counts as not found.
  x264BitrateResult rate = findX264Bitrate("cabac=1 / rc=abr / bitrate=5000 / ratetol=1.0");
  EXPECT_TRUE(rate.Found);
  EXPECT_EQ(rate.BitsPerSecond, 5000000);
  EXPECT_FALSE(findX264Bitrate("rc=crf / crf=18.0").Found);
  EXPECT_FALSE(findX264Bitrate("bitrate=0").Found);
  EXPECT_FALSE(findX264Bitrate("bitrate=x").Found);
  // Trailing zeros count, which is how a projected duration can ask for six decimals.
  EXPECT_EQ(decimalFractionDigits("5.005000"), 6);
  EXPECT_EQ(decimalFractionDigits("5"), 0);
  // What stands behind the point is counted by length, the letter included, so the caller has to
  // pass a plain number.
  EXPECT_EQ(decimalFractionDigits("1.2x"), 2);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
