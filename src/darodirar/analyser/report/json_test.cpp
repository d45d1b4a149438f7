/*
 * Pins down the exact JSON that a media report turns into, by comparing rendered strings and
 * ordered member lists. One route parses or builds structured nodes, projects a field store onto
 * them and hands the result to the JSON writer. The other maps display labels to members, then
 * lays extras over them, corrects aspect ratios, adds computed members and sorts by key order.
 * Since member order and number spelling are part of the output, most expectations are literal
 * text. The cases build their own inputs and share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/report/json_assembly.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/structured_node.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {
namespace {

// Member order and the Raw flag are lost here, and a repeated key keeps its last value. Use it
// only where a check is about single members, not about sequence or duplicates.
std::map<std::string, std::string> ToMap(const std::vector<jsonKV>& kvs) {
  std::map<std::string, std::string> out;
  for (const auto& kv : kvs) out[kv.Key] = kv.Val;
  return out;
}

// Keeps sequence and repeated keys, so it is the helper for checks on ordering.
std::vector<std::string> Keys(const std::vector<jsonKV>& kvs) {
  std::vector<std::string> out;
  for (const auto& kv : kvs) out.push_back(kv.Key);
  return out;
}

// Object members are held as a list, not a map, so the two "a" members both survive in source
// order. Numbers keep their spelling: 2.50 must not become 2.5. Rendering drops the outer
// whitespace and escapes "<" again, while structuredNodeText returns it decoded.
TEST(StructuredNode, ParseKeepsLiteralsAndOrder) {
  auto node = parseStructuredNode(" { \"a\" : [ 1 , 2.50 , true , null ] , \"a\": \"x\\u003c\" } ");
  ASSERT_TRUE(node.has_value()) << node.error().Message();
  ASSERT_EQ(node->Kind, structuredNodeObject);
  ASSERT_EQ(node->Object.size(), 2u);
  const structuredNode& array = node->Object[0].Value;
  ASSERT_EQ(array.Array.size(), 4u);
  EXPECT_EQ(array.Array[1].Kind, structuredNodeNumber);
  EXPECT_EQ(array.Array[1].Text, "2.50");
  EXPECT_EQ(array.Array[2].Kind, structuredNodeBool);
  EXPECT_EQ(array.Array[3].Kind, structuredNodeNull);
  EXPECT_EQ(renderStructuredNode(*node), "{\"a\":[1,2.50,true,null],\"a\":\"x\\u003c\"}");
  EXPECT_EQ(structuredNodeText(node->Object[1].Value), "x<");
  EXPECT_EQ(parseStructuredNode("1e3")->Text, "1e3");
}

TEST(StructuredNode, ParseFailures) {
  auto multiple = parseStructuredNode("1 2");
  ASSERT_FALSE(multiple.has_value());
  // A second value after a complete one has its own message, which callers may see, so the wording
  // is checked as well as the failure.
  EXPECT_EQ(multiple.error().Message(), "multiple JSON values");
  // These stop at different points: no value at all, an unclosed container or string, a missing
  // colon, a mismatched bracket, a cut literal and a key that is not a string. Empty input is an
  // error here, whereas parseOrderedJSONObject accepts blank text as an object without members.
  for (const char* text : {"", "{", "[1,", "{\"a\" 1}", "]", "{\"a\":1]", "tru", "{1:2}", "\"open"}) {
    EXPECT_FALSE(parseStructuredNode(text).has_value()) << text;
  }
  // The fallback variant cannot fail: text that does not parse is kept unchanged in a raw node,
  // which rawNode's rendering below shows is written without quotes.
  EXPECT_EQ(parseStructuredNodeOrRaw("{broken").Kind, structuredNodeRaw);
  EXPECT_EQ(parseStructuredNodeOrRaw("{broken").Text, "{broken");
}

TEST(StructuredNode, TextFormsAndStringEncoding) {
  // Null has two forms: empty when asked for as text, but the literal null when rendered as JSON.
  EXPECT_EQ(structuredNodeText(structuredNode{structuredNodeNull, "", {}, {}}), "");
  EXPECT_EQ(renderStructuredNode(structuredNode{structuredNodeNull, "", {}, {}}), "null");
  EXPECT_EQ(renderStructuredNode(structuredNode{structuredNodeObject, "", {}, {}}), "{}");
  EXPECT_EQ(renderStructuredNode(structuredNode{structuredNodeArray, "", {}, {}}), "[]");
  EXPECT_EQ(renderStructuredNode(rawNode("not json")), "not json");
  EXPECT_EQ(encodeJSONString("a\"b\\c\b\f\n\r\t\x01<>&\u2028\u2029\xff\u00e9"),
            "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u003c\\u003e\\u0026\\u2028\\u2029\\ufffd\u00e9\"");
  // Both slash styles separate path parts whatever the platform, and a trailing slash is dropped
  // before the last part is taken, so "/data/x/" gives "x".
  EXPECT_EQ(mediaNameFromPath("C:\\media\\film.mkv"), "film.mkv");
  EXPECT_EQ(mediaNameFromPath("/data/x/"), "x");
  EXPECT_EQ(mediaNameFromPath(""), "");
  EXPECT_EQ(mediaNameFromPath("plain"), "plain");
}

// Fields go in as Format, Title, ID and so on, and must come out by the positions in the stream's
// own table. Title has no position there, so it follows the listed keys.
TEST(StructuredProjection, OwnOrderSequenceAndValues) {
  fieldStore store;
  store.ref = "C:\\media\\film.mkv";
  streamRef v = store.Prepare("Video");
  store.Fill(v, "Format", "AVC", fillOverwrite);
  store.Fill(v, "Title", "t", fillOverwrite);
  store.Fill(v, "ID", "1", fillOverwrite);
  store.Fill(v, "Duration", "5005", fillOverwrite);
  store.Fill(v, "FrameRate_Mode", "Variable", fillOverwrite);
  store.Fill(v, "CompleteName", "C:\\media\\film.mkv", fillOverwrite);
  fieldOrderTable own;
  own.Set("ID", 2);
  own.Set("Format", 5);
  own.Set("Duration", 6);
  own.Set("FrameRate_Mode", 7);
  own.Set("CompleteName", 8);
  store.At(v)->StructuredOrder = own;
  structuredProjection json = projectStructuredStore(store, structuredTargetJSON);
  ASSERT_EQ(json.Streams.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& f : json.Streams[0].Fields) keys.push_back(f.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ID", "Format", "Duration", "FrameRate_Mode", "CompleteName", "Title"}));
  // The indexes rely on the key order checked just above. Duration is stored in milliseconds and
  // written in seconds, so 5005 becomes 5.005, and the mode word is shortened to its code.
  EXPECT_EQ(json.Streams[0].Fields[2].Value.Text, "5.005");
  EXPECT_EQ(json.Streams[0].Fields[3].Value.Text, "VFR");
  EXPECT_EQ(json.Streams[0].Fields[4].Value.Text, "film.mkv");
  // The same store projected for XML keeps the full path, where JSON keeps only the file name.
  structuredProjection xml = projectStructuredStore(store, structuredTargetXML);
  EXPECT_EQ(xml.Streams[0].Fields[4].Value.Text, "C:\\media\\film.mkv");

  // The own order table is still set, with ID ahead of Format. Format coming first therefore shows
  // that this flag switches the sorting off and leaves the fields in the order they were filled.
  store.At(v)->StructuredAlreadyOrdered = true;
  keys.clear();
  structuredProjection ordered = projectStructuredStore(store, structuredTargetJSON);
  for (const auto& f : ordered.Streams[0].Fields) keys.push_back(f.Key);
  EXPECT_EQ(keys.front(), "Format");
}

TEST(StructuredProjection, OverridesAndUnlistedKnownKeys) {
  fieldStore store;
  streamRef g = store.Prepare("General");
  store.Fill(g, "CompleteName", "/a/b.mkv", fillOverwrite);
  // The override replaces the plain path with JSON text. It must end up as a real object in the
  // output, not as a quoted string, and the key still takes its sorted place: filled first, it
  // comes out last.
  store.OverrideStructured(g, "CompleteName", "{\"path\":\"/a/b.mkv\"}", true);
  // Schema rows the General order does not list keep their creation order.
  store.Fill(g, "Language", "en", fillOverwrite);
  store.Fill(g, "ChannelLayout", "L R", fillOverwrite);
  store.Fill(g, "Title", "t", fillOverwrite);
  structuredProjection p = projectStructuredStore(store, structuredTargetJSON);
  std::vector<std::string> keys;
  for (const auto& f : p.Streams[0].Fields) keys.push_back(f.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Language", "ChannelLayout", "Title", "CompleteName"}));
  EXPECT_EQ(renderStructuredNode(p.Streams[0].Fields[3].Value), "{\"path\":\"/a/b.mkv\"}");
}

TEST(StructuredProjection, CanonicalValues) {
  fieldEntry duration;
  duration.Name = "Duration";
  duration.Value.Text = "5005";
  EXPECT_EQ(projectCanonicalStructuredValue("Video", duration), "5.005");
  // Three decimals are the default for Duration; this setting widens the same value to 5.005000.
  // It stays set for the "n/a" check, where text that is not a number passes through untouched.
  duration.StructuredDecimals = 6;
  EXPECT_EQ(projectCanonicalStructuredValue("Video", duration), "5.005000");
  duration.Value.Text = "n/a";
  EXPECT_EQ(projectCanonicalStructuredValue("Video", duration), "n/a");
  fieldEntry mode;
  mode.Name = "BitRate_Mode";
  mode.Value.Text = "Constant";
  EXPECT_EQ(projectCanonicalStructuredValue("Audio", mode), "CBR");
  // A mode word without a short code is kept, so a value the mapping does not know is not lost.
  mode.Value.Text = "Mixed";
  EXPECT_EQ(projectCanonicalStructuredValue("Audio", mode), "Mixed");
  fieldEntry unknown;
  // Value mapping depends on the field name: under a name without a rule, "constant" is not turned
  // into CBR.
  unknown.Name = "Custom";
  unknown.Value.Text = "constant";
  EXPECT_EQ(projectCanonicalStructuredValue("Audio", unknown), "constant");
}

// The line break after StreamOrder is part of the expected bytes. Tracks that have @typeorder but
// no StreamOrder stay on one line. A member whose third value is true is written as JSON without
// quotes, so its text must already be valid JSON.
TEST(JSONWriter, TrackLayout) {
  EXPECT_EQ(renderJSONTrack({{"@type", "Video", false}, {"StreamOrder", "0", false}, {"ID", "1", false}}),
            "{\"@type\":\"Video\",\"StreamOrder\":\"0\",\n\"ID\":\"1\"}");
  EXPECT_EQ(renderJSONTrack({{"@type", "Audio", false}, {"@typeorder", "1", false}, {"ID", "2", false}}),
            "{\"@type\":\"Audio\",\"@typeorder\":\"1\",\"ID\":\"2\"}");
  EXPECT_EQ(renderJSONTrack({{"@type", "Menu", false}, {"@typeorder", "1", false}}),
            "{\"@type\":\"Menu\",\"@typeorder\":\"1\"}");
  EXPECT_EQ(renderJSONTrack({{"extra", "{\"a\":1}", true}}), "{\"extra\":{\"a\":1}}");
  EXPECT_EQ(renderJSONObject({}, false), "{}");
  EXPECT_EQ(renderJSONArray({}, true), "[]");
  // The flag puts a line break after the comma between elements; an empty array gets none.
  EXPECT_EQ(renderJSONArray({"1", "2"}, true), "[1,\n2]");
  EXPECT_EQ(renderJSONMediaObject("x", {}), "{\"@ref\":\"x\",\"track\":[]}");
  std::string buffer;
  // The function appends to the buffer it is given and adds no comma itself when the buffer starts
  // empty.
  writeJSONField(buffer, "Title", "a\"&", false);
  EXPECT_EQ(buffer, "\"Title\":\"a\\\"\\u0026\"");
}

// A numeric version gets a "v" in front, one that already has it is not given another, and an
// empty version reads as "dev".
TEST(JSONWriter, LibraryVersionText) {
  EXPECT_EQ(libraryVersionText("dev"), "dev");
  EXPECT_EQ(libraryVersionText(""), "dev");
  EXPECT_EQ(libraryVersionText("1.4.0"), "v1.4.0");
  EXPECT_EQ(libraryVersionText("v2.0"), "v2.0");
}

TEST(JSONWriter, StructuredFieldsToJSON) {
  std::vector<structuredField> fields = {{"Width", stringNode("1920")},
                                         {"Count", structuredNode{structuredNodeNumber, "3", {}, {}}},
                                         {"Nothing", structuredNode{structuredNodeNull, "", {}, {}}}};
  // String nodes become ordinary members that the writer quotes. Other kinds turn into raw members
  // carrying their rendered text, so the number 3 stays unquoted and null appears as the literal.
  EXPECT_EQ(structuredFieldsToJSON(fields),
            (std::vector<jsonKV>{{"Width", "1920", false}, {"Count", "3", true}, {"Nothing", "null", true}}));
}

// Chapters that start at one time share a key in a Menu's "extra" object: the JSON keeps every
// one of them under its own key, and a key that is not repeated stays as it is.
TEST(JSONWriter, MenuChapterKeysStayDistinct) {
  // Members are passed as a vector of pairs, since a map would merge the repeated keys this case
  // depends on.
  auto object = [](std::vector<std::pair<std::string, std::string>> members) {
    structuredNode n{structuredNodeObject, "", {}, {}};
    for (auto& [k, v] : members) n.Object.push_back({k, stringNode(v)});
    return n;
  };
  // The first use of a key keeps it, the second gets _2 and the third _3, so Chapter 2 and Chapter
  // 5 become _00_00_00_000_2 and _00_00_00_000_3. Chapter 4 is stored under a key already ending
  // in _1, which must stay as it is and not clash with the generated ones. Member order does not
  // change.
  const structuredNode repeated = object({{"_00_00_00_000", "Chapter 1"},
                                          {"_00_00_00_000", "Chapter 2"},
                                          {"_00_00_10_000", "Chapter 3"},
                                          {"_00_00_00_000_1", "Chapter 4"},
                                          {"_00_00_00_000", "Chapter 5"},
                                          {"List_Audio", "0"}});
  const std::vector<jsonKV> menu = structuredFieldsToJSON({{"@type", stringNode("Menu")}, {"extra", repeated}});
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[1].Val,
            "{\"_00_00_00_000\":\"Chapter 1\",\"_00_00_00_000_2\":\"Chapter 2\",\"_00_00_10_000\":\"Chapter 3\","
            "\"_00_00_00_000_1\":\"Chapter 4\",\"_00_00_00_000_3\":\"Chapter 5\",\"List_Audio\":\"0\"}");
  EXPECT_TRUE(menu[1].Raw);
  const structuredNode single = object({{"_00_00_00_000", "Chapter 1"}, {"_00_01_00_000", "Chapter 2"}});
  // Without repeats the result must equal the plain rendering, so the renaming step has no side
  // effect on ordinary menus.
  EXPECT_EQ(structuredFieldsToJSON({{"@type", stringNode("Menu")}, {"extra", single}})[1].Val,
            renderStructuredNode(single));
  // Other tracks are written as they are stored.
  EXPECT_EQ(structuredFieldsToJSON({{"@type", stringNode("Audio")}, {"extra", repeated}})[1].Val,
            renderStructuredNode(repeated));
}

TEST(JSONMapping, LabelsToMembers) {
  struct Case {
    const char* kind;
    const char* label;
    const char* value;
    // Expected members in output order; an empty list means the field yields no member at all.
    std::vector<jsonKV> members;
  };
  // Units are converted to base units: 1 h 23 min is 83 × 60 = 4980 seconds, 5 000 kb/s is 5000 ×
  // 1000 bits, and 1.50 GiB is 1.5 × 1073741824 = 1610612736 bytes. A bare Duration is read as
  // milliseconds, so 5120 gives 5.120. One label can split into several members, as the frame rate
  // fraction does. Unusable input differs by label: "500 b/s" produces nothing, while Width "wide"
  // produces a member with an empty value.
  const std::vector<Case> cases = {
      {"General", "Codec ID", "isom (isom/iso2/avc1/mp41)", {{"CodecID", "isom"}, {"CodecID_Compatible", "isom/iso2/avc1/mp41"}}},
      {"Video", "Codec ID", "isom (isom/iso2/avc1/mp41)", {{"CodecID", "isom"}}},
      {"Video", "Format settings", "CABAC", {}},
      {"General", "Format settings", "CABAC", {{"Format_Settings", "CABAC"}}},
      {"Video", "Frame rate", "23.976 (24000/1001) FPS", {{"FrameRate", "23.976"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"}}},
      {"Video", "Frame rate", "25.000 FPS", {{"FrameRate", "25.000"}}},
      {"Video", "Duration", "1 h 23 min", {{"Duration", "4980.000"}}},
      {"Video", "Duration", "5120", {{"Duration", "5.120"}}},
      {"Video", "Bit rate", "5 000 kb/s", {{"BitRate", "5000000"}}},
      {"Video", "Bit rate", "500 b/s", {}},
      {"Video", "Stream size", "1.50 GiB (45%)", {{"StreamSize", "1610612736"}}},
      {"Audio", "Bit rate mode", "Constant", {{"BitRate_Mode", "CBR"}}},
      {"Audio", "Bit rate mode", "Mixed", {{"BitRate_Mode", "Mixed"}}},
      {"Video", "Frame rate mode", "Variable", {{"FrameRate_Mode", "VFR"}}},
      {"Video", "Writing library", "x264 core 164 r3095",
       {{"Encoded_Library", "x264 - core 164 r3095"}, {"Encoded_Library_Name", "x264"}, {"Encoded_Library_Version", "core 164 r3095"}}},
      {"Video", "Writing library", "Lavf60.3.100", {{"Encoded_Library", "Lavf60.3.100"}}},
      {"Video", "Format profile", "High@L4.1", {{"Format_Profile", "High"}, {"Format_Level", "4.1"}}},
      {"Video", "Format profile", " Main / High ", {{"Format_Profile", "Main / High"}}},
      {"Video", "Format settings, GMC", "No warppoints", {{"Format_Settings_GMC", "0"}}},
      {"Video", "Format settings, GMC", "custom", {{"Format_Settings_GMC", "custom"}}},
      {"Video", "Unique ID", "12345 (0x3039)", {{"UniqueID", "12345"}}},
      {"Video", "Width", "wide", {{"Width", ""}}},
      {"Audio", "Format", "AAC LC", {{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC"}}},
      {"Audio", "Sampling rate", "44.1 kHz", {{"SamplingRate", "44100"}}},
      {"Video", "Display aspect ratio", "16:9", {{"DisplayAspectRatio", "1.778"}}},
      {"Video", "Format version", "Version 2", {{"Format_Version", "2"}}},
      {"General", "Complete name", "/x/y.mp4", {}},
  };
  for (const Case& c : cases) {
    // Each field is mapped alone, so a row cannot be affected by its neighbours. The kind matters
    // for Codec ID and Format settings, where General yields a member that Video does not.
    EXPECT_EQ(mapStreamFieldsToJSON(c.kind, {{c.label, c.value}}), c.members) << c.kind << " " << c.label;
  }
  // Fields meant for "extra" are collected into a single raw object placed after the ordinary
  // members, even though one of them came first. Spaces are removed and words capitalised to form
  // its keys. Both Title members survive, as duplicates are not merged at this stage.
  EXPECT_EQ(mapStreamFieldsToJSON("Audio", {{"ErrorDetectionType", "Per level 1"}, {"Title", "a"}, {"Codec configuration box", "esds"}, {"Title", "b"}}),
            (std::vector<jsonKV>{{"Title", "a"}, {"Title", "b"},
                                 {"extra", "{\"ErrorDetectionType\":\"Per level 1\",\"CodecConfigurationBox\":\"esds\"}", true}}));
}

// Track 0 is General. The lone Video, given between two Audio streams, comes out as track 1: it
// has no @typeorder, which appears only for a kind that occurs more than once. StreamOrder follows
// the resulting sequence, so Video gets 0 and the second Audio gets 2.
TEST(JSONAssembly, TracksStreamOrderAndTypeOrder) {
  Report report;
  report.General.Kind = "General";
  Stream audio;
  audio.Kind = "Audio";
  Stream video;
  video.Kind = "Video";
  report.Streams = {audio, video, audio};
  jsonMediaOut media = buildJSONMedia(report);
  ASSERT_EQ(media.Tracks.size(), 4u);
  EXPECT_EQ(ToMap(media.Tracks[1].Fields).at("StreamOrder"), "0");
  EXPECT_EQ(ToMap(media.Tracks[1].Fields).count("@typeorder"), 0u);
  EXPECT_EQ(ToMap(media.Tracks[2].Fields).at("@typeorder"), "1");
  EXPECT_EQ(ToMap(media.Tracks[3].Fields).at("StreamOrder"), "2");
  // The report has no Ref, so there is no name to take an extension from.
  EXPECT_EQ(ToMap(media.Tracks[0].Fields).count("FileExtension"), 0u);

  Stream skip = video;
  // With both flags set, neither StreamOrder nor members derived from Width and Height are added.
  // The type order argument of 0 likewise produces no @typeorder.
  skip.JSONSkipStreamOrder = true;
  skip.JSONSkipComputed = true;
  skip.Fields = {{"Width", "100"}, {"Height", "100"}};
  auto fields = buildJSONStreamFields(0, 0, "", skip);
  EXPECT_EQ(Keys(fields), (std::vector<std::string>{"@type", "Width", "Height"}));
}

TEST(JSONAssembly, ContainerFormatChoosesTheExtraOrder) {
  Report report;
  report.General.Kind = "General";
  report.General.Fields = {{"Format", "MPEG-4"}};
  Stream audio;
  audio.Kind = "Audio";
  audio.JSONRaw["extra"] = "{\"acmod\":\"7\",\"bsid\":\"8\"}";
  report.Streams = {audio};
  // Captures the report by reference and rebuilds the media on each call, so the change to General
  // below takes effect in the second check.
  auto extra = [&] { return ToMap(buildJSONMedia(report).Tracks[1].Fields).at("extra"); };
  EXPECT_EQ(extra(), "{\"acmod\":\"7\",\"bsid\":\"8\"}");
  // The JSON value wins over the "Format" text field, which still says MPEG-4. That switches the
  // stream's extra to the Matroska order, putting bsid ahead of acmod.
  report.General.JSON["Format"] = "Matroska";
  EXPECT_EQ(jsonContainerFormat(report.General), "Matroska");
  EXPECT_EQ(extra(), "{\"bsid\":\"8\",\"acmod\":\"7\"}");
}

TEST(JSONAssembly, FileExtensions) {
  struct Case {
    const char* ref;
    const char* ext;
  };
  // The extension keeps its case. A dot in a directory name does not count, and a name that ends
  // in a dot has no extension.
  for (const Case& c : {Case{"/x/movie.MKV", "MKV"}, Case{"/x.y/movie", ""}, Case{"/x/movie.", ""}}) {
    Report report;
    report.Ref = c.ref;
    auto general = ToMap(buildJSONGeneralFields(report));
    // A missing member is treated as empty text, so the table can use "" for no extension.
    EXPECT_EQ(general.count("FileExtension") ? general.at("FileExtension") : "", c.ext) << c.ref;
  }
}

// Listed keys come first by position, B then A. Unlisted keys are placed by where they last occur:
// y is at index 2 and x last at index 3, so y precedes both x members although x also opens the
// input.
TEST(JSONAssembly, SortByOrderThenLastOccurrence) {
  fieldOrderTable order;
  order.Set("B", 1);
  order.Set("A", 2);
  auto sorted = sortJSONFieldsWithOrder({{"x", "1"}, {"A", "a"}, {"y", "2"}, {"x", "3"}, {"B", "b"}}, order);
  EXPECT_EQ(Keys(sorted), (std::vector<std::string>{"B", "A", "y", "x", "x"}));
}

TEST(JSONExtras, OrderedObjects) {
  // Unlisted keys sit in the middle: the order tables can place some keys before them and others
  // after, as with ConformanceErrors here and dialnorm_Average below.
  EXPECT_EQ(orderJSONExtra("{\"ConformanceErrors\":1,\"Other\":2,\"IsTruncated\":\"Yes\"}", aviJSONExtraOrder()),
            "{\"IsTruncated\":\"Yes\",\"Other\":2,\"ConformanceErrors\":1}");
  EXPECT_EQ(orderJSONExtra("{\"dialnorm_Average\":\"-27\",\"bsid\":\"8\",\"zz\":1,\"acmod\":\"7\"}", matroskaJSONExtraOrder()),
            "{\"bsid\":\"8\",\"acmod\":\"7\",\"zz\":1,\"dialnorm_Average\":\"-27\"}");
  // A one-member object comes back with its original spacing, whereas the reordered one below
  // loses the outer spaces. Nested values are copied as raw text, so the inner object keeps its
  // spaces and its own key order, and text after the closing brace is dropped.
  EXPECT_EQ(orderJSONExtra("{ \"one\" : 1 }", matroskaJSONExtraOrder()), "{ \"one\" : 1 }");
  EXPECT_EQ(orderJSONExtra("{ \"bsid\" : 1 , \"acmod\" : { \"b\" : 1, \"a\": 2 } } tail", matroskaJSONExtraOrder()),
            "{\"bsid\":1,\"acmod\":{ \"b\" : 1, \"a\": 2 }}");
  // Ordering is best effort: text that is not an object, or is cut short, is returned unchanged
  // instead of raising an error.
  for (const char* text : {"[1,2]", "\"s\"", "{\"bsid\":1,\"acmod\":"}) {
    EXPECT_EQ(orderJSONExtra(text, matroskaJSONExtraOrder()), text);
  }
  // Repeated keys are both kept, in their original relative order.
  EXPECT_EQ(orderJSONExtra("{\"acmod\":1,\"bsid\":2,\"acmod\":3}", matroskaJSONExtraOrder()),
            "{\"bsid\":2,\"acmod\":1,\"acmod\":3}");
  auto parsed = parseOrderedJSONObject("[1]");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().Message(), "dynamic JSON extra is not an object");
  EXPECT_TRUE(parseOrderedJSONObject("  ")->empty());
  EXPECT_FALSE(parseOrderedJSONObject("{\"a\":1]").has_value());

  std::map<std::string, std::string> raw{{"extra", "{\"ConformanceErrors\":1,\"IsTruncated\":2}"}};
  EXPECT_EQ(withAVIJSONExtraOrder(raw).at("extra"), "{\"IsTruncated\":2,\"ConformanceErrors\":1}");
  // The wrapper returns a reordered copy, so the caller's map must still hold the old text. With
  // no "extra" entry, none is created.
  EXPECT_EQ(raw.at("extra"), "{\"ConformanceErrors\":1,\"IsTruncated\":2}");
  EXPECT_EQ(withMatroskaJSONExtraOrder({}).size(), 0u);
}

TEST(JSONComputed, ApplyExtras) {
  // Existing keys are replaced where they stand, A by raw JSON and B by text. New keys are
  // appended, text before raw, which is why D precedes C.
  auto out = applyJSONExtras({{"A", "1"}, {"B", "2"}}, {{"B", "text"}, {"D", "d"}}, {{"A", "{}"}, {"C", "[]"}});
  EXPECT_EQ(out, (std::vector<jsonKV>{{"A", "{}", true}, {"B", "text", false}, {"D", "d", false}, {"C", "[]", true}}));
}

TEST(JSONComputed, AspectRatioCorrections) {
  auto mkv = [](std::vector<jsonKV> in, bool preserve = false) {
    return ToMap(normalizeContainerComputedJSON("Video", std::move(in), "Matroska", preserve));
  };
  // Without a stored pixel ratio, square pixels are assumed: 1.000, and 1920 / 1080 = 1.778 for
  // display.
  auto avc = mkv({{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}});
  EXPECT_EQ(avc.at("PixelAspectRatio"), "1.000");
  EXPECT_EQ(avc.at("DisplayAspectRatio"), "1.778");
  // The preserve flag, an ActiveFormatDescription member or, for HEVC, an already stored display
  // ratio each hold back a correction in these three checks.
  EXPECT_EQ(mkv({{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}}, true).count("PixelAspectRatio"), 0u);
  EXPECT_EQ(mkv({{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"ActiveFormatDescription", "8"}}).count("DisplayAspectRatio"), 0u);
  EXPECT_EQ(mkv({{"Format", "HEVC"}, {"Width", "1920"}, {"Height", "1080"}, {"DisplayAspectRatio", "2.000"}, {"PixelAspectRatio", "1.000"}}).at("DisplayAspectRatio"), "2.000");
  // The plain product is 720 / 576 × 1.067 = 1.33375, which would print as 1.334; the expected
  // text is that of 4:3.
  EXPECT_EQ(mkv({{"Format", "MPEG Video"}, {"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.067"}}).at("DisplayAspectRatio"), "1.333");

  auto mp4 = ToMap(normalizeContainerComputedJSON("Video", {{"Width", "1440"}, {"Height", "1080"}, {"PixelAspectRatio", "1.3334"}}, "MPEG-4", false));
  // 1440 / 1080 × 1.3334 is about 1.7779, hence 1.778. The separate _Original member carries its
  // own value, 1.777. A pixel ratio as close to one as 1.0003 adds no display ratio.
  EXPECT_EQ(mp4.at("DisplayAspectRatio"), "1.778");
  EXPECT_EQ(mp4.at("DisplayAspectRatio_Original"), "1.777");
  EXPECT_EQ(ToMap(normalizeContainerComputedJSON("Video", {{"Width", "1440"}, {"Height", "1080"}, {"PixelAspectRatio", "1.0003"}}, "MPEG-4", false)).count("DisplayAspectRatio"), 0u);
  EXPECT_EQ(ToMap(normalizeContainerComputedJSON("Audio", {{"Width", "1"}}, "Matroska", false)).size(), 1u);
}

TEST(JSONComputed, ComputedMembers) {
  auto video = buildJSONComputedFields("Video", {{"Duration", "5.005"}, {"FrameRate", "23.976"}}, "MPEG-TS", false);
  // The frame count is rounded, not cut: 5.005 × 23.976 is just under 120. The ratio members
  // follow from recognising 23.976 as 24000/1001, and AVI leaves them out.
  EXPECT_EQ(video, (std::vector<jsonKV>{{"FrameCount", "120"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"}}));
  EXPECT_EQ(buildJSONComputedFields("Video", {{"Duration", "5.005"}, {"FrameRate", "23.976"}}, "AVI", false),
            (std::vector<jsonKV>{{"FrameCount", "120"}}));
  // Halves round up: 5 × 12.5 = 62.5 gives 63 frames, and the rate itself becomes 13 over 1.
  EXPECT_EQ(buildJSONComputedFields("Video", {{"Duration", "5"}, {"FrameRate", "12.5"}}, "Matroska", false),
            (std::vector<jsonKV>{{"FrameCount", "63"}, {"FrameRate_Num", "13"}, {"FrameRate_Den", "1"}}));
  EXPECT_EQ(buildJSONComputedFields("Video", {{"Duration", "5"}, {"FrameRate", "25"}}, "Matroska", true),
            (std::vector<jsonKV>{{"FrameCount", "125"}}));
  // The pixel ratio is the display ratio divided by the stored shape: 1.778 / (720 / 576) = 1.422.
  EXPECT_EQ(buildJSONComputedFields("Video", {{"Width", "720"}, {"Height", "576"}, {"DisplayAspectRatio", "1.778"}}, "", false),
            (std::vector<jsonKV>{{"Sampled_Width", "720"}, {"Sampled_Height", "576"}, {"PixelAspectRatio", "1.422"}}));

  struct Case {
    const char* container;
    std::vector<jsonKV> in;
    std::vector<jsonKV> out;
  };
  // Whether two channels yield ChannelPositions depends on the container: MPEG-4 needs only the
  // count, MPEG-TS also a ChannelLayout, and FLAC in Matroska an encoder string with the older
  // libFLAC version. In the last row 10 s × 48000 Hz gives 480000 samples, and 480000 / 1024 =
  // 468.75 rounds to 469 source frames.
  const std::vector<Case> audio = {
      {"MPEG-4", {{"Channels", "2"}}, {{"ChannelPositions", "Front: L R"}}},
      {"MPEG-4", {{"Channels", "4"}}, {}},
      {"MPEG-TS", {{"Channels", "2"}}, {}},
      {"MPEG-TS", {{"Channels", "2"}, {"ChannelLayout", "L R"}}, {{"ChannelPositions", "Front: L R"}}},
      {"Matroska", {{"Format", "FLAC"}, {"Channels", "2"}, {"Encoded_Library", "reference libFLAC 1.2.1 20070917"}}, {{"ChannelPositions", "Front: L R"}}},
      {"Matroska", {{"Format", "FLAC"}, {"Channels", "2"}, {"Encoded_Library", "reference libFLAC 1.3.2 20170101"}}, {}},
      {"Matroska", {{"Format", "FLAC"}, {"Channels", "2"}}, {}},
      {"Matroska", {{"Format", "Vorbis"}, {"Channels", "2"}}, {}},
      {"MPEG-PS", {{"Format", "MPEG Audio"}, {"Channels", "2"}, {"ChannelLayout", "L R"}}, {}},
      {"WAV", {{"Format", "AAC"}, {"Duration", "10"}, {"SamplingRate", "48000"}, {"Source_Duration", "10"}},
       {{"SamplesPerFrame", "1024"}, {"SamplingCount", "480000"}, {"Source_FrameCount", "469"}}},
  };
  for (const Case& c : audio) {
    EXPECT_EQ(buildJSONComputedFields("Audio", c.in, c.container, false), c.out) << c.container;
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
