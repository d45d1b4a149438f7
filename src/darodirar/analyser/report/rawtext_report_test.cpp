// The raw text report: a golden report built through the model's builders, the layout (label
// column, numbering, the closing line, CRLF line ends) and the projection rules.
#include "darodirar/analyser/report/rawtext_report.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/text_report.h"

namespace pomex::darodirar::analyser {
namespace {

// Fill passes a structured key and value, then a display label and text, so one call feeds both
// inputs of the raw value rules. For example, Duration holds 5005 beside the display "5 s 5 ms",
// and the golden line prints "5s 5ms".
Report rawTextGoldenReport() {
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  general.Fill("Format", "Matroska", "Format", "Matroska");
  general.Fill("Duration", "5005", "Duration", "5 s 5 ms");
  general.Text("Complete name", "/m/Movie.mkv");
  general.Fill("FileSize", "2000000", "File size", "1.91 MiB");
  general.Fill("OverallBitRate", "3196000", "Overall bit rate", "3 196 kb/s");
  // No raw name exists for this label, so it prints as it stands, beyond the 33-column label
  // field. The line break in the text has to come out as a backslash and an n, or the value would
  // split into two lines.
  general.Text("An unusually long label for this test", "line\nbreak");

  canonicalStreamBuilder video = newCanonicalStreamBuilder("Video");
  // Filled first but printed after FrameRate, so the golden text also shows that the order table
  // and not the order of filling decides the place of a line.
  video.Text("Scan type", "Progressive");
  video.Fill("Format", "AVC", "Format", "AVC");
  video.Fill("Format_Profile", "High", "Format profile", "High@L4.1");
  video.DirectStructured("Format_Level", "4.1");
  video.Fill("Width", "1920", "Width", "1 920 pixels");
  video.Fill("Height", "1080", "Height", "1 080 pixels");
  video.Fill("FrameRate", "23.976", "Frame rate", "23.976 (24000/1001) FPS");
  // The pair reaches the frame rate rule, but 24000/1001 for AVC is none of its fraction cases.
  // The printed line is thus the display text with FPS turned to fps.
  video.DirectStructured("FrameRate_Num", "24000");
  video.DirectStructured("FrameRate_Den", "1001");
  // Also feeds the derived Bits-(Pixel*Frame) line: 5000000 / (1920 * 1080 * 23.976) is about
  // 0.1006, printed as 0.101.
  video.Fill("BitRate", "5000000", "Bit rate", "5 000 kb/s");
  video.Fill("DisplayAspectRatio", "1.778", "Display aspect ratio", "16:9");

  canonicalStreamBuilder ac3 = newCanonicalStreamBuilder("Audio");
  ac3.Fill("Format", "AC-3", "Format", "AC-3");
  ac3.Fill("Channels", "6", "Channel(s)", "6 channels");
  ac3.Fill("SamplingRate", "48000", "Sampling rate", "48.0 kHz");
  ac3.Fill("BitRate", "448000", "Bit rate", "448 kb/s");
  ac3.DirectStructured("ServiceKind", "CM");
  ac3.Fill("Language", "en", "Language", "English");
  // Of these three members only dialnorm is printed, and it yields the dialnorm_Maximum line as
  // well; bsid and a dsurmod of 0 are hidden extra keys. The parse result is dereferenced
  // unchecked, so the JSON must be valid.
  ac3.StructuredNode("extra", *parseStructuredNode(R"({"dialnorm":"-27","bsid":"6","dsurmod":"0"})"));

  canonicalStreamBuilder eac3 = newCanonicalStreamBuilder("Audio");
  eac3.Fill("Format", "E-AC-3", "Format", "E-AC-3");
  eac3.DirectStructured("Format_AdditionalFeatures", "JOC");
  eac3.Fill("CodecID", "A_EAC3", "Codec ID", "A_EAC3");
  eac3.Fill("Language", "de", "Language", "German");

  Report report;
  report.Ref = "/m/Movie.mkv";
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(video.Snapshot(false, false, false, false));
  report.Streams.push_back(ac3.Snapshot(false, false, false, false));
  report.Streams.push_back(eac3.Snapshot(false, false, false, false));
  attachCanonicalStore(&report);
  return report;
}

// Written with LF; the report's CRLF is compared after conversion.
constexpr std::string_view kGolden =
    "General\n"
    "CompleteName                     : Movie.mkv\n"
    "Format                           : Matroska\n"
    "FileSize                         : 1.91 MiB\n"
    "Duration                         : 5s 5ms\n"
    "OverallBitRate                   : 3196 Kbps\n"
    "An unusually long label for this test : line\\nbreak\n"
    "\n"
    "Video\n"
    "Format                           : AVC\n"
    "Format_Profile                   : High@L4.1\n"
    "BitRate                          : 5000 Kbps\n"
    "Width                            : 1920 pixel\n"
    "Height                           : 1080 pixel\n"
    "DisplayAspectRatio               : 16:9\n"
    "FrameRate                        : 23.976 (24000/1001) fps\n"
    "ScanType                         : Progressive\n"
    "Bits-(Pixel*Frame)               : 0.101\n"
    "\n"
    "Audio #1\n"
    "Format                           : AC-3\n"
    "Format/Info                      : Audio Coding 3\n"
    "BitRate                          : 448 Kbps\n"
    "Channel(s)                       : 6 channel\n"
    "SamplingRate                     : 48.0 KHz\n"
    "Language                         : English\n"
    "ServiceKind                      : Complete Main\n"
    "dialnorm                         : -27 dB\n"
    "dialnorm_Maximum                 : -27 dB\n"
    "\n"
    "Audio #2\n"
    "Format                           : E-AC-3 JOC\n"
    "Format/Info                      : Enhanced AC-3 with Joint Object Coding\n"
    "CodecID                          : A_EAC3\n"
    "Language                         : German\n"
    "\n"
    "ReportBy                         : corvinel - dev\n";

std::string CRLF(std::string_view text) { return strings::ReplaceAll(text, "\n", "\r\n"); }

TEST(RawTextReport, GoldenReport) {
  const Report report = rawTextGoldenReport();
  // kGolden stops after the closing line, so the added line feed stands for the empty line that
  // ends each report.
  EXPECT_EQ(renderRawText({report}), CRLF(std::string(kGolden) + "\n"));
  // The text report's "raw" option (any case, blanks around it) reaches the same writer.
  EXPECT_EQ(RenderTextWithOptions({report}, "  RAW "), renderRawText({report}));
  // Two reports: one empty line between them, one closing line each.
  EXPECT_EQ(renderRawText({report, report}), CRLF(std::string(kGolden) + "\n" + std::string(kGolden) + "\n"));
}

TEST(RawTextReport, EmptyInputsAndLineEnds) {
  // With no report at all the output is still two line ends, and no closing line.
  EXPECT_EQ(renderRawText({}), "\r\n\r\n");
  const std::string text = renderRawText({rawTextGoldenReport()});
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // A line feed at offset 0 has to stop the test, because i - 1 would wrap around to the
      // largest size_t.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
  }
  EXPECT_TRUE(text.ends_with("dev\r\n\r\n"));
}

TEST(RawTextReport, LabelColumn) {
  EXPECT_EQ(padRawTextLabel("ID", 33), "ID" + std::string(31, ' '));
  // Three code points in five bytes: two blanks are due, while a byte count would add none.
  EXPECT_EQ(padRawTextLabel("\xC3\xA9t\xC3\xA9", 5), "\xC3\xA9t\xC3\xA9  ");  // code points, not bytes
  std::string out;
  // The labels sit on both sides of the column width. The 32-character one is padded to 33 and
  // followed by a colon; the 33-character one fills the column, yet still gets a blank before its
  // colon. Lines end in a bare line feed at this level, unlike the output of renderRawText.
  writeRawTextFields(out, "Menu", {{std::string(32, 'a'), "v", 0, 0, false}, {std::string(33, 'b'), "w", 0, 1, false}});
  EXPECT_EQ(out, "Menu\n" + std::string(32, 'a') + " : v\n" + std::string(33, 'b') + " : w\n");
}

TEST(RawTextReport, ProjectionRule) {
  fieldEntry codec;
  codec.Name = "CodecID";
  codec.TextLabel = "Codec ID";
  // The same stored field takes another raw name by kind, so a rule can't be looked up by field
  // name alone.
  EXPECT_EQ(rawTextProjectionRule("General", codec).Label, "CodecID/String");
  EXPECT_EQ(rawTextProjectionRule("Video", codec).Label, "CodecID");

  fieldEntry unknown;
  // This name has no schema rule, so the display label is looked up instead: Writing library gives
  // Encoded_Library/String. The field stays visible but counts as not matched.
  unknown.Name = "Text/Writing library";
  unknown.TextLabel = "Writing library";
  const rawTextRuleResult mapped = rawTextProjectionRule("Video", unknown);
  EXPECT_EQ(mapped.Label, "Encoded_Library/String");
  EXPECT_TRUE(mapped.Visible);
  EXPECT_FALSE(mapped.Matched);

  fieldEntry order;
  order.Name = "StreamOrder";
  EXPECT_FALSE(rawTextProjectionRule("Audio", order).Visible);

  EXPECT_EQ(rawTextCodecIDInfo("S_TEXT/ASS"), "Advanced Sub Station Alpha");
  EXPECT_EQ(rawTextCodecIDInfo("S_TEXT/UTF8"), "");
  // dsurmod depends on its text, 0 hidden and 1 shown; bsid is hidden here with 8 and in the
  // golden report with 6.
  EXPECT_TRUE(rawTextHiddenExtraKey("dsurmod", "0"));
  EXPECT_FALSE(rawTextHiddenExtraKey("dsurmod", "1"));
  EXPECT_TRUE(rawTextHiddenExtraKey("bsid", "8"));
}

TEST(RawTextReport, StreamRules) {
  // A Theora video prints no stored FrameCount and no invented writing library; a Menu's extra
  // members are not printed; a stored field beats a derived one of the same label;
  // dialnorm_Minimum stands in for the maximum.
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  general.Fill("Format", "Ogg", "Format", "Ogg");
  canonicalStreamBuilder theora = newCanonicalStreamBuilder("Video");
  theora.Fill("Format", "Theora", "Format", "Theora");
  theora.Text("FrameCount", "250");
  // The structured Variable decides and becomes VBR; the odd display text would show up in the
  // result if it were used.
  theora.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Some display");
  canonicalStreamBuilder audio = newCanonicalStreamBuilder("Audio");
  audio.Fill("Format", "AC-3", "Format", "AC-3");
  audio.Fill("Format_Commercial_IfAny", "Dolby Digital", "Commercial name", "Dolby Digital (stored)");
  // The value -31 has to appear twice, as minimum and as maximum. dsurmod is 2 here and not 0, so
  // it is printed, with its meaning spelled out.
  audio.StructuredNode("extra", *parseStructuredNode(R"({"dialnorm_Minimum":"-31","dsurmod":"2"})"));
  canonicalStreamBuilder menu = newCanonicalStreamBuilder("Menu");
  menu.Fill("Format", "Menu", "Format", "Menu");
  menu.StructuredNode("extra", *parseStructuredNode(R"({"_00_00_00_000":"Chapter 1"})"));

  Report report;
  report.Ref = "/o.ogg";
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(theora.Snapshot(false, false, false, false));
  report.Streams.push_back(audio.Snapshot(false, false, false, false));
  report.Streams.push_back(menu.Snapshot(false, false, false, false));
  attachCanonicalStore(&report);

  const rawTextProjection projection = projectRawTextReport(report);
  // General comes first, then the three streams in report order, so index 1 is the Theora video.
  // The count must hold before the elements are read.
  ASSERT_EQ(projection.Streams.size(), 4u);
  // Joins label and value in projected order, so the comparisons below check the order of the
  // fields too. The labels no longer carry the /String ending of the rules.
  auto labels = [](const rawTextStreamProjection& s) {
    std::vector<std::string> out;
    for (const auto& f : s.Fields) out.push_back(f.Label + "=" + f.Value);
    return out;
  };
  EXPECT_EQ(labels(projection.Streams[1]), (std::vector<std::string>{"Format=Theora", "BitRate_Mode=VBR"}));
  EXPECT_EQ(labels(projection.Streams[2]),
            (std::vector<std::string>{"Format=AC-3", "Format/Info=Audio Coding 3",
                                      "Format_Commercial_IfAny=Dolby Digital (stored)", "dsurmod=Dolby Surround encoded",
                                      "dialnorm_Minimum=-31 dB", "dialnorm_Maximum=-31 dB"}));
  EXPECT_EQ(labels(projection.Streams[3]), (std::vector<std::string>{"Format=Menu"}));
  EXPECT_EQ(projection.Ref, "/o.ogg");
}

TEST(RawTextReport, DVDReport) {
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  // This format together with the Source member further down switches on the DVD rules and their
  // sourced variant.
  general.Fill("Format", "DVD Video", "Format", "DVD Video");
  // The expected 12.0 Gbps comes from the number, not from the display text, which counts in
  // megabits.
  general.Fill("OverallBitRate", "12000000000", "Overall bit rate", "12 000 Mb/s");
  canonicalStreamBuilder audio = newCanonicalStreamBuilder("Audio");
  audio.Fill("Format", "AC-3", "Format", "AC-3");
  audio.Text("Delay relative to video", "-80 ms");
  // In seconds: -0.08 gives -80 ms. The printed -80ms has no blank, unlike the display text, so it
  // comes from this value.
  audio.DirectStructured("Video_Delay", "-0.08");
  audio.StructuredNode("extra", *parseStructuredNode(R"({"dialnorm":"-27","Source":"VTS_01_1.VOB"})"));

  Report report;
  report.Ref = "/dvd/VIDEO_TS/VTS_01_0.IFO";
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(audio.Snapshot(false, false, false, false));
  attachCanonicalStore(&report);
  const rawTextProjection projection = projectRawTextReport(report);
  ASSERT_EQ(projection.Streams.size(), 2u);
  std::vector<std::string> general_fields;
  for (const auto& f : projection.Streams[0].Fields) general_fields.push_back(f.Label + "=" + f.Value);
  EXPECT_EQ(general_fields, (std::vector<std::string>{"Format=DVD Video", "OverallBitRate=12.0 Gbps"}));
  std::vector<std::string> audio_fields;
  for (const auto& f : projection.Streams[1].Fields) audio_fields.push_back(f.Label + "=" + f.Value);
  // Sourced: extra members print their plain text under the DVD order's unlisted tail; the
  // maximum taken from the ordinary dialnorm line before the DVD rules keeps its unit.
  EXPECT_EQ(audio_fields, (std::vector<std::string>{"Format=AC-3", "Format/Info=Audio Coding 3", "Video_Delay=-80ms",
                                                    "dialnorm=-27", "Source=VTS_01_1.VOB", "dialnorm_Maximum=-27 dB"}));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
