// Whole reports built through the model's own builders, rendered as text and JSON and compared
// byte for byte with the expected documents.
#include <gtest/gtest.h>

#include <thread>

#include "base/context.h"
#include "base/process.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/text_report.h"

namespace pomex::darodirar::analyser {
namespace {

// Independent check that a document is well-formed JSON.
void ExpectWellFormedJSON(const std::string& text) {
  // The document is piped to Python's own JSON parser, so python3 must be on the path of the
  // machine that runs the tests. A parse error ends the process with a nonzero code and a
  // traceback, which the failure message prints with the document.
  ProcessOptions options;
  options.argv = {"python3", "-c", "import json,sys;json.load(sys.stdin)"};
  options.stdin_data = text;
  auto result = RunProcess(Context::Background(), options);
  // The assertion has to come before result is dereferenced. It leaves only this helper, so the
  // calling test carries on after a failure.
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->exit_code, 0) << result->stderr_text << "\n" << text;
}

// Builds a report in which General and all streams have seeds. Fill feeds both views, Text only
// the text report and DirectStructured only the structured output, so a value that turns up in the
// wrong document shows as a byte difference.
Report CanonicalReport() {
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  general.Fill("Format", "Matroska", "Format", "Matroska");
  // The structured value is in milliseconds and the JSON prints seconds, so 5005 becomes "5.005".
  // The text report prints the display string unchanged.
  general.Fill("Duration", "5005", "Duration", "5 s 5 ms");
  general.Fill("OverallBitRate", "1676000", "Overall bit rate", "1 676 kb/s");
  general.Text("Complete name", "/media/films/Example.mkv");
  general.Fill("Encoded_Application", "mkvmerge v64.0.0 ('Ghost Love') 64-bit", "Writing application",
               "mkvmerge v64.0.0 ('Ghost Love') 64-bit");
  general.Fill("Title", "A\tB & <C>", "Title", "A\tB & <C>");
  structuredNode extra;
  extra.Kind = structuredNodeObject;
  extra.Object.push_back({"ErrorDetectionType", stringNode("Per level 1")});
  general.StructuredNode("extra", extra);

  canonicalStreamBuilder video = newCanonicalStreamBuilder("Video");
  video.Fill("Format", "AVC", "Format", "AVC");
  video.Fill("Format_Profile", "High", "Format profile", "High@L4.1");
  video.DirectStructured("Format_Level", "4.1");
  // Filled in before Width yet printed last in the video section, which shows that the text writer
  // sorts seeded fields into its own order.
  video.Text("Scan type", "Progressive");
  video.Fill("Width", "1920", "Width", "1 920 pixels");
  video.Fill("Height", "1080", "Height", "1 080 pixels");
  video.Fill("DisplayAspectRatio", "1.778", "Display aspect ratio", "16:9");
  video.Fill("FrameRate", "23.976", "Frame rate", "23.976 (24000/1001) FPS");
  video.Fill("Duration", "5005", "Duration", "5 s 5 ms");
  // The text keeps "Variable", while the JSON is expected to shorten it to "VBR".
  video.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");

  auto audio = [](const char* format, const char* display, const char* rate, const char* rate_text,
                  const char* channels, const char* channels_text, const char* lang, const char* lang_text) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
    b.Fill("Format", format, "Format", display);
    // Wrapping display in a std::string compares the characters; comparing two const char pointers
    // would compare addresses.
    if (std::string(display) == "AAC LC") b.DirectStructured("Format_AdditionalFeatures", "LC");
    b.Fill("BitRate", rate, "Bit rate", rate_text);
    b.Fill("Channels", channels, "Channel(s)", channels_text);
    b.Fill("SamplingRate", "48000", "Sampling rate", "48.0 kHz");
    b.Fill("Language", lang, "Language", lang_text);
    return b.Snapshot(false, false, false, false);
  };

