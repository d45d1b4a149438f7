/*
 * Pins the contents of the field schema and the order tables through their public lookups, with
 * the expected numbers written out as literals. The schema tests go from a name, a text label or a
 * structured key to a spec, and the order tests check table sizes, single positions and which
 * table a kind and container select. No test shares state with another, so they can run in any
 * order. Adding, removing or moving a row in a table shifts these literals, and they have to be
 * changed together with it.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/report/field_order.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {
namespace {

// One schema row serves every kind, and only Order depends on the kind asked for: 16 for Audio but
// 9 for Text. Image and the unlisted kind "Chapters" are expected to get Video's 19.
TEST(FieldSchema, DurationRowAndItsOrderPerKind) {
  struct Case {
    const char* kind;
    int64_t order;
  };
  for (const Case& c : {Case{"General", 16}, Case{"Audio", 16}, Case{"Video", 19}, Case{"Text", 9}, Case{"Menu", 7},
                        Case{"Image", 19}, Case{"Chapters", 19}}) {
    fieldSpecLookup spec = lookupFieldSpec(c.kind, "Duration");
    // ASSERT rather than EXPECT: without a found spec the comparisons below mean nothing, so the
    // test ends at the first kind that fails.
    ASSERT_TRUE(spec.Found) << c.kind;
    EXPECT_EQ(spec.Spec.Measure, measureDuration);
    // The braces follow the member order ShowText, ShowStructured, ShowXML, ValueType. The plain
    // key is hidden from the text view because its "/String" twin is what appears there.
    EXPECT_EQ(spec.Spec.Options, (fieldOptions{false, true, true, valueDecimal}));
    EXPECT_EQ(spec.Spec.TextLabel, "Duration");
    EXPECT_EQ(spec.Spec.StringSibling, "Duration/String");
    EXPECT_EQ(spec.Spec.StructuredKey, "Duration");
    EXPECT_EQ(spec.Spec.Order, c.order) << c.kind;
  }
}

// A "<key>/String" name resolves to a text-only spec that takes its label from the base row and
// has no structured key.
TEST(FieldSchema, DisplayTwins) {
  fieldSpecLookup size = lookupFieldSpec("General", "FileSize/String");
  ASSERT_TRUE(size.Found);
  EXPECT_EQ(size.Spec.Options, (fieldOptions{true, false, false, valueText}));
  EXPECT_EQ(size.Spec.TextLabel, "File size");
  EXPECT_EQ(size.Spec.Order, 7);
  EXPECT_TRUE(size.Spec.StructuredKey.empty());

  fieldSpecLookup format = lookupFieldSpec("Video", "Format/String");
  ASSERT_TRUE(format.Found);
  EXPECT_EQ(format.Spec.TextLabel, "Format");

  // A twin needs a base row in the schema. "Delay" has none, so neither it nor "Delay/String" is
  // found, and a bare "/String" has no base name at all.
  EXPECT_FALSE(lookupFieldSpec("Audio", "Delay/String").Found);
  EXPECT_FALSE(lookupFieldSpec("Audio", "/String").Found);
  EXPECT_FALSE(lookupFieldSpec("Audio", "Delay").Found);
  EXPECT_FALSE(lookupFieldSpec("Video", "Duration_Start_Command").Spec.Name.empty());
  EXPECT_TRUE(lookupFieldSpec("Video", "Duration_Start_Command").Spec.StringSibling.empty());
}

// A label the schema knows gives its row or display twin; any other label becomes "Text/" plus the
// label with Known false. Order is independent of Known: "Scan type" is unknown for Video yet has
// position 35, while for General it gets unlistedFieldOrder.
TEST(FieldSchema, TextFieldNames) {
  struct Case {
    const char* kind;
    const char* label;
    const char* name;
    bool known;
    int64_t order;
  };
  for (const Case& c : {
           Case{"Video", "Bit rate", "BitRate/String", true, 21},
           Case{"Video", "Writing library", "Encoded_Library", true, 58},
           Case{"Video", "Scan type", "Text/Scan type", false, 35},
           Case{"General", "Scan type", "Text/Scan type", false, unlistedFieldOrder},
           Case{"Video", "", "Text/", false, unlistedFieldOrder},
           Case{"General", "Duration", "Duration/String", true, 8},
       }) {
    textFieldNameResult r = textFieldName(c.kind, c.label);
    EXPECT_EQ(r.Name, c.name) << c.label;
    EXPECT_EQ(r.Known, c.known) << c.label;
    EXPECT_EQ(r.Spec.Order, c.order) << c.kind << " " << c.label;
  }
  // A measured field's text name is its text-only twin; an unmeasured one is the row itself.
  EXPECT_EQ(textFieldName("Video", "Duration").Spec.Options, (fieldOptions{true, false, false, valueText}));
  EXPECT_EQ(textFieldName("Video", "Format").Spec.Options, (fieldOptions{true, true, true, valueText}));
}

// A key without a schema row can still be found through the order table of its kind. "Delay",
// which lookupFieldSpec rejects for Audio, comes back here with position 32 and plain structured
// text options.
TEST(FieldSchema, StructuredSpecsOfKeysOutsideTheSchema) {
  fieldSpecLookup delay = structuredFieldSpec("Audio", "Delay");
  EXPECT_TRUE(delay.Found);
  EXPECT_EQ(delay.Spec.Order, 32);
  EXPECT_EQ(delay.Spec.Options, (fieldOptions{false, true, true, valueText}));
  EXPECT_EQ(delay.Spec.StructuredKey, "Delay");
  EXPECT_TRUE(delay.Spec.TextLabel.empty());

  fieldSpecLookup service = structuredFieldSpec("Menu", "ServiceName");
  EXPECT_TRUE(service.Found);
  EXPECT_EQ(service.Spec.Order, 15);
  // A miss still fills the spec with the key as Name and the unlisted position, so Found is the
  // only sign that the key is unknown.
  fieldSpecLookup unknown = structuredFieldSpec("Menu", "Whatever");
  EXPECT_FALSE(unknown.Found);
  EXPECT_EQ(unknown.Spec.Order, unlistedFieldOrder);
  EXPECT_EQ(unknown.Spec.Name, "Whatever");
}

// The 39 rows give only 37 labels, so the label map does not lead back to every row.
TEST(FieldSchema, TablesBuiltFromTheRows) {
  EXPECT_EQ(fieldSpecTable().size(), 39u);
  EXPECT_EQ(fieldNameByTextLabel().size(), 37u);
  EXPECT_EQ(fieldNameByTextLabel().at("Source_Duration_LastFrame"), "Source_Duration_LastFrame");
  EXPECT_EQ(streamKindRank("General"), 0);
  EXPECT_EQ(streamKindRank("Menu"), 5);
  EXPECT_EQ(streamKindRank("Other"), 0);
}

// The sizes catch an entry lost or added by accident, and the single positions catch a shift.
TEST(FieldOrders, TableSizes) {
  EXPECT_EQ(generalTextOrder().size(), 23u);
  EXPECT_EQ(streamTextOrder().size(), 108u);
  EXPECT_EQ(generalStructuredOrder().size(), 39u);
  EXPECT_EQ(videoStructuredOrder().size(), 85u);
  EXPECT_EQ(audioStructuredOrder().size(), 46u);
  EXPECT_EQ(textStructuredOrder().size(), 31u);
  EXPECT_EQ(menuStructuredOrder().size(), 19u);
  EXPECT_EQ(dvdAudioStructuredOrder().size(), 49u);
  EXPECT_EQ(dvdTextStructuredOrder().size(), 33u);
  EXPECT_EQ(structuredFieldOrderForContainer("Video", "Matroska").size(), 119u);
  EXPECT_EQ(structuredFieldOrderForContainer("Video", "BDAV").size(), 99u);
  // Negative positions put these two labels ahead of everything counted from zero.
  EXPECT_EQ(*generalTextOrder().Find("ID"), -2);
  EXPECT_EQ(*generalTextOrder().Find("Unique ID"), -1);
  // The leading space is part of the label; the lookup is by exact text.
  EXPECT_EQ(*generalTextOrder().Find(" General compliance"), 18);
  // Two labels may share one position, so a position does not identify a label.
  EXPECT_EQ(*generalTextOrder().Find("Conformance errors"), *generalTextOrder().Find("Conformance warnings"));
  EXPECT_EQ(*streamTextOrder().Find("Standard"), *streamTextOrder().Find("Color space"));
}

// Addresses are compared, not contents: the lookup has to return a reference to the one shared
// table, and an equal copy would fail. Container names match exactly, so "matroska" and "WebM" get
// the ordinary Video table.
TEST(FieldOrders, ContainerChoice) {
  EXPECT_EQ(&structuredFieldOrderForContainer("Audio", "MPEG-TS"), &audioStructuredOrder());
  EXPECT_EQ(&structuredFieldOrderForContainer("Image", "AVI"), &videoStructuredOrder());
  EXPECT_EQ(&structuredFieldOrderForContainer("Menu", "Matroska"), &menuStructuredOrder());
  EXPECT_EQ(&structuredFieldOrderForContainer("Video", "WebM"), &videoStructuredOrder());
  EXPECT_EQ(&structuredFieldOrderForContainer("Video", "matroska"), &videoStructuredOrder());
  EXPECT_EQ(&structuredFieldOrderForContainer("General", ""), &generalStructuredOrder());
  for (const char* kind : {"General", "Video", "Image", "Audio", "Text", "Menu"}) {
    EXPECT_EQ(&structuredFieldOrderForContainer(kind, "MPEG-4"), &structuredFieldOrderForContainer(kind, "QuickTime"));
  }
  EXPECT_EQ(&structuredFieldOrderForContainer("Chapters", "Matroska"), &structuredFieldOrderForContainer("Video", "Matroska"));
  // A kind outside the six falls back to its default order in every other container.
  EXPECT_EQ(&structuredFieldOrderForContainer("Chapters", "MPEG-4"), &videoStructuredOrder());
  EXPECT_EQ(&structuredFieldOrderForContainer("Chapters", "AVI"), &videoStructuredOrder());
  const fieldOrderTable& mkv = structuredFieldOrderForContainer("Video", "Matroska");
  // Relative positions show where the Matroska order places its keys: the two source keys directly
  // follow MaxFALL, at +1 and +2, whatever number MaxFALL itself has.
  EXPECT_EQ(*mkv.Find("matrix_coefficients_Original_Source"), *mkv.Find("MaxFALL") + 1);
  EXPECT_EQ(*mkv.Find("MaxFALL_Source"), *mkv.Find("MaxFALL") + 2);
  EXPECT_EQ(*mkv.Find("Encoded_Library_Date"), *mkv.Find("ServiceKind") + 1);
}

// Membership is asked per kind, and the writer's own keys "@type", "@typeorder" and "extra" do not
// count as fields.
TEST(FieldOrders, KnownStructuredFields) {
  EXPECT_TRUE(isKnownStructuredField("General", "Genre"));
  EXPECT_TRUE(isKnownStructuredField("Video", "Duration"));
  EXPECT_FALSE(isKnownStructuredField("Audio", "@typeorder"));
  EXPECT_FALSE(isKnownStructuredField("Text", "extra"));
  EXPECT_FALSE(isKnownStructuredField("Menu", "Title"));
  EXPECT_FALSE(isKnownStructuredField("General", "@type"));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
