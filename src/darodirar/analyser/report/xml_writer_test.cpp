// The XML report: element names, escaping, the document frame and tracks of golden reports, the
// well-formedness of every document (checked with xmllint), and the one-time XML-only rows of
// streams that came from the public view.
#include "darodirar/analyser/report/xml_writer.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/context.h"
#include "base/process.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/xml_legacy_projection.h"

namespace pomex::darodirar::analyser {
namespace {

// Pipes the document to xmllint, where "-" means standard input and --noout suppresses the echoed
// tree. The program must therefore be installed for these tests to pass. A failed ASSERT_TRUE
// leaves only this helper, not the calling test.
void ExpectWellFormedXML(const std::string& text) {
  ProcessOptions options;
  options.argv = {"xmllint", "--noout", "-"};
  options.stdin_data = text;
  auto result = RunProcess(Context::Background(), options);
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->exit_code, 0) << result->stderr_text << "\n" << text;
}

// The frame is spelled out instead of being built from the header's constants, so a change to the
// namespace, the schema file or the version shows up as a failure here.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<DarodIrar\n"
    "    xmlns=\"https://github.com/pomex/corvinel/darodirar\"\n"
    "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    "    xsi:schemaLocation=\"https://github.com/pomex/corvinel/darodirar "
    "https://github.com/pomex/corvinel/darodirar/darodirar_2_0.xsd\"\n"
    "    version=\"2.0\">\n"
    "<creatingLibrary version=\"dev\" url=\"https://github.com/pomex/corvinel\">corvinel</creatingLibrary>\n";

// Members keep the order they are given in, and the writer emits them in that order, so the order
// in a test's list matters for exact comparisons.
structuredNode objectNode(std::vector<structuredMember> members) {
  structuredNode node;
  node.Kind = structuredNodeObject;
  node.Object = std::move(members);
  return node;
}

// Builds a report whose streams all come from canonical builders. The store is attached last, once
// General and the three streams are in place, so code added here should fill the report before
// that call.
Report xmlGoldenReport(std::string ref) {
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  general.Fill("Format", "Matroska", "Format", "Matroska");
  // The value 5005 comes out as 5.005 in the expected document, so this row also covers the
  // conversion of durations.
  general.Fill("Duration", "5005", "Duration", "5 s 5 ms");
  // The title holds all five characters that have predefined entities, plus U+0001, which XML does
  // not permit and which must come out as U+FFFD.
  general.Fill("Title", "<b> & \x01 'q' \"d\"", "Title", "<b> & \x01 'q' \"d\"");
  structuredNode list;
  list.Kind = structuredNodeArray;
  // The two chapters have different members, which shows that elements of the array are flattened
  // into one Chapters element: Name, Name, Bit_depth.
  list.Array.push_back(objectNode({{"Name", stringNode("a")}}));
  list.Array.push_back(objectNode({{"Name", stringNode("b")}, {"Bit depth", stringNode("8")}}));
  structuredNode texts;
  texts.Kind = structuredNodeArray;
  // Scalar elements are joined without a separator, so this list is expected as xy.
  texts.Array = {stringNode("x"), stringNode("y")};
  // The keys cover the naming rules in nested elements: a leading digit, a slash with parentheses,
  // and a key with nothing left. The last two members also cover a number node, and a null node
  // with empty text.
  general.StructuredNode("extra",
                         objectNode({{"Chapters", list},
                                     {"Letters", texts},
                                     {"3D_Mode", stringNode("none")},
                                     {"Bits/(Pixel*Frame)", structuredNode{structuredNodeNumber, "0.1", {}, {}}},
                                     {"()", structuredNode{structuredNodeNull, "", {}, {}}}}));

  canonicalStreamBuilder video = newCanonicalStreamBuilder("Video");
  video.Fill("Format", "AVC", "Format", "AVC");
  video.Fill("Width", "1920", "Width", "1 920 pixels");
  video.Fill("Height", "1080", "Height", "1 080 pixels");

  // Two audio streams are needed to see numbering: they are expected with typeorder 1 and 2, while
  // the single video track has no such attribute.
  auto audio = [](const char* format, const char* language) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
    b.Fill("Format", format, "Format", format);
    b.Fill("Language", language, "Language", language);
    return b.Snapshot(false, false, false, false);
  };

  Report report;
  report.Ref = std::move(ref);
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(video.Snapshot(false, false, false, false));
  report.Streams.push_back(audio("AAC", "en"));
  report.Streams.push_back(audio("AC-3", "de"));
  attachCanonicalStore(&report);
  return report;
}