  Report report;
  report.Ref = "/media/films/Example.mkv";
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(video.Snapshot(false, false, false, false));
  // The structured format is plain "AAC" while the text shows "AAC LC"; the lambda puts the "LC"
  // part in a key of its own.
  report.Streams.push_back(audio("AAC", "AAC LC", "128000", "128 kb/s", "2", "2 channels", "en", "English"));
  report.Streams.push_back(audio("AC-3", "AC-3", "448000", "448 kb/s", "6", "6 channels", "de", "German"));
  // Attaching comes last because the stream counts, type orders and stream orders are worked out
  // from the complete list.
  attachCanonicalStore(&report);
  return report;
}

// The two audio sections are numbered because the kind repeats, while the single video section has
// a bare heading. The raw string keeps the closing empty line, which is part of the comparison.
constexpr std::string_view kCanonicalText = R"(General
Complete name                            : /media/films/Example.mkv
Format                                   : Matroska
Duration                                 : 5 s 5 ms
Overall bit rate                         : 1 676 kb/s
Writing application                      : mkvmerge v64.0.0 ('Ghost Love') 64-bit
Title                                    : A\tB & <C>

Video
Format                                   : AVC
Format profile                           : High@L4.1
Duration                                 : 5 s 5 ms
Bit rate mode                            : Variable
Width                                    : 1 920 pixels
Height                                   : 1 080 pixels
Display aspect ratio                     : 16:9
Frame rate                               : 23.976 (24000/1001) FPS
Scan type                                : Progressive

Audio #1
Format                                   : AAC LC
Bit rate                                 : 128 kb/s
Channel(s)                               : 2 channels
Sampling rate                            : 48.0 kHz
Language                                 : English

Audio #2
Format                                   : AC-3
Bit rate                                 : 448 kb/s
Channel(s)                               : 6 channels
Sampling rate                            : 48.0 kHz
Language                                 : German

ReportBy                                 : corvinel - dev

)";

constexpr std::string_view kCanonicalJSON = R"({
"creatingLibrary":{"name":"corvinel","version":"dev","url":"https://github.com/pomex/corvinel"},
"media":{"@ref":"Example.mkv","track":[{"@type":"General","VideoCount":"1",
"AudioCount":"2",
"FileExtension":"mkv",
"Format":"Matroska",
"Duration":"5.005",
"OverallBitRate":"1676000",
"Title":"A\tB \u0026 \u003cC\u003e",
"Encoded_Application":"mkvmerge v64.0.0 ('Ghost Love') 64-bit",
"extra":{"ErrorDetectionType":"Per level 1"}},{"@type":"Video","StreamOrder":"0",
"Format":"AVC",
"Format_Profile":"High",
"Format_Level":"4.1",
"Duration":"5.005",
"BitRate_Mode":"VBR",
"Width":"1920",
"Height":"1080",
"Sampled_Width":"1920",
"Sampled_Height":"1080",
"PixelAspectRatio":"1.000",
"DisplayAspectRatio":"1.778",
"FrameRate":"23.976",
"FrameCount":"120"},{"@type":"Audio","@typeorder":"1","StreamOrder":"1",
"Format":"AAC",
"Format_AdditionalFeatures":"LC",
"BitRate":"128000",
"Channels":"2",
"SamplingRate":"48000",
"Language":"en"},{"@type":"Audio","@typeorder":"2","StreamOrder":"2",
"Format":"AC-3",
"BitRate":"448000",
"Channels":"6",
"SamplingRate":"48000",
"Language":"de"}]}
}
)";

TEST(ReportGolden, CanonicalReportRendersAsTextAndJSON) {
  Report report = CanonicalReport();
  EXPECT_EQ(RenderTextWithOptions({report}, ""), kCanonicalText);
  const std::string json = RenderJSON({report});
  EXPECT_EQ(json, kCanonicalJSON);
  // The comparison above only proves that the output equals the expected string; this proves that
  // the string itself is valid JSON.
  ExpectWellFormedJSON(json);
  // Rendering again from the attached store gives the same bytes.
  EXPECT_EQ(RenderJSON({report}), json);
  // Blanks around the output name are ignored, and "text" gives the same result as the empty name.
  EXPECT_EQ(RenderTextWithOptions({report}, "  text "), kCanonicalText);
}

