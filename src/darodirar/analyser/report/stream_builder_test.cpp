/*
 * Checks the rows that builder calls leave in a store, the Stream a snapshot makes from them, and
 * the later edits to that Stream's seed. Many cases build on earlier steps of the same test, so
 * row counts and indexes depend on the order of calls. Row counts tell an edit in place from an
 * append, and Sequence values show whether a row kept or changed its place. The last tests cover
 * structured facts, first on their own and then applied to a builder and to a Stream.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {
namespace {

// This is the live vector, not a copy: a pointer taken from it may dangle after the next call that
// adds or removes a row, so the tests look rows up again.
const std::vector<fieldEntry>& Rows(const canonicalStreamBuilder& b) { return b.store->At(b.ref)->Fields; }

// Returns the first row of that name or null. Where a test dereferences the result at once, a
// missing row crashes the test instead of failing an expectation.
const fieldEntry* Named(const std::vector<fieldEntry>& rows, std::string_view name) {
  for (const auto& row : rows) {
    if (row.Name == name) return &row;
  }
  return nullptr;
}

TEST(StreamBuilder, FillWritesTheFieldAndItsDisplayTwin) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  b.Fill("CodecID", "A_AAC", "Codec ID", "A_AAC");
  ASSERT_EQ(Rows(b).size(), 2u);
  const fieldEntry* structured = Named(Rows(b), "CodecID");
  EXPECT_EQ(structured->Options, (fieldOptions{false, true, true, valueText}));
  EXPECT_EQ(structured->TextLabel, "Codec ID");
  const fieldEntry* twin = Named(Rows(b), "CodecID/String");
  EXPECT_EQ(twin->Options, (fieldOptions{true, false, false, valueText}));
  EXPECT_EQ(twin->TextLabel, "Codec ID");

  // The second Fill changes both rows in place, so the count stays at two.
  b.Fill("CodecID", "A_AC3", "Codec ID", "AC-3");
  ASSERT_EQ(Rows(b).size(), 2u);
  EXPECT_EQ(Named(Rows(b), "CodecID")->Value.Text, "A_AC3");
  EXPECT_EQ(Named(Rows(b), "CodecID/String")->Value.Text, "AC-3");

  // An empty value suppresses the display line as well, not just the field.
  b.Fill("Empty", "", "Empty", "shown?");
  EXPECT_EQ(Rows(b).size(), 2u);
  // Without a display only the structured row is added, taking the count from two to three.
  b.Fill("NoDisplay", "v", "No display", "");
  EXPECT_EQ(Rows(b).size(), 3u);
  EXPECT_FALSE(Named(Rows(b), "NoDisplay")->Options.ShowText);
}

TEST(StreamBuilder, FillOfUnknownKeysAndOfExistingText) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  b.Fill("HDR_Format", "Dolby Vision", "HDR format", "Dolby Vision");
  // The field row comes from the store, which marks an unlisted key as dynamic; the twin is built
  // by Fill itself and is not marked.
  EXPECT_TRUE(Named(Rows(b), "HDR_Format")->Dynamic);
  EXPECT_FALSE(Named(Rows(b), "HDR_Format/String")->Dynamic);

  b.Text("Scan type", "Interlaced");
  // Kept to show that Fill reuses this text row: a newly appended twin would have a different
  // Sequence.
  const uint32_t sequence = Rows(b).back().Sequence;
  b.Fill("ScanType", "MBAFF", "Scan type", "MBAFF");
  const fieldEntry* twin = Named(Rows(b), "ScanType/String");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->Value.Text, "MBAFF");
  EXPECT_EQ(twin->Sequence, sequence);
  EXPECT_EQ(Named(Rows(b), "Text/Scan type"), nullptr);
}

TEST(StreamBuilder, TextAndReplaceText) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  b.Text("Note", "one");
  b.Text("Note", "two");
  EXPECT_EQ(Rows(b).size(), 2u);
  // Only the first of the two "Note" rows changes; "two" stays at index 1.
  b.ReplaceText("Note", "three");
  EXPECT_EQ(Rows(b)[0].Value.Text, "three");
  // With no such label ReplaceText acts like Text and appends, which gives the third row.
  b.ReplaceText("Other", "x");
  EXPECT_EQ(Rows(b).size(), 3u);
  EXPECT_EQ(Rows(b)[2].Name, "Text/Other");
  EXPECT_TRUE(Rows(b)[2].Dynamic);
  b.Text("Ignored", "");
  EXPECT_EQ(Rows(b).size(), 3u);
}

TEST(StreamBuilder, StructuredWriters) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  b.Fill("Duration", "5005", "Duration", "5 s 5 ms");
  // A stored 5005 already prints as 5.005, so this creates no override; "5.0" below differs and
  // does.
  b.OverrideStructured("Duration", "5.005");
  EXPECT_FALSE(Named(Rows(b), "Duration")->StructuredOverride);
  b.OverrideStructured("Duration", "5.0");
  ASSERT_TRUE(Named(Rows(b), "Duration")->StructuredOverride);
  EXPECT_EQ(Named(Rows(b), "Duration")->StructuredOverride->Text, "5.0");

  // Zero is ignored, and the call for a missing key must neither fail nor add a row.
  b.SetStructuredDecimals("Duration", 0);
  EXPECT_EQ(Named(Rows(b), "Duration")->StructuredDecimals, 0);
  b.SetStructuredDecimals("Missing", 6);
  b.SetStructuredDecimals("Duration", 6);
  EXPECT_EQ(Named(Rows(b), "Duration")->StructuredDecimals, 6);

  b.DirectStructured("Delay", "0");
  const fieldEntry* delay = Named(Rows(b), "Delay");
  EXPECT_FALSE(delay->Dynamic);  // the Video order lists it
  EXPECT_EQ(delay->Options, (fieldOptions{false, true, true, valueText}));
  // A key outside the Video order still gets written, but as a dynamic row.
  b.DirectStructured("Odd_Key", "1");
  EXPECT_TRUE(Named(Rows(b), "Odd_Key")->Dynamic);

  b.StructuredJSONOnly("Hidden", "1");
  EXPECT_FALSE(Named(Rows(b), "Hidden")->Options.ShowXML);
  EXPECT_TRUE(Named(Rows(b), "Hidden")->Generated);
  b.Text("Taken", "x");
  const size_t before = Rows(b).size();
  // The name belongs to a text-only row, so no structured match is found and the generated fill
  // declines to add a second row. The null test after that fill is what this covers.
  b.StructuredJSONOnly("Text/Taken", "y");
  EXPECT_EQ(Rows(b).size(), before);

  // Structured yields to the existing row, so the "0" written by DirectStructured survives.
  b.Structured("Delay", "5");
  EXPECT_EQ(Named(Rows(b), "Delay")->Value.Text, "0");
  EXPECT_TRUE(b.HasStructured("Delay"));
  EXPECT_FALSE(b.HasStructured("Text/Taken"));
}

TEST(StreamBuilder, NodeWriters) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  structuredNode one;
  one.Kind = structuredNodeObject;
  one.Object.push_back({"a", stringNode("1")});
  b.StructuredNode("extra", one);
  b.StructuredNode("extra", one);
  b.Text("Between", "x");
  // Equal keys are not merged: two "extra" rows and the text line make three.
  EXPECT_EQ(Rows(b).size(), 3u);
  EXPECT_EQ(Rows(b)[0].Value.Text, "{\"a\":\"1\"}");
  EXPECT_EQ(Rows(b)[0].Options.ValueType, valueNode);

  // An array with no elements, which must come out as [] and not as empty text.
  structuredNode two;
  two.Kind = structuredNodeArray;
  b.OverrideStructuredNode("extra", two);
  // Of three rows, the first "extra" is rewritten, the second erased, and "Between" moves up to
  // index 1.
  ASSERT_EQ(Rows(b).size(), 2u);
  EXPECT_EQ(Rows(b)[0].Node->Kind, structuredNodeArray);
  EXPECT_EQ(Rows(b)[0].Value.Text, "[]");
  EXPECT_EQ(Rows(b)[1].Name, "Text/Between");
}

TEST(StreamBuilder, ImportCanonicalSeedDropsTypeRows) {
  canonicalStreamBuilder first = newCanonicalStreamBuilder("Audio");
  first.Fill("Format", "AAC", "Format", "AAC");
  std::vector<fieldEntry> seed = first.Snapshot(false, false, false, false).canonicalSeed;
  // Added by hand because a snapshot's seed no longer holds type rows; here the import itself has
  // to drop it.
  fieldEntry type;
  type.Name = "@type";
  type.Options.ShowStructured = true;
  seed.push_back(type);
  canonicalStreamBuilder second = newCanonicalStreamBuilder("Audio");
  second.Text("Note", "x");
  second.ImportCanonicalSeed(seed);
  // "Note" has Sequence 0, and the imported Format row and its twin are renumbered to 1 and 2. The
  // type row would have made it four.
  ASSERT_EQ(Rows(second).size(), 3u);
  EXPECT_EQ(Rows(second)[1].Name, "Format");
  EXPECT_EQ(Rows(second)[1].Sequence, 1u);
  EXPECT_EQ(Rows(second)[2].Sequence, 2u);
  second.ImportCanonicalSeed({});
  EXPECT_EQ(Rows(second).size(), 3u);
}

// A default-constructed builder has no store, so writers do nothing and a snapshot is an empty
// Stream.
TEST(StreamBuilder, NoStoreDoesNothing) {
  canonicalStreamBuilder b;
  b.Fill("Format", "AAC", "Format", "AAC");
  b.Text("X", "y");
  EXPECT_FALSE(b.HasStructured("Format"));
  Stream s = b.Snapshot(false, false, false, false);
  EXPECT_TRUE(s.Kind.empty());
  EXPECT_TRUE(s.canonicalSeed.empty());
}

TEST(StreamSnapshot, SeedAndPublicView) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  b.Fill("Format", "AVC", "Format", "AVC");
  b.Fill("Width", "1920", "Width", "1 920 pixels");
  b.Fill("Height", "1080", "Height", "1 080 pixels");
  Stream s = b.Snapshot(false, false, true, false);
  EXPECT_EQ(s.Kind, "Video");
  EXPECT_TRUE(s.canonicalPolicy.DVDOrder);
  // The public fields carry the display forms, while the JSON further down has the raw "1920".
  EXPECT_EQ(s.Fields, (std::vector<Field>{{"Format", "AVC"}, {"Width", "1 920 pixels"}, {"Height", "1 080 pixels"}}));
  EXPECT_EQ(Named(s.canonicalSeed, "@type"), nullptr);
  EXPECT_EQ(Named(s.canonicalSeed, "StreamOrder"), nullptr);
  // Nobody filled this key; it is computed during the snapshot because skip_computed is false.
  EXPECT_NE(Named(s.canonicalSeed, "Sampled_Width"), nullptr);
  // Type rows are left out of the seed copy only; the builder's store still has them.
  EXPECT_NE(Named(Rows(b), "@type"), nullptr);
  EXPECT_EQ(s.JSON.at("@type"), "Video");
  EXPECT_EQ(s.JSON.at("Width"), "1920");
  EXPECT_EQ(s.JSON.at("StreamOrder"), "0");
  EXPECT_TRUE(s.JSONRaw.empty());

  fieldStore store;
  store.Prepare("Audio");
  // A bad reference must return before the store is finalised, which the next line checks.
  EXPECT_TRUE(canonicalStreamSnapshot(&store, -1, false, false, false, false).Kind.empty());
  EXPECT_FALSE(store.finalized);
}

TEST(SeedEditing, ReadersAndFill) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  structuredNode tree;
  tree.Kind = structuredNodeObject;
  b.StructuredNode("BitRate", tree);
  b.Fill("Duration", "5005", "Duration", "5 s 5 ms");
  b.StructuredJSONOnly("Hidden", "7");
  b.Text("Bit rate", "128 kb/s");
  Stream s = b.Snapshot(false, false, false, false);
  // A plain row after the tree row of the same key.
  fieldEntry plain = s.canonicalSeed[0];
  // Copying the tree row keeps its key, so after dropping the tree two rows compete for BitRate
  // and the reader must return the plain one.
  plain.Node.reset();
  plain.Value.Text = "128000";
  s.canonicalSeed.push_back(plain);
  EXPECT_EQ(canonicalSeedValue(s, "BitRate"), std::optional<std::string>("128000"));
  EXPECT_EQ(projectedCanonicalSeedValue(s, "Duration"), std::optional<std::string>("5.005"));
  EXPECT_EQ(canonicalSeedTextValue(s, "Bit rate"), std::optional<std::string>("128 kb/s"));
  EXPECT_EQ(canonicalSeedJSONOnlyValue(s, "Hidden"), std::optional<std::string>("7"));
  EXPECT_FALSE(canonicalSeedValue(s, "Missing").has_value());

  // With neither label nor display, the row stays hidden from XML.
  replaceCanonicalSeedFill(&s, "Hidden", "8", "", "");
  EXPECT_FALSE(Named(s.canonicalSeed, "Hidden")->Options.ShowXML);
  replaceCanonicalSeedFill(&s, "Hidden", "9", "Hidden label", "nine");
  EXPECT_TRUE(Named(s.canonicalSeed, "Hidden")->Options.ShowXML);
  // Taken after the label has added its text row, so n - 1 is that row and n is where the next
  // append lands.
  const size_t n = s.canonicalSeed.size();
  EXPECT_EQ(s.canonicalSeed[n - 1].Name, "Text/Hidden label");
  EXPECT_EQ(s.canonicalSeed[n - 1].Sequence, n - 1);

  // Neither key nor label exists, so the field goes to index n and its text line to n + 1.
  replaceCanonicalSeedFill(&s, "NewKey", "1", "Unknown label", "one");
  EXPECT_EQ(s.canonicalSeed[n].Name, "NewKey");
  EXPECT_EQ(s.canonicalSeed[n + 1].Name, "Text/Unknown label");
}

TEST(SeedEditing, FillChangesEveryMatch) {
  Stream s;
  s.Kind = "Video";
  replaceCanonicalSeedFill(&s, "Title", "a", "Title", "a");
  // A second copy of the structured row; stopping at the first match would leave its value at "a"
  // and the count below at one.
  s.canonicalSeed.push_back(s.canonicalSeed[0]);
  replaceCanonicalSeedFill(&s, "Title", "b", "Title", "B");
  int structured = 0;
  for (const auto& row : s.canonicalSeed) {
    if (row.Options.ShowStructured && row.Value.Text == "b") ++structured;
  }
  EXPECT_EQ(structured, 2);
  EXPECT_EQ(canonicalSeedTextValue(s, "Title"), std::optional<std::string>("B"));
}

TEST(SeedEditing, ProjectionDecimalsAndOverrides) {
  Stream s;
  s.Kind = "Audio";
  // "5.0" has one digit after the point, hence one decimal; "5" below has none, hence zero. In
  // both cases the stored value stays 5005.
  replaceCanonicalSeedProjection(&s, "Duration", "5005", "5.0", "", "");
  EXPECT_EQ(s.canonicalSeed[0].StructuredDecimals, 1);
  replaceCanonicalSeedProjection(&s, "Source_Duration", "5005", "5", "", "");
  EXPECT_EQ(s.canonicalSeed[1].StructuredDecimals, 0);
  EXPECT_EQ(s.canonicalSeed[1].Value.Text, "5005");

  Stream empty;
  empty.Kind = "Audio";
  // On an empty seed these two edits add nothing, whereas the JSON-only one below creates its row.
  replaceCanonicalSeedText(&empty, "Title", "x");
  overrideCanonicalSeedStructured(&empty, "Duration", "x");
  EXPECT_TRUE(empty.canonicalSeed.empty());
  replaceCanonicalSeedJSONOnly(&empty, "Hidden", "1");
  EXPECT_EQ(empty.canonicalSeed.size(), 1u);
  EXPECT_FALSE(empty.canonicalSeed[0].Options.ShowXML);

  // The override replaces the row's text and sets Projected, which marks it as already in printed
  // form.
  overrideCanonicalSeedStructured(&s, "Duration", "5.005000");
  EXPECT_TRUE(s.canonicalSeed[0].Projected);
  EXPECT_EQ(s.canonicalSeed[0].Value.Text, "5.005000");
}

TEST(SeedEditing, InsertTextBeforeAndClear) {
  Stream s;
  s.Kind = "Video";
  replaceCanonicalSeedFill(&s, "Format", "AVC", "Format", "AVC");
  replaceCanonicalSeedFill(&s, "Width", "1920", "Width", "1 920 pixels");
  // Two fills give four rows, with the Width text line at index 3. The new line takes that index
  // and pushes Width to 4, Sequence included.
  insertCanonicalSeedTextBefore(&s, "Scan type", "Progressive", {"Width", "Height"});
  ASSERT_EQ(s.canonicalSeed.size(), 5u);
  EXPECT_EQ(s.canonicalSeed[3].TextLabel, "Scan type");
  EXPECT_EQ(s.canonicalSeed[3].Sequence, 3u);
  EXPECT_EQ(s.canonicalSeed[4].TextLabel, "Width");
  EXPECT_EQ(s.canonicalSeed[4].Sequence, 4u);
  // No row has the label "Nothing", so the line goes to the end. The earlier "Scan type" line
  // disappears, which keeps the count at five.
  insertCanonicalSeedTextBefore(&s, "Scan type", "Interlaced", {"Nothing"});
  EXPECT_EQ(s.canonicalSeed.size(), 5u);
  EXPECT_EQ(s.canonicalSeed.back().TextLabel, "Scan type");
  EXPECT_EQ(s.canonicalSeed.back().Value.Text, "Interlaced");

  // An empty label clears the structured value alone; the text line remains until a label is
  // given.
  clearCanonicalSeedField(&s, "Width", "");
  EXPECT_TRUE(canonicalSeedTextValue(s, "Width").has_value());
  EXPECT_FALSE(canonicalSeedValue(s, "Width").has_value());
  clearCanonicalSeedField(&s, "Format", "Format");
  EXPECT_FALSE(canonicalSeedTextValue(s, "Format").has_value());
}

TEST(SeedEditing, ObjectMembers) {
  Stream s;
  s.Kind = "Audio";
  appendCanonicalSeedObjectMembers(&s, "extra", {{"a", stringNode("1")}});
  // Appending does not merge names: the object now has "a" twice, with "1" and "2".
  appendCanonicalSeedObjectMembers(&s, "extra", {{"a", stringNode("2")}, {"c", stringNode("3")}});
  EXPECT_EQ(s.canonicalSeed.size(), 1u);
  EXPECT_EQ(s.canonicalSeed[0].Value.Text, "{\"a\":\"1\",\"a\":\"2\",\"c\":\"3\"}");
  prependCanonicalSeedObjectMembers(&s, "extra", {{"z", stringNode("0")}});
  insertCanonicalSeedObjectMembersBefore(&s, "extra", "c", {{"b", stringNode("x")}});
  // "b" exists and turns from "x" into "y"; "q" does not exist and is not added.
  replaceCanonicalSeedObjectValues(&s, "extra", {{"b", "y"}, {"q", "none"}});
  EXPECT_EQ(s.canonicalSeed[0].Value.Text, "{\"z\":\"0\",\"a\":\"1\",\"a\":\"2\",\"b\":\"y\",\"c\":\"3\"}");
  // Removing "a" takes out both members of that name, leaving only "c".
  for (const char* key : {"z", "a", "b"}) removeCanonicalSeedObjectMember(&s, "extra", key);
  EXPECT_EQ(s.canonicalSeed[0].Value.Text, "{\"c\":\"3\"}");
  // An object without members is not kept, so the row itself goes.
  removeCanonicalSeedObjectMember(&s, "extra", "c");
  EXPECT_TRUE(s.canonicalSeed.empty());
}

TEST(StructuredFacts, SetAndOrder) {
  canonicalStructuredFacts facts;
  facts.Set("Duration", "5005", "5.005");
  facts.Set("Format", "AVC", "AVC");
  // Setting a name again replaces its values but keeps its first position.
  facts.Set("Duration", "6006", "6.006");
  // An empty projection makes Set ignore the fact, so two values remain and "Title" reads back as
  // empty.
  facts.Set("Title", "x", "");
  EXPECT_EQ(facts.values.size(), 2u);
  EXPECT_EQ(facts.values[0].name, "Duration");
  EXPECT_EQ(facts.Canonical("Duration"), "6006");
  EXPECT_EQ(facts.Projection("Duration"), "6.006");
  EXPECT_EQ(facts.Canonical("Title"), "");

  canonicalStructuredFacts menu;
  // Duration has a place in the Menu order and comes first; the other two follow by name.
  for (const char* name : {"Zeta", "Alpha", "Duration"}) menu.SetSame(name, "1");
  std::vector<std::string> names;
  for (const auto& f : menu.ordered("Menu")) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Duration", "Alpha", "Zeta"}));
  names.clear();
  canonicalStructuredFacts image;
  // Set in the reverse of the Image order, so the result cannot come from insertion order.
  for (const char* name : {"Height", "Width"}) image.SetSame(name, "1");
  for (const auto& f : image.ordered("Image")) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Width", "Height"}));
}

TEST(StructuredFacts, ApplyKeepsExistingValuesAndSetsLongDecimals) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  b.Fill("Duration", "5005", "Duration", "5 s 5 ms");
  canonicalStructuredFacts facts;
  // The builder keeps its own 5005 and takes only the precision: "9.999000" has six decimals. The
  // three of "5.005" leave StructuredDecimals at zero.
  facts.Set("Duration", "9999", "9.999000");
  facts.Set("Source_Duration", "5005", "5.005");
  facts.Apply(&b);
  EXPECT_EQ(Named(Rows(b), "Duration")->Value.Text, "5005");
  EXPECT_EQ(Named(Rows(b), "Duration")->StructuredDecimals, 6);
  EXPECT_EQ(Named(Rows(b), "Source_Duration")->Value.Text, "5005");
  EXPECT_EQ(Named(Rows(b), "Source_Duration")->StructuredDecimals, 0);

  Stream s;
  s.Kind = "Audio";
  replaceCanonicalSeedFill(&s, "Duration", "1", "", "");
  // Unlike Apply, ApplyToStream overwrites existing values, and it must reach both copies of the
  // row.
  s.canonicalSeed.push_back(s.canonicalSeed[0]);
  facts.ApplyToStream(&s);
  EXPECT_EQ(s.canonicalSeed[0].Value.Text, "9999");
  EXPECT_EQ(s.canonicalSeed[1].Value.Text, "9999");
  EXPECT_EQ(s.canonicalSeed[0].StructuredDecimals, 6);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