// "a..b" keeps two underscores because runs are not collapsed, and the two bytes of the accented
// letter give just one. "(1)" shows that the leading digit is judged after the parentheses are
// gone.
TEST(XMLWriter, ElementNames) {
  struct Case {
    const char* key;
    const char* want;
  };
  for (const Case& c : {Case{"Format_Settings_RefFrames", "Format_Settings_RefFrames"}, Case{"Bit depth", "Bit_depth"},
                        Case{"Bits/(Pixel*Frame)", "Bits_Pixel_Frame"}, Case{"()", "Field"}, Case{"", "Field"},
                        Case{"a..b", "a__b"}, Case{"Caf\xC3\xA9", "Caf_"}, Case{"3D_Mode", "_3D_Mode"},
                        Case{"(1)", "_1"}, Case{"@typeorder", "_typeorder"}}) {
    EXPECT_EQ(xmlFieldName(c.key), c.want) << c.key;
  }
}

// The replacement cases differ in cause: U+0001 is a forbidden control character, 0xFF is not
// valid UTF-8, and EF BF BE is valid UTF-8 for the forbidden U+FFFE. A genuine U+FFFD and a
// four-byte character pass through, and tab, line feed and carriage return stay as they are.
TEST(XMLWriter, Escaping) {
  struct Case {
    std::string in;
    std::string want;
  };
  for (const Case& c :
       {Case{"a&b", "a&amp;b"}, Case{"<b>", "&lt;b&gt;"}, Case{"\"'", "&quot;&apos;"}, Case{"x\x01y", "x\xEF\xBF\xBDy"},
        Case{"tab\tlf\ncr\r", "tab\tlf\ncr\r"}, Case{"bad\xFF", "bad\xEF\xBF\xBD"},
        Case{"\xEF\xBF\xBE", "\xEF\xBF\xBD"}, Case{"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        Case{"caf\xC3\xA9 \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xAC"}}) {
    EXPECT_EQ(xmlEscape(c.in), c.want) << c.in;
  }
}

TEST(XMLWriter, GoldenDocument) {
  // The ampersand in the path checks that the ref attribute is escaped too, not only element text.
  const Report report = xmlGoldenReport("/media/A & B/movie.mkv");
  const std::string xml = RenderXML({report});
  const std::string want = std::string(kHead) +
                           "<media ref=\"/media/A &amp; B/movie.mkv\">\n"
                           "<track type=\"General\">\n"
                           "<VideoCount>1</VideoCount>\n"
                           "<AudioCount>2</AudioCount>\n"
                           "<FileExtension>mkv</FileExtension>\n"
                           "<Format>Matroska</Format>\n"
                           "<Duration>5.005</Duration>\n"
                           "<Title>&lt;b&gt; &amp; \xEF\xBF\xBD &apos;q&apos; &quot;d&quot;</Title>\n"
                           "<extra>\n"
                           "<Chapters>\n"
                           "<Name>a</Name>\n"
                           "<Name>b</Name>\n"
                           "<Bit_depth>8</Bit_depth>\n"
                           "</Chapters>\n"
                           "<Letters>\n"
                           "xy</Letters>\n"
                           "<_3D_Mode>none</_3D_Mode>\n"
                           "<Bits_Pixel_Frame>0.1</Bits_Pixel_Frame>\n"
                           "<Field></Field>\n"
                           "</extra>\n"
                           "</track>\n"
                           "<track type=\"Video\">\n"
                           "<StreamOrder>0</StreamOrder>\n"
                           "<Format>AVC</Format>\n"
                           "<Width>1920</Width>\n"
                           "<Height>1080</Height>\n"
                           "<Sampled_Width>1920</Sampled_Width>\n"
                           "<Sampled_Height>1080</Sampled_Height>\n"
                           "</track>\n"
                           "<track type=\"Audio\" typeorder=\"1\">\n"
                           "<_typeorder>1</_typeorder>\n"
                           "<StreamOrder>1</StreamOrder>\n"
                           "<Format>AAC</Format>\n"
                           "<Language>en</Language>\n"
                           "</track>\n"
                           "<track type=\"Audio\" typeorder=\"2\">\n"
                           "<_typeorder>2</_typeorder>\n"
                           "<StreamOrder>2</StreamOrder>\n"
                           "<Format>AC-3</Format>\n"
                           "<Language>de</Language>\n"
                           "</track>\n"
                           "</media>\n"
                           "</DarodIrar>\n";
  // The whole text is compared, so order and line breaks count. The stream counts, FileExtension,
  // StreamOrder and the sampled sizes are not filled by xmlGoldenReport; they are added on the way
  // to the projection.
  EXPECT_EQ(xml, want);
  ExpectWellFormedXML(xml);
}

// The edges of the document frame: no report at all gives just the head and the closing tag, and a
// report with an empty Ref gives a media element without the attribute.
TEST(XMLWriter, FrameForNoReportsAndTwoReports) {
  const std::string empty = RenderXML({});
  EXPECT_EQ(empty, std::string(kHead) + "</DarodIrar>\n");
  ExpectWellFormedXML(empty);

  Report unnamed = xmlGoldenReport("");
  const std::string two = RenderXML({xmlGoldenReport("/a.mkv"), unnamed});
  // Equal first and last positions mean the element is not repeated for the second report.
  EXPECT_EQ(two.find("<creatingLibrary"), two.rfind("<creatingLibrary"));
  EXPECT_NE(two.find("<media ref=\"/a.mkv\">\n"), std::string::npos);
  EXPECT_NE(two.find("<media>\n"), std::string::npos);
  EXPECT_TRUE(two.ends_with("</media>\n</DarodIrar>\n"));
  ExpectWellFormedXML(two);
}

// The stream is put together by hand and passed straight to the track writer, so no store or
// projection takes part.
TEST(XMLWriter, ExtraThatIsNotAnObject) {
  structuredStream stream;
  stream.Kind = "Menu";
  stream.Fields.push_back({"@type", stringNode("Menu")});
  stream.Fields.push_back({"extra", stringNode("plain & text")});
  // An object under a key other than extra must come out as its JSON text with the quotes escaped,
  // not as nested elements.
  stream.Fields.push_back({"List", objectNode({{"k", stringNode("v")}})});
  std::string out;
  renderXMLStructuredTrack(out, stream);
  EXPECT_EQ(
      out,
      "<track type=\"Menu\">\n<extra>plain &amp; text</extra>\n<List>{&quot;k&quot;:&quot;v&quot;}</List>\n</track>\n");
}

// A report whose Audio stream has no seed: its XML-only rows come from the public view, once.
Report MixedReport() {
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  general.Fill("Format", "Matroska", "Format", "Matroska");
  canonicalStreamBuilder video = newCanonicalStreamBuilder("Video");
  video.Fill("Format", "AVC", "Format", "AVC");
  Report report;
  report.Ref = "/m.mkv";
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(video.Snapshot(false, false, false, false));
  // This stream gets only its public Fields and JSON and no builder snapshot. That makes it the
  // one stream here that receives XML-only rows.
  Stream legacy;
  legacy.Kind = "Audio";
  legacy.Fields = {{"Format", "Opus"}, {"Channel(s)", "2 channels"}};
  legacy.JSON = {{"Format", "Opus"}, {"Channels", "2"}};
  report.Streams.push_back(legacy);
  // Attaching comes after the legacy stream is added, and the test below counts on a stored stream
  // for it.
  attachCanonicalStore(&report);
  return report;
}

// Renders from several threads at once to show that the enrichment happens a single time and that
// every render sees its complete result.
TEST(LegacyXMLProjection, AddsRowsOnceAndOnlyForLegacyStreams) {
  const Report report = MixedReport();
  // RenderXML receives a copy of the report, yet the new rows are looked for in this store. The
  // test thus relies on copies of a report sharing one store.
  const std::shared_ptr<fieldStore> store = canonicalStoreForReport(report);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->streams.size(), 3u);
  // The counts have to be taken before the first render, because rendering is what adds the rows.
  // Slot 0 is General, and the report's streams follow from slot 1.
  const size_t general_rows = store->streams[0].Fields.size();
  const size_t video_rows = store->streams[1].Fields.size();
  const size_t audio_rows = store->streams[2].Fields.size();

  std::string first;
  std::vector<std::thread> renders;
  // Sized up front so that each thread writes to its own element and the vector does not move
  // while the threads run.
  std::vector<std::string> outputs(3);
  for (size_t i = 0; i < outputs.size(); ++i) {
    renders.emplace_back([&report, &outputs, i] { outputs[i] = RenderXML({report}); });
  }
  // All threads must be joined before the outputs and the store's rows are read without a lock.
  for (std::thread& t : renders) t.join();
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[1], outputs[2]);
  ExpectWellFormedXML(outputs[0]);

  EXPECT_EQ(store->streams[0].Fields.size(), general_rows);  // seeded streams gain nothing
  EXPECT_EQ(store->streams[1].Fields.size(), video_rows);
  EXPECT_GT(store->streams[2].Fields.size(), audio_rows);
  const size_t after = store->streams[2].Fields.size();
  // New rows are appended behind the old ones, so those from audio_rows on are the added ones.
  // They must show in XML and stay out of the structured view, or the JSON report would change
  // once XML had been rendered.
  for (size_t i = audio_rows; i < after; ++i) {
    EXPECT_TRUE(store->streams[2].Fields[i].Options.ShowXML);
    EXPECT_FALSE(store->streams[2].Fields[i].Options.ShowStructured);
  }
  // A further render must find the work done and leave the row count as it is.
  RenderXML({report});
  EXPECT_EQ(store->streams[2].Fields.size(), after);
  EXPECT_NE(outputs[0].find("<Format>Opus</Format>"), std::string::npos);
}