TEST(ReportGolden, TwoReportsAndNoReport) {
  Report report = CanonicalReport();
  // Both entries are copies that share one attached store, so rendering the first must leave
  // nothing behind that changes the second.
  const std::string text = RenderTextWithOptions({report, report}, "");
  // One empty line between the reports, one at the end.
  EXPECT_EQ(text, std::string(kCanonicalText) + std::string(kCanonicalText));
  // Even with no report the text writer emits its two line ends, whereas the JSON writer emits an
  // empty array.
  EXPECT_EQ(RenderTextWithOptions({}, ""), "\n\n");

  const std::string json = RenderJSON({report, report});
  std::string object(kCanonicalJSON);
  // Drops the final line end so that the objects can be joined with a comma. A single report is
  // printed as a bare object; two reports, or none, are wrapped in an array.
  object.pop_back();
  EXPECT_EQ(json, "[\n" + object + ",\n" + object + "\n]\n");
  ExpectWellFormedJSON(json);
  EXPECT_EQ(RenderJSON({}), "[\n\n]\n");
  ExpectWellFormedJSON(RenderJSON({}));
}

// A report whose streams carry only display fields and JSON tables, as older parsers leave them.
Report LegacyReport() {
  // No stream here has a seed, so the structured values have to be parsed back out of the display
  // strings: "10 s 0 ms" becomes 10.000, "1 000 kb/s" becomes 1000000, and the codec ID is split
  // into "isom" and the compatible list in its brackets.
  Report report;
  report.Ref = "/data/clips/clip.mp4";
  report.General.Kind = "General";
  report.General.Fields = {
      {"Complete name", "/data/clips/clip.mp4"},
      {"Format", "MPEG-4"},
      {"Codec ID", "isom (isom/iso2/avc1/mp41)"},
      {"Duration", "10 s 0 ms"},
      {"Overall bit rate", "1 000 kb/s"},
  };
  Stream video;
  video.Kind = "Video";
  video.Fields = {
      {"Format", "AVC"},
      {"Format profile", "Main@L3.1"},
      {"Width", "1 280 pixels"},
      {"Height", "720 pixels"},
      {"Frame rate", "25.000 FPS"},
      {"Duration", "10 s 0 ms"},
  };
  Stream audio;
  audio.Kind = "Audio";
  // The last label has no structured key of its own, so the JSON carries it inside "extra" with
  // its words joined as CodecConfigurationBox.
  audio.Fields = {
      {"Format", "AAC LC"},
      {"Duration", "10 s 0 ms"},
      {"Channel(s)", "2 channels"},
      {"Sampling rate", "44.1 kHz"},
      {"Codec configuration box", "esds"},
  };
  // Only the JSON table has this title; with no text field behind it, the text report does not
  // show it.
  audio.JSON["Title"] = "Stereo";
  // Audio is put first on purpose of the expected output: the text report keeps this order, while
  // the JSON lists the video first and gives it StreamOrder 0.
  report.Streams = {audio, video};
  attachCanonicalStore(&report);
  return report;
}

// Unseeded fields are printed in the order they were given. The video's Duration therefore stays
// last, where the seeded report moves it ahead of Width.
constexpr std::string_view kLegacyText = R"(General
Complete name                            : /data/clips/clip.mp4
Format                                   : MPEG-4
Codec ID                                 : isom (isom/iso2/avc1/mp41)
Duration                                 : 10 s 0 ms
Overall bit rate                         : 1 000 kb/s

Audio
Format                                   : AAC LC
Duration                                 : 10 s 0 ms
Channel(s)                               : 2 channels
Sampling rate                            : 44.1 kHz
Codec configuration box                  : esds

Video
Format                                   : AVC
Format profile                           : Main@L3.1
Width                                    : 1 280 pixels
Height                                   : 720 pixels
Frame rate                               : 25.000 FPS
Duration                                 : 10 s 0 ms

ReportBy                                 : corvinel - dev

)";

