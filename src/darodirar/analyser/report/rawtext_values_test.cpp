// Raw text tables, the raw value of each field, the derived fields and the DVD rules.
#include "darodirar/analyser/report/rawtext_values.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/report/rawtext_derived.h"
#include "darodirar/analyser/report/rawtext_dvd.h"
#include "darodirar/analyser/report/rawtext_tables.h"

namespace pomex::darodirar::analyser {
namespace {

// The sizes are pinned exactly, so adding or removing a table row means changing the number here
// as well. The positions 135, 49 and 22 checked near the end are the last rows of tables of 136,
// 50 and 23, and so show which table a kind gets.
TEST(RawTextTables, LabelsRulesAndOrders) {
  EXPECT_EQ(rawTextLabels().size(), 99u);
  EXPECT_EQ(rawTextLabelFor("Recorded location"), "Recorded/Location");
  EXPECT_EQ(rawTextLabelFor("Recorded_Location"), "Recorded/Location");
  // Cut to 32 characters: /String loses its last two letters.
  EXPECT_EQ(rawTextLabelFor("Original display aspect ratio"), "DisplayAspectRatio_Original/Stri");
  // The two leading blanks belong to the name and must survive, since they print as an indent.
  EXPECT_EQ(rawTextLabelFor("Statistics_Tags_Issue"), "  Issue");
  EXPECT_EQ(rawTextLabelFor("Format level"), "");

  const auto& rules = rawTextFieldRules();
  EXPECT_EQ(rules.size(), 57u + 15u);  // the schema rows and their twins, then the hidden names
  struct Case {
    const char* name;
    const char* label;
    bool visible;
  };
  // Label and visibility are separate. Channels and Channels/String share a raw name, but only the
  // /String twin prints, so the field is not shown twice.
  for (const Case& c :
       {Case{"Duration_Start_Command", "Duration_Start_Command", false}, Case{"Format_Level", "Format level", true},
        Case{"Format_Tier", "Format tier", true}, Case{"Format_Settings_Sign", "Format settings, Sign", true},
        Case{"Channels", "Channel(s)/String", false}, Case{"Channels/String", "Channel(s)/String", true},
        Case{"Format_Settings_SliceCount", "", false}, Case{"StreamOrder", "", false},
        Case{"Format", "Format/String", true}, Case{"Duration/String", "Duration/String", true},
        Case{"Source_Duration_LastFrame/String", "Source_Duration_LastFrame", true},
        Case{"Encoded_Library", "Encoded_Library/String", true}}) {
    auto it = rules.find(c.name);
    ASSERT_NE(it, rules.end()) << c.name;
    EXPECT_EQ(it->second.Label, c.label) << c.name;
    EXPECT_EQ(it->second.Visible, c.visible) << c.name;
  }
  EXPECT_EQ(rawTextGeneralOrder().size(), 48u);
  EXPECT_EQ(rawTextImageOrder().size(), 22u);
  EXPECT_EQ(rawTextTextOrder().size(), 46u);
  EXPECT_EQ(rawTextStreamOrder().size(), 136u);
  EXPECT_EQ(dvdRawTextVideoOrder().size(), 50u);
  EXPECT_EQ(dvdRawTextAudioOrder().size(), 31u);
  EXPECT_EQ(dvdRawTextTextOrder().size(), 30u);
  EXPECT_EQ(dvdRawTextMenuOrder().size(), 7u);
  EXPECT_EQ(dvdRawTextGeneralOrder().size(), 23u);
  EXPECT_EQ(rawTextOrderForKind("Menu").Find("dialnorm_Maximum"), 135);
  EXPECT_EQ(rawTextOrderForKind("General").Find("ID/String"), 0);
  // Image has its own order table, and a name missing there has no position at all rather than 0,
  // which is the place of ID/String in General.
  EXPECT_FALSE(rawTextOrderForKind("Image").Find("ID/String").has_value());
  EXPECT_EQ(dvdRawTextOrderForKind("Image").Find("ServiceKind/String"), 49);
  // A kind without a DVD table of its own falls back to the General one.
  EXPECT_EQ(dvdRawTextOrderForKind("Chapters").Find("Encoded_Library/String"), 22);
  EXPECT_EQ(ac3ServiceKindNames().size(), 9u);
}

// Does not set Kind; the DVD tests fill it in afterwards because their rules depend on it.
storedStream StreamWith(std::vector<fieldEntry> rows) {
  storedStream stream;
  stream.Fields = std::move(rows);
  return stream;
}

// Makes a scalar row as the value table accepts it. ShowStructured must be set, or
// rawTextStructuredValues would skip the row; Node stays unset for the same reason.
fieldEntry Structured(const char* key, const char* value, bool projected = false) {
  fieldEntry entry;
  entry.Name = key;
  entry.StructuredKey = key;
  entry.Value.Text = value;
  entry.Options.ShowStructured = true;
  entry.Projected = projected;
  return entry;
}

// Duration has three rows. The projected 5.005 comes first in the list but loses to the canonical
// 5005, and 6006 loses because the key is taken by then. Format has only a projected row, which is
// enough to fill the key.
TEST(RawTextValues, StructuredTableCanonicalFirst) {
  fieldEntry node_row = Structured("extra", "{}");
  node_row.Node = std::make_shared<const structuredNode>();
  fieldEntry text_only = Structured("Title", "text");
  text_only.Options.ShowStructured = false;
  const rawTextValueTable table = rawTextStructuredValues(
      StreamWith({Structured("Duration", "5.005", true), Structured("Duration", "5005"), Structured("Duration", "6006"),
                  node_row, text_only, Structured("Format", "AVC", true)}));
  EXPECT_EQ(rawTextS(table, "Duration"), "5005");
  EXPECT_EQ(rawTextS(table, "Format"), "AVC");
  EXPECT_FALSE(table.contains("extra"));
  EXPECT_FALSE(table.contains("Title"));
}

// Each row runs one label through rawTextValue with a hand-made table, without a store or a
// stream. Rows with an empty table test the rewriting or the fallback of the display text; where
// the display is a mere d or x, a result that differs from it must come from the table or the
// rule.
TEST(RawTextValues, Rules) {
  struct Case {
    const char* kind;
    const char* label;
    const char* display;
    rawTextValueTable table;
    // An empty string is a real expectation: a Video StreamSize of 0 is readable, so the display
    // text d is not used, and the formatter's empty result stands.
    const char* want;
  };
  // Neighbouring rows often differ in one input to pin a branch. The two HEVC rows have the same
  // numbers and print a fraction only when the display text has it, while AVC builds the fraction
  // itself. A Vorbis ID prints as 4113 (0x1011) until a StreamOrder of 0 is added. A Duration of
  // 59999.6 is rounded before it is split and gives 1mn 0s. PCM keeps a tenth, 1411200 giving
  // 1411.2 Kbps, but prints 1536000 as 1536 Kbps.
  const Case cases[] = {
      {"Video", "Format_Commercial_IfAny", "Dolby", {{"Format_Commercial_IfAny", "x"}}, "Dolby"},
      {"General", "Encoded_Date", "2024", {{"Encoded_Date", "x"}}, "2024"},
      {"Audio", "Title", "Audio", {}, "Audio Stream"},
      {"Video", "Title", "Audio", {}, "Audio"},
      {"Audio", "Format/String", "E-AC-3", {{"CodecID", "A_EAC3"}, {"Format_AdditionalFeatures", "JOC"}}, "E-AC-3 JOC"},
      {"Audio", "Format/String", "AC-3", {{"Format", "AC-3"}, {"Format_AdditionalFeatures", "Dep"}}, "E-AC-3"},
      {"Audio", "Format/String", "AAC", {{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC"}}, "AAC LC"},
      {"Audio",
       "Format/String",
       "MLP",
       {{"Format", "MLP FBA"}, {"Format_AdditionalFeatures", "16-ch"}},
       "MLP FBA 16-ch"},
      {"General", "OverallBitRate/String", "10.0 Mb/s", {{"OverallBitRate", "10000000"}}, "10000 Kbps"},
      {"General", "OverallBitRate/String", "12.3 Mb/s", {{"OverallBitRate", "12345678"}}, "12.3 Mbps"},
      {"General", "OverallBitRate/String", "5 000 kb/s", {}, "5000 Kbps"},
      {"Audio", "BitRate/String", "1 536 kb/s", {{"Format", "PCM"}, {"BitRate", "1536000"}}, "1536 Kbps"},
      {"Audio", "BitRate/String", "1 411 kb/s", {{"Format", "PCM"}, {"BitRate", "1411200"}}, "1411.2 Kbps"},
      {"Video",
       "BitRate/String",
       "3 900 kb/s",
       {{"Format", "AVC"}, {"CodecID", "avc1"}, {"Encoded_Library_Settings", "bitrate=4000"}, {"BitRate", "3900000"}},
       "4000 Kbps"},
      {"Video",
       "FrameRate/String",
       "29.970 (30000/1001) FPS",
       {{"Format", "AVC"}, {"FrameRate", "29.970"}, {"FrameRate_Num", "30000"}, {"FrameRate_Den", "1001"}},
       "29.970 (30000/1001) fps"},
      {"Video",
       "FrameRate/String",
       "29.970 (30000/1001) FPS",
       {{"Format", "HEVC"}, {"FrameRate", "29.970"}, {"FrameRate_Num", "30000"}, {"FrameRate_Den", "1001"}},
       "29.970 (30000/1001) fps"},
      {"Video",
       "FrameRate/String",
       "29.970 FPS",
       {{"Format", "HEVC"}, {"FrameRate", "29.970"}, {"FrameRate_Num", "30000"}, {"FrameRate_Den", "1001"}},
       "29.970 fps"},
      {"Audio",
       "FrameRate/String",
       "31.250 FPS",
       {{"FrameRate", "31.250"}, {"SamplingRate", "48000"}},
       "31.250 fps (1536 SPF)"},
      {"Video", "FrameRate/String", "25.000 FPS", {{"Format", "Theora"}, {"FrameRate", "25"}}, "25.000 fps"},
      {"Video",
       "FrameRate_Original/String",
       "23.976 FPS",
       {{"Format", "MPEG-4 Visual"}, {"CodecID", "XVID"}},
       "23.976 (23976/1000) fps"},
      {"Video", "FrameRate_Mode/String", "Variable", {{"FrameRate_Mode", "Variable"}}, "VFR"},
      {"Video", "BitRate_Mode/String", "x", {{"BitRate_Mode", "Constant"}}, "CBR"},
      {"Video", "BitRate_Mode/String", "variable", {}, "variable"},
      {"Video",
       "OriginalSourceMedium_ID/String",
       "d",
       {{"OriginalSourceMedium_ID", "189-128"}},
       "189 (0xBD)-128 (0x80)"},
      {"Video", "OriginalSourceMedium_ID/String", "d", {{"OriginalSourceMedium_ID", "4113"}}, "4113 (0x1011)"},
      {"Video", "OriginalSourceMedium_ID/String", "display", {{"OriginalSourceMedium_ID", "12-x"}}, "display"},
      {"Text", "StreamSize/String", "d", {{"StreamSize", "0"}}, "0.00 Byte (0%)"},
      {"Video", "StreamSize/String", "d", {{"StreamSize", "0"}}, ""},
      {"Video", "StreamSize/String", "d", {{"StreamSize", "1234567890"}}, "1.15 GiB (62%)"},
      {"Video", "StreamSize/String", "7 Bytes", {{"StreamSize", "x"}}, "7 Byte"},
      {"Video", "Duration/String", "d", {{"Duration", "5423123"}}, "1h 30mn"},
      {"Video", "Duration/String", "d", {{"Duration", "59999.6"}}, "1mn 0s"},
      {"Video", "Duration/String", "d", {}, "d"},
      {"Video", "Width/String", "3 840 pixels", {}, "3840 pixel"},
      {"Audio", "ChannelLayout", "x", {{"Format", "Opus"}, {"ChannelLayout", "C L R Ls Rs LFE"}}, "L R C Ls Rs LFE"},
      {"Audio", "ChannelLayout", "x", {{"Format", "AC-3"}, {"ChannelLayout", "C L R Ls Rs LFE"}}, "C L R Ls Rs LFE"},
      {"General", "CompleteName", "x", {{"CompleteName", "D:\\Media\\Film\\movie.mkv"}}, "movie.mkv"},
      {"General", "ID/String", "1", {{"Format", "BDAV"}}, "0 (0x0)"},
      {"Audio", "ID/String", "d", {{"Format", "Vorbis"}, {"ID", "4113"}}, "4113 (0x1011)"},
      {"Audio", "ID/String", "d", {{"Format", "Vorbis"}, {"ID", "4113"}, {"StreamOrder", "0"}}, "d"},
      {"Video", "UniqueID/String", "1 (0x0001)", {}, "1 (0x1)"},
      {"Video", "Format_Version", "2", {}, "Version 2"},
      {"Video", "Format_Version", "Version 2", {}, "Version 2"},
      {"Video", "Format_Settings_GMC/String", "x", {{"Format_Settings_GMC", "2"}}, "2 warppoint"},
      {"Video", "Format_Settings_RefFrames/String", "4 frames", {}, "4 frame"},
      {"General",
       "Encoded_Application/String",
       "mkvmerge v64",
       {{"Encoded_Application_Name", "mkvmerge"}, {"Encoded_Application_Version", "64.0.0"}},
       "mkvmerge 64.0.0"},
      {"Audio", "Language/String", "English", {{"Language", "en-US"}}, "English (US)"},
      {"Audio", "Language/String", "English", {{"Language", "en"}}, "English"},
      {"Audio", "Language/String", "x", {{"Language", "lvs"}}, "lvs"},
      {"Audio", "ServiceKind/String", "d", {{"ServiceKind", "CM"}}, "Complete Main"},
      {"Audio", "SamplingRate/String", "48.0 kHz", {}, "48.0 KHz"},
      {"Audio", "Channel(s)/String", "6 channels", {}, "6 channel"},
      {"Audio", "BedChannelCount", "x", {{"BedChannelCount", "10"}}, "10 channel"},
      {"Video", "BitDepth/String", "10 bits", {}, "10 bit"},
      {"Video", "ChromaSubsampling/String", "4:2:0", {{"ChromaSubsampling_Position", "Type 2"}}, "4:2:0 (Type 2)"},
      {"Video", "colour_primaries", "SMPTE 170M", {}, "BT.601 NTSC"},
      {"Video", "matrix_coefficients", "x", {{"matrix_coefficients", "SMPTE 170M"}}, "BT.601"},
      {"Video", "transfer_characteristics", "BT.2020 10-bit", {}, "BT.2020 (10-bit)"},
      {"Video",
       "DisplayAspectRatio/String",
       "16:9",
       {{"DisplayAspectRatio", "1.778"}, {"CodecID", "V_MPEG4/ISO/AVC"}},
       "16:9"},
      {"Video", "DisplayAspectRatio/String", "1.85:1", {{"DisplayAspectRatio", "1.778"}, {"CodecID", "AVC1"}}, "16:9"},
      {"Video",
       "DisplayAspectRatio/String",
       "d",
       {{"DisplayAspectRatio", "1.25"}, {"Format", "MPEG-4 Visual"}, {"CodecID", "XVID"}},
       "5:4"},
      {"Video",
       "Bits-(Pixel*Frame)",
       "d",
       {{"Width", "1920"}, {"Height", "1080"}, {"BitRate", "5000000"}, {"FrameRate", "25"}},
       "0.096"},
      {"Audio", "Bits-(Pixel*Frame)", "d", {{"Width", "1920"}}, "d"},
  };
  for (const Case& c : cases) {
    // The file size is the base of the stream size share: 1234567890 of 2000000000 is about 61.7
    // percent and prints as 62%.
    EXPECT_EQ(rawTextValue(c.kind, c.label, c.display, c.table, 2000000000), c.want) << c.label << " " << c.display;
  }
}

// Returns the value of the first field with the label. The marker text at the end tells a field
// that was not derived from one derived with an empty value.
std::string DerivedValue(std::string_view kind, const rawTextValueTable& table, std::string_view label,
                         int64_t file_size = 0) {
  for (const rawTextDerivedField& field : rawTextStructuredDerivations(kind, table, file_size)) {
    if (field.Label == label) return field.Value;
  }
  return "<none>";
}

// Derived fields come from the table, the kind and the file size, without a display text to fall
// back on. Where the input gives nothing to print, the checks expect the field to be absent, not
// empty.
TEST(RawTextDerived, Fields) {
  EXPECT_EQ(DerivedValue("Video", {{"Format_Version", "2"}}, "Format_Version"), "Version 2");
  // A count of 1 derives nothing, while 4 does. The label is cut to 32 characters, hence the
  // ending Strin.
  EXPECT_EQ(DerivedValue("Video", {{"Format_Settings_SliceCount", "1"}}, "Format_Settings_SliceCount/Strin"), "<none>");
  EXPECT_EQ(DerivedValue("Video", {{"Format_Settings_SliceCount", "4"}}, "Format_Settings_SliceCount/Strin"),
            "4 slice per frame");
  EXPECT_EQ(DerivedValue("Video", {{"BitRate_Mode", "Variable"}}, "BitRate_Mode/String"), "VBR");
  EXPECT_EQ(DerivedValue("Video", {{"BitRate_Mode", "variable"}}, "BitRate_Mode/String"), "variable");
  EXPECT_EQ(DerivedValue("Audio", {{"Format", "PCM"}, {"BitRate", "1411200"}}, "BitRate/String"), "1411.2 Kbps");
  // Outside PCM the same 1411200 loses its tenth.
  EXPECT_EQ(DerivedValue("Audio", {{"Format", "AAC"}, {"BitRate", "1411200"}}, "BitRate/String"), "1411 Kbps");
  // General has values for all three labels here and a file size of 100, so the fields are absent
  // because of the kind and not for want of input.
  for (const char* label : {"Duration/String", "Source_Duration/String", "StreamSize/String"}) {
    EXPECT_EQ(
        DerivedValue("General", {{"Duration", "1000"}, {"Source_Duration", "1000"}, {"StreamSize", "5"}}, label, 100),
        "<none>")
        << label;
  }
  // SamplesPerFrame is printed as stored, and without it no audio rate is derived. rawTextValue
  // differs: it computes the 1536 from the sampling rate.
  EXPECT_EQ(DerivedValue("Audio", {{"FrameRate", "31.25"}, {"SamplesPerFrame", "1536"}}, "FrameRate/String"),
            "31.250 fps (1536 SPF)");
  EXPECT_EQ(DerivedValue("Audio", {{"FrameRate", "31.25"}}, "FrameRate/String"), "<none>");
  EXPECT_EQ(DerivedValue("Video", {{"FrameRate_Original", "23.976"}, {"Format", "MPEG-4 Visual"}, {"CodecID", "DIVX"}},
                         "FrameRate_Original/String"),
            "23.976 (23976/1000) fps");
  EXPECT_EQ(DerivedValue("Video", {{"FrameRate_Original", "23.976"}}, "FrameRate_Original/String"), "23.976 fps");
  // A detected depth gets a line only where it differs from the declared one.
  EXPECT_EQ(DerivedValue("Video", {{"BitDepth", "8"}, {"BitDepth_Detected", "8"}}, "BitDepth_Detected/String"),
            "<none>");
  EXPECT_EQ(DerivedValue("Video", {{"BitDepth", "10"}, {"BitDepth_Detected", "8"}}, "BitDepth_Detected/String"),
            "8 bit");
  // 5000000 / (1920 * 1080 * 25) is about 0.09645, cut to three decimals in print.
  EXPECT_EQ(DerivedValue("Video", {{"Width", "1920"}, {"Height", "1080"}, {"BitRate", "5000000"}, {"FrameRate", "25"}},
                         "Bits-(Pixel*Frame)"),
            "0.096");
  EXPECT_EQ(DerivedValue("Audio", {{"Width", "1920"}}, "Bits-(Pixel*Frame)"), "<none>");
  EXPECT_EQ(DerivedValue("Video", {{"ActiveFormatDescription", "8"}}, "ActiveFormatDescription/String"), "<none>");
  EXPECT_EQ(DerivedValue("Video", {{"ActiveFormatDescription", "10"}}, "ActiveFormatDescription/String"),
            "Letterbox 16:9 image");
  EXPECT_EQ(DerivedValue("Video", {{"ScanType", "MBAFF"}}, "ScanType_StoreMethod/String"), "InterleavedFields");
  // The duration is in seconds, 0.04 being 40 ms; the frame count appears with the two decimals it
  // is stored with.
  EXPECT_EQ(DerivedValue("Audio", {{"Interleave_Duration", "0.04"}, {"Interleave_VideoFrames", "1.00"}},
                         "Interleave_Duration/String"),
            "40 ms (1.00 video frames)");
  // 845 of 1000000 bytes is under a tenth of a percent, so the share prints as 0%.
  EXPECT_EQ(DerivedValue("Text", {{"StreamSize", "845"}, {"ElementCount", "1"}}, "StreamSize/String", 1000000),
            "845.0 Byte (0%)");
  EXPECT_EQ(DerivedValue("Audio", {{"Language", "pt-BR"}}, "Language/String"), "Portuguese (BR)");
  EXPECT_EQ(DerivedValue("Audio", {{"Language", "de"}}, "Language/String"), "German");

  // AV1: the format info of the table wins over "AOMedia Video 1", which comes later.
  const auto av1 =
      rawTextStructuredDerivations("Video", {{"Format", "AV1"}, {"Encoded_Library_Settings", "film-grain=10"}}, 0);
  // Joining label and value in derived order lets one comparison check the order too: the library
  // settings come before Format/Info, which comes before Format_Settings.
  std::vector<std::string> labels;
  for (const auto& f : av1) labels.push_back(f.Label + "=" + f.Value);
  EXPECT_EQ(labels, (std::vector<std::string>{"Encoded_Library_Settings=film-grain=10", "Format/Info=AOMedia Video 1",
                                              "Format_Settings=Film Grain Synthesis"}));
}

// Sets both the text and the parsed node, and with the node the row stays out of the scalar value
// table. The parse result is dereferenced unchecked, so json must be valid.
fieldEntry ExtraRow(const char* json) {
  fieldEntry entry = Structured("extra", json);
  entry.Node = std::make_shared<const structuredNode>(*parseStructuredNode(json));
  return entry;
}

TEST(RawTextDVD, ContextAndHelpers) {
  fieldStore store;
  const streamRef general = store.Prepare("General");
  // This format alone sets the first flag; the second needs a Source member in an extra row, which
  // is added below.
  store.At(general)->Fields.push_back(Structured("Format", "DVD Video"));
  const streamRef audio = store.Prepare("Audio");
  EXPECT_EQ(rawTextDVDContext(&store), (rawTextDVDFlags{true, false}));
  store.At(audio)->Fields.push_back(ExtraRow(R"({"Source":"VTS_01_1.VOB"})"));
  EXPECT_EQ(rawTextDVDContext(&store), (rawTextDVDFlags{true, true}));
  EXPECT_EQ(rawTextDVDContext(nullptr), (rawTextDVDFlags{}));

  fieldStore menu_only;
  // A Menu stream with the hyphenated format is enough, even without a General stream.
  menu_only.At(menu_only.Prepare("Menu"))->Fields.push_back(Structured("Format", "DVD-Video"));
  EXPECT_EQ(rawTextDVDContext(&menu_only), (rawTextDVDFlags{true, false}));

  EXPECT_EQ(rawTextDVDExtraLabel("List_Audio"), "List (Audio)");
  // The leading blanks and the lone closing bracket make this a continuation of a list label, so
  // neither may be trimmed.
  EXPECT_EQ(rawTextDVDExtraLabel("List_Subtitles_Wide"), "  Wide)");
  EXPECT_EQ(rawTextDVDExtraLabel("List_Subtitles_Letterbox"), "  Letterbox)");
  EXPECT_EQ(rawTextDVDExtraLabel("List_Subtitles_PanScan"), "  Pan&Scan)");
  // The parts of the key are hours, minutes, seconds and milliseconds: the first underscore goes,
  // the next two become colons and the last a point.
  EXPECT_EQ(rawTextDVDExtraLabel("_00_05_30_120"), "00:05:30.120");
  EXPECT_EQ(rawTextDVDExtraLabel("Menu_String"), "Menu");
  EXPECT_EQ(rawTextDVDExtraLabel("Dialog Normalization"), "dialnorm");
  EXPECT_EQ(rawTextDVDExtraLabel("bsid"), "bsid");

  // Twelve thousand megabits prints in Gbps, five in Kbps, and zero gives an empty text rather
  // than a rate of 0.
  EXPECT_EQ(formatDVDRawTextBitRate("12000000000"), "12.0 Gbps");
  EXPECT_EQ(formatDVDRawTextBitRate("5000000"), "5000 Kbps");
  EXPECT_EQ(formatDVDRawTextBitRate("0"), "");

  // The last argument is the sourced flag. It brings back bsid, which is hidden without it, but
  // not IsTruncated.
  EXPECT_TRUE(rawTextDVDExtraVisible("Audio", "bsid", "8", true));
  EXPECT_FALSE(rawTextDVDExtraVisible("Audio", "bsid", "8", false));
  EXPECT_FALSE(rawTextDVDExtraVisible("Audio", "IsTruncated", "Yes", true));
  // An empty text hides this Menu member but not the Video one after it.
  EXPECT_FALSE(rawTextDVDExtraVisible("Menu", "List_Audio", "", false));
  EXPECT_TRUE(rawTextDVDExtraVisible("Video", "anything", "", false));
  EXPECT_FALSE(rawTextDVDExtraVisible("Video", "dsurmod", "0", false));
}

TEST(RawTextDVD, Normalisation) {
  storedStream audio =
      StreamWith({ExtraRow(R"({"dialnorm":"-27","bsid":"6","IsTruncated":"Yes"})"), Structured("Format", "AC-3")});
  audio.Kind = "Audio";
  const rawTextValueTable values = {{"Video_Delay", "-0.08"}, {"BitRate", "448000"}};
  // The rows are chosen to meet different rules: Delay is dropped, the given Video_Delay/String is
  // replaced by one built from the table, "Language, more info" is renamed, a leading 0s is cut
  // from the duration, and the second Format/String is dropped as a duplicate.
  std::vector<rawTextFieldProjection> fields = {
      {"Delay", "1", 0, 0, false},
      {"Video_Delay/String", "x", 0, 1, false},
      {"Language, more info", "Commentary", 0, 2, false},
      {"BitRate/String", "448 Kbps", 0, 3, false},
      {"Duration/String", "0s 500ms", 0, 4, false},
      {"dialnorm", "-27 dB", 0, 5, false},
      {"Format/String", "AC-3", 0, 6, false},
      {"Format/String", "dup", 0, 7, false},
  };
  const auto plain = normalizeDVDRawTextFields(&audio, fields, values, false);
  // The result is not sorted: surviving rows keep their relative place and their Sequence and get
  // their DVD Order, here 29, 17, 14 and 3. Rows built anew follow at the end; dialnorm, an extra
  // member, has no place in the order and takes unlistedFieldOrder.
  const std::vector<rawTextFieldProjection> want_plain = {
      {"Language_More", "Commentary", 29, 2, false}, {"BitRate/String", "448 Kbps", 17, 3, false},
      {"Duration/String", "500ms", 14, 4, false},    {"Format/String", "AC-3", 3, 6, false},
      {"Video_Delay/String", "-80ms", 26, 2, false}, {"dialnorm", "-27 dB", unlistedFieldOrder, 3, false},
  };
  EXPECT_EQ(plain, want_plain);

  // Sourced: the extra members keep their plain text, and more of them show.
  const auto sourced = normalizeDVDRawTextFields(&audio, fields, values, true);
  ASSERT_GE(sourced.size(), 2u);
  // The unit goes with the sourced rules: -27 instead of -27 dB. bsid now follows as the last row,
  // so IsTruncated has not been added after it.
  EXPECT_EQ(sourced[sourced.size() - 2], (rawTextFieldProjection{"dialnorm", "-27", unlistedFieldOrder, 3, false}));
  EXPECT_EQ(sourced.back(), (rawTextFieldProjection{"bsid", "6", unlistedFieldOrder, 4, false}));

  storedStream menu =
      StreamWith({ExtraRow(R"({"List_Audio":"en / de","List_Subtitles_Wide":"","_00_00_00_000":"Ch 1"})")});
  menu.Kind = "Menu";
  // The old List (Audio) row gives way to the text of the extra member. List_Subtitles_Wide is
  // empty and so leaves no row, and the chapter key turns into its time.
  const auto menu_fields = normalizeDVDRawTextFields(
      &menu, {{"List (Audio)", "old", 0, 0, false}, {"Duration/String", "1s 0ms", 0, 1, false}}, {}, false);
  const std::vector<rawTextFieldProjection> want_menu = {
      {"Duration/String", "1s 0ms", 6, 1, false},
      {"List (Audio)", "en / de", unlistedFieldOrder, 1, false},
      {"00:00:00.000", "Ch 1", unlistedFieldOrder, 2, false},
  };
  EXPECT_EQ(menu_fields, want_menu);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