// No store is attached and no stream has a builder snapshot, so everything in the output has to be
// derived from the public fields.
TEST(LegacyXMLProjection, PublicOnlyReport) {
  Report report;
  report.Ref = "/p/clip.avi";
  report.General.Kind = "General";
  // Format and Duration stand both here and in JSON, which is how a key could turn up twice in the
  // General track.
  report.General.Fields = {{"Format", "AVI"}, {"Duration", "1 s 0 ms"}};
  report.General.JSON = {{"Format", "AVI"}, {"Duration", "1.000"}};
  Stream video;
  video.Kind = "Video";
  video.Fields = {{"Format", "MPEG-4 Visual"}};
  // Width is given only in JSON, so finding it in the output shows that JSON values reach the XML
  // too.
  video.JSON = {{"Format", "MPEG-4 Visual"}, {"Width", "640"}};
  report.Streams.push_back(video);

  const std::string xml = RenderXML({report});
  ExpectWellFormedXML(xml);
  // General is the first track, so the text up to the first closing tag is searched for a repeated
  // Format without the video track interfering.
  const size_t general_end = xml.find("</track>");
  ASSERT_NE(general_end, std::string::npos);
  const std::string general = xml.substr(0, general_end);
  EXPECT_EQ(general.find("<Format>AVI</Format>"), general.rfind("<Format>AVI</Format>")) << xml;
  EXPECT_NE(xml.find("<Width>640</Width>"), std::string::npos) << xml;
}