// The added numbers follow from the parsed ones: 25 frames per second over 10 s gives a FrameCount
// of 250, and 44100 samples per second over 10 s gives a SamplingCount of 441000. Each kind occurs
// once, so no track has an "@typeorder".
constexpr std::string_view kLegacyJSON = R"({
"creatingLibrary":{"name":"corvinel","version":"dev","url":"https://github.com/pomex/corvinel"},
"media":{"@ref":"clip.mp4","track":[{"@type":"General","VideoCount":"1",
"AudioCount":"1",
"FileExtension":"mp4",
"Format":"MPEG-4",
"CodecID":"isom",
"CodecID_Compatible":"isom/iso2/avc1/mp41",
"Duration":"10.000",
"OverallBitRate":"1000000"},{"@type":"Video","StreamOrder":"0",
"Format":"AVC",
"Format_Profile":"Main",
"Format_Level":"3.1",
"Duration":"10.000",
"Width":"1280",
"Height":"720",
"Sampled_Width":"1280",
"Sampled_Height":"720",
"FrameRate":"25.000",
"FrameRate_Num":"25",
"FrameRate_Den":"1",
"FrameCount":"250"},{"@type":"Audio","StreamOrder":"1",
"Format":"AAC",
"Format_AdditionalFeatures":"LC",
"Duration":"10.000",
"Channels":"2",
"ChannelPositions":"Front: L R",
"SamplesPerFrame":"1024",
"SamplingRate":"44100",
"SamplingCount":"441000",
"Title":"Stereo",
"extra":{"CodecConfigurationBox":"esds"}}]}
}
)";

TEST(ReportGolden, LegacyReportRendersAsTextAndJSON) {
  // Nothing is edited after attaching, so this is the baseline for the edited variant in the next
  // test.
  Report report = LegacyReport();
  EXPECT_EQ(RenderTextWithOptions({report}, ""), kLegacyText);
  const std::string json = RenderJSON({report});
  EXPECT_EQ(json, kLegacyJSON);
  ExpectWellFormedJSON(json);
}

TEST(ReportGolden, EditedReportRendersTheEdit) {
  // LegacyReport has already attached its store, so both edits below must be noticed at render
  // time. Audio comes first in this report: Streams[1] is the video, whose Fields[2] is Width, and
  // Streams[0] is the audio.
  Report report = LegacyReport();
  // An edited text field reaches both forms; an edited JSON entry wins over the derived value.
  report.Streams[1].Fields[2].Value = "1 920 pixels";
  // Replaces the "Stereo" that was present when the store was attached.
  report.Streams[0].JSON["Title"] = "Surround";
  const std::string text = RenderTextWithOptions({report}, "");
  // The search string includes the padding after the label, so it also checks the column layout.
  EXPECT_NE(text.find("Width                                    : 1 920 pixels\n"), std::string::npos);
  const std::string json = RenderJSON({report});
  // The rebuilt store has to parse the edited display string again, or the old "1280" would still
  // be here.
  EXPECT_NE(json.find("\"Width\":\"1920\""), std::string::npos);
  EXPECT_NE(json.find("\"Title\":\"Surround\""), std::string::npos);
  ExpectWellFormedJSON(json);
}