// Makes a scalar row, since Node is left unset. Tests of the object merge attach a node
// afterwards; otherwise the scalar merge would be the one to pick the row up.
fieldEntry xmlRow(const char* key, const char* value, bool projected, bool xml, bool json) {
  fieldEntry entry;
  entry.Name = key;
  entry.StructuredKey = key;
  entry.Value.Text = value;
  entry.Projected = projected;
  entry.Options.ShowXML = xml;
  entry.Options.ShowStructured = json;
  return entry;
}

TEST(LegacyXMLProjection, Merges) {
  storedStream stream;
  // Format has one unprojected row, which must win over the projected one. Title has projected
  // rows only, so its key is not collected and both stay visible.
  stream.Fields.push_back(xmlRow("Format", "canonical", false, true, true));
  stream.Fields.push_back(xmlRow("Format", "projected", true, true, false));
  stream.Fields.push_back(xmlRow("Title", "p1", true, true, false));
  stream.Fields.push_back(xmlRow("Title", "p2", true, true, false));
  mergeStoredCanonicalScalarProjections(stream, true);
  EXPECT_TRUE(stream.Fields[0].Options.ShowXML);
  EXPECT_FALSE(stream.Fields[1].Options.ShowXML);
  EXPECT_TRUE(stream.Fields[0].Options.ShowStructured);  // the JSON view is untouched
  EXPECT_TRUE(stream.Fields[2].Options.ShowXML);         // all projected: nothing changes
  EXPECT_TRUE(stream.Fields[3].Options.ShowXML);

  storedStream objects;
  // The unprojected row is deliberately first, so that choosing b as the target proves a projected
  // row is preferred over mere position.
  fieldEntry a = xmlRow("extra", "", false, true, true);
  a.Node = std::make_shared<const structuredNode>(objectNode({{"x", stringNode("1")}, {"y", stringNode("same")}}));
  fieldEntry b = xmlRow("extra", "", true, true, false);
  b.Node = std::make_shared<const structuredNode>(objectNode({{"y", stringNode("other")}}));
  fieldEntry c = xmlRow("extra", "", true, true, false);
  c.Node = std::make_shared<const structuredNode>(
      objectNode({{"x", stringNode("2")}, {"y", stringNode("other")}, {"z", stringNode("new")}}));
  objects.Fields = {a, b, c};
  mergeStoredStructuredObjectProjection(objects, "extra", true);
  // Hidden rows remain in Fields with their flag switched off, so the indexes used here still
  // refer to a, b and c.
  EXPECT_TRUE(objects.Fields[0].Options.ShowXML == false);
  EXPECT_TRUE(objects.Fields[1].Options.ShowXML);  // the first projected match is the target
  EXPECT_FALSE(objects.Fields[2].Options.ShowXML);
  // Each differing text is joined on, against the target's text as it stands by then.
  EXPECT_EQ(objects.Fields[1].Value.Text, R"({"y":"other / same / other","x":"1 / 2","z":"new"})");
  // The node that was merged into is a copy: rows sharing the old tree keep it.
  EXPECT_EQ(structuredNodeText(*b.Node), R"({"y":"other"})");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