// A transport stream with two subtitle streams (the second without a stream order) and a menu.
Report TransportReport() {
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  general.Fill("Format", "MPEG-TS", "Format", "MPEG-TS");
  // Given as a full path, but the JSON is expected to show only "movie.ts". The text report has no
  // such line because no text field was filled in.
  general.DirectStructured("CompleteName", "/srv/rec/movie.ts");

  auto subtitle = [](const char* id, const char* id_text, const char* lang, const char* lang_text, bool first) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder("Text");
    b.Fill("ID", id, "ID", id_text);
    b.Fill("Format", "PGS", "Format", "PGS");
    b.Fill("Language", lang, "Language", lang_text);
    // Only the first subtitle gets an event count, so the two tracks differ by more than their
    // language.
    if (first) b.StructuredJSONOnly("Events_Total", "12");
    // The first flag is true for the second subtitle and suppresses its StreamOrder.
    return b.Snapshot(!first, false, false, false);
  };

  canonicalStreamBuilder menu = newCanonicalStreamBuilder("Menu");
  menu.Fill("ID", "256", "ID", "256 (0x100)");
  menu.Text("List", "4352 (0x1100) (PGS) / 4353 (0x1101) (PGS)");
  menu.DirectStructured("ServiceName", "Channel <1>");
  structuredNode positions;
  positions.Kind = structuredNodeArray;
  // Number nodes in an array, expected as [0,1] with no quotes around the items.
  positions.Array = {structuredNode{structuredNodeNumber, "0", {}, {}}, structuredNode{structuredNodeNumber, "1", {}, {}}};
  menu.StructuredNode("List_StreamPos", positions);

  Report report;
  report.Ref = "/srv/rec/movie.ts";
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(subtitle("4352", "4352 (0x1100)", "en", "English", true));
  report.Streams.push_back(subtitle("4353", "4353 (0x1101)", "fr", "French", false));
  report.Streams.push_back(menu.Snapshot(false, false, false, false));
  // The menu must already be in the list here, since MenuCount and its StreamOrder are derived
  // while attaching.
  attachCanonicalStore(&report);
  return report;
}

// Both subtitles are numbered although one has no stream order, so the headings depend on the kind
// alone. The menu's service name and stream positions are structured values and have no lines
// here.
constexpr std::string_view kTransportText = R"(General
Format                                   : MPEG-TS

Text #1
ID                                       : 4352 (0x1100)
Format                                   : PGS
Language                                 : English

Text #2
ID                                       : 4353 (0x1101)
Format                                   : PGS
Language                                 : French

Menu
ID                                       : 256 (0x100)
List                                     : 4352 (0x1100) (PGS) / 4353 (0x1101) (PGS)

ReportBy                                 : corvinel - dev

)";

// The second subtitle has no StreamOrder, yet the menu still gets "2": a stream that hides its
// number keeps its place in the count. The first key after the "@" entries stays on the track's
// opening line, so here it is ID that follows "@typeorder" directly.
constexpr std::string_view kTransportJSON = R"({
"creatingLibrary":{"name":"corvinel","version":"dev","url":"https://github.com/pomex/corvinel"},
"media":{"@ref":"movie.ts","track":[{"@type":"General","TextCount":"2",
"MenuCount":"1",
"FileExtension":"ts",
"Format":"MPEG-TS",
"CompleteName":"movie.ts"},{"@type":"Text","@typeorder":"1","StreamOrder":"0",
"ID":"4352",
"Format":"PGS",
"Events_Total":"12",
"Language":"en"},{"@type":"Text","@typeorder":"2","ID":"4353",
"Format":"PGS",
"Language":"fr"},{"@type":"Menu","StreamOrder":"2",
"ID":"256",
"List_StreamPos":[0,1],
"ServiceName":"Channel \u003c1\u003e"}]}
}
)";

TEST(ReportGolden, TransportReportRendersAsTextAndJSON) {
  Report report = TransportReport();
  EXPECT_EQ(RenderTextWithOptions({report}, ""), kTransportText);
  const std::string json = RenderJSON({report});
  EXPECT_EQ(json, kTransportJSON);
  ExpectWellFormedJSON(json);
}

TEST(ReportGolden, ConcurrentRendersOfOneAttachedReport) {
  // The report is const and the copies made in the threads share one attached store, so the
  // renders overlap on the same data.
  const Report report = CanonicalReport();
  constexpr int kThreads = 4;
  // Both vectors get their full size up front. Each thread then writes only its own slot, so no
  // lock is needed and no element moves.
  std::vector<std::string> texts(kThreads);
  std::vector<std::string> jsons(kThreads);
  {
    // The enclosing block matters: each std::jthread joins when the vector is destroyed at its
    // end, so the results are complete before they are compared.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value; a reference would see the loop variable change while the
      // thread runs.
      threads.emplace_back([&, i] {
        texts[i] = RenderTextWithOptions({report}, "");
        jsons[i] = RenderJSON({report});
      });
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(texts[i], kCanonicalText);
    EXPECT_EQ(jsons[i], kCanonicalJSON);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
