/*
 * Tests the store's row operations and then the finalizing pass over small stores built by hand.
 * The FieldStore cases check how rows are created, filled, cleared and overridden. The Finalize
 * cases prepare streams, fill a few source rows, run finalizeFieldStore once and read back the
 * counts, order numbers, computed video facts and display texts it added. A stream's position from
 * Prepare stays valid throughout, since finalizing changes sequence numbers and rows but does not
 * move streams.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/finalize.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

// The result points into the stream's Fields, so fetch it again after any call that may append a
// row. The ref must name an existing stream.
const fieldEntry* storeRow(const fieldStore& store, streamRef ref, std::string_view name) {
  for (const auto& row : store.At(ref)->Fields) {
    if (row.Name == name) return &row;
  }
  return nullptr;
}

std::vector<std::string> storeNames(const fieldStore& store, streamRef ref) {
  std::vector<std::string> out;
  for (const auto& row : store.At(ref)->Fields) out.push_back(row.Name);
  return out;
}

TEST(FieldStore, FillCreatesRowsFromTheSchema) {
  fieldStore store;
  streamRef v = store.Prepare("Video");
  store.Fill(v, "Duration", "5000", fillOverwrite);
  const fieldEntry* d = storeRow(store, v, "Duration");
  ASSERT_NE(d, nullptr);
  // The numeric row is hidden from text output and shown in the structured ones; its "/String"
  // twin below has the opposite flags. Both carry the label "Duration", and the twin has no
  // structured key.
  EXPECT_EQ(d->Options, (fieldOptions{false, true, true, valueDecimal}));
  EXPECT_EQ(d->TextLabel, "Duration");
  EXPECT_EQ(d->StructuredKey, "Duration");
  EXPECT_TRUE(d->DeriveString);
  EXPECT_FALSE(d->Dynamic);
  EXPECT_EQ(d->Sequence, 0u);

  store.Fill(v, "Duration/String", "5 s 0 ms", fillOverwrite);
  const fieldEntry* twin = storeRow(store, v, "Duration/String");
  EXPECT_EQ(twin->Options, (fieldOptions{true, false, false, valueText}));
  EXPECT_EQ(twin->TextLabel, "Duration");
  EXPECT_TRUE(twin->StructuredKey.empty());
  EXPECT_FALSE(twin->DeriveString);
  EXPECT_EQ(twin->Sequence, 1u);

  // This name is not in the schema, so the row is marked Dynamic and its label and key are the
  // name itself.
  store.Fill(v, "Custom_Thing", "x", fillOverwrite);
  const fieldEntry* custom = storeRow(store, v, "Custom_Thing");
  EXPECT_TRUE(custom->Dynamic);
  EXPECT_EQ(custom->Options, (fieldOptions{true, true, true, valueText}));
  EXPECT_EQ(custom->TextLabel, "Custom_Thing");
  EXPECT_EQ(custom->StructuredKey, "Custom_Thing");
}

TEST(FieldStore, FillModes) {
  struct Case {
    const char* before;
    const char* value;
    fillMode mode;
    const char* after;
  };
  // Append joins with " / " only when both sides have text, so an empty value leaves no dangling
  // separator. Only overwrite can blank a filled row, and the unknown mode 7 leaves the text as it
  // was.
  for (const Case& c : {
           Case{"AAC", "LC", fillAppend, "AAC / LC"},
           Case{"AAC", "", fillAppend, "AAC"},
           Case{"AAC", "LC", fillIfEmpty, "AAC"},
           Case{"AAC", "", fillOverwrite, ""},
           Case{"", "LC", fillIfEmpty, "LC"},
           Case{"", "LC", fillAppend, "LC"},
           Case{"AAC", "LC", 7, "AAC"},
       }) {
    fieldStore store;
    streamRef a = store.Prepare("Audio");
    store.Fill(a, "Format", c.before, fillOverwrite);
    store.Fill(a, "Format", c.value, c.mode);
    EXPECT_EQ(store.Get(a, "Format").value_or("?"), c.after) << c.before << " " << c.value << " " << int(c.mode);
    EXPECT_EQ(store.At(a)->Fields.size(), 1u);
  }
  // With no row yet, the mode plays no part: even fillIfEmpty with an empty value appends a row,
  // so Get gives an empty string and not nullopt.
  fieldStore store;
  streamRef a = store.Prepare("Audio");
  store.Fill(a, "Title", "", fillIfEmpty);
  EXPECT_EQ(store.Get(a, "Title"), std::optional<std::string>(""));
}

TEST(FieldStore, FirstRowWinsAndClearRemovesAll) {
  fieldStore store;
  streamRef t = store.Prepare("Text");
  store.Fill(t, "Title", "one", fillOverwrite);
  // The duplicate is pushed by hand because Fill would edit the existing "Title" row. The row is
  // copied first and then changed, which leaves the original at "one".
  fieldEntry second = store.At(t)->Fields[0];
  second.Value.Text = "two";
  store.At(t)->Fields.push_back(second);
  store.Fill(t, "Title", "first", fillOverwrite);
  EXPECT_EQ(store.At(t)->Fields[0].Value.Text, "first");
  EXPECT_EQ(store.At(t)->Fields[1].Value.Text, "two");
  EXPECT_EQ(store.Get(t, "Title"), std::optional<std::string>("first"));
  store.Clear(t, "Title");
  EXPECT_TRUE(store.At(t)->Fields.empty());
  EXPECT_FALSE(store.Get(t, "Title").has_value());
  // References outside the store do nothing.
  store.Fill(5, "Title", "x", fillOverwrite);
  store.Fill(-1, "Title", "x", fillOverwrite);
  EXPECT_FALSE(store.Get(-1, "Title").has_value());
}

TEST(FieldStore, OverrideStructuredTakesTheLastStructuredRow) {
  fieldStore store;
  streamRef v = store.Prepare("Video");
  store.Fill(v, "Duration/String", "5 s", fillOverwrite);
  // The twin row is not shown in structured output, so no row qualifies and the call changes
  // nothing.
  store.OverrideStructured(v, "Duration/String", "x", false);
  EXPECT_FALSE(store.At(v)->Fields[0].StructuredOverride);

  store.Fill(v, "extra", "{}", fillOverwrite);
  store.OverrideStructured(v, "extra", "{\"a\":1.50}", true);
  ASSERT_TRUE(store.At(v)->Fields[1].StructuredOverride);
  EXPECT_EQ(store.At(v)->Fields[1].StructuredOverride->Kind, structuredNodeObject);
  // Text that does not parse as JSON is kept as a raw node with its exact characters, and it
  // replaces the object set just before.
  store.OverrideStructured(v, "extra", "{broken", true);
  EXPECT_EQ(store.At(v)->Fields[1].StructuredOverride->Kind, structuredNodeRaw);
  EXPECT_EQ(store.At(v)->Fields[1].StructuredOverride->Text, "{broken");
}

TEST(Finalize, GeneratedReportFields) {
  fieldStore store;
  // The extension is read from the string alone, so this path need not exist.
  store.ref = "C:\\media\\movie.mkv";
  streamRef g = store.Prepare("General");
  streamRef v = store.Prepare("Video");
  streamRef a1 = store.Prepare("Audio");
  streamRef a2 = store.Prepare("Audio");
  finalizeFieldStore(&store);
  EXPECT_EQ(store.Get(g, "@type"), std::optional<std::string>("General"));
  EXPECT_EQ(store.Get(g, "VideoCount"), std::optional<std::string>("1"));
  EXPECT_EQ(store.Get(g, "AudioCount"), std::optional<std::string>("2"));
  // A kind with no streams gets no count row at all, rather than a zero.
  EXPECT_FALSE(store.Get(g, "TextCount").has_value());
  EXPECT_EQ(store.Get(g, "FileExtension"), std::optional<std::string>("mkv"));
  EXPECT_EQ(store.Get(v, "@type"), std::optional<std::string>("Video"));
  EXPECT_EQ(store.Get(v, "StreamOrder"), std::optional<std::string>("0"));
  // The type number is written only when a kind has more than one stream: the lone Video has none,
  // while the two Audio streams get 1 and 2.
  EXPECT_FALSE(store.Get(v, "@typeorder").has_value());
  EXPECT_EQ(store.Get(a1, "@typeorder"), std::optional<std::string>("1"));
  EXPECT_EQ(store.Get(a2, "@typeorder"), std::optional<std::string>("2"));
  // StreamOrder counts from 0 across all streams but General, so the second Audio, after Video and
  // the first Audio, gets 2.
  EXPECT_EQ(store.Get(a2, "StreamOrder"), std::optional<std::string>("2"));
  EXPECT_EQ(store.At(a2)->TypeOrder, 2);
  EXPECT_TRUE(storeRow(store, g, "@type")->Generated);
  EXPECT_FALSE(storeRow(store, g, "@type")->Options.ShowText);
  // A second run adds nothing.
  const size_t rows = store.At(g)->Fields.size();
  // The finalized flag set by the first run makes this call return at once.
  finalizeFieldStore(&store);
  EXPECT_EQ(store.At(g)->Fields.size(), rows);
}

TEST(Finalize, StreamSequencesFollowKindRank) {
  fieldStore store;
  store.Prepare("General");
  // Audio is stored ahead of Video on purpose: the numbers must follow the rank of the kind, and
  // the two Audio streams must keep their stored order.
  streamRef a1 = store.Prepare("Audio");
  streamRef v = store.Prepare("Video");
  streamRef a2 = store.Prepare("Audio");
  finalizeFieldStore(&store);
  // StructuredSequence starts at 1 for these streams, as General keeps the 0 that Prepare gave it,
  // while StreamOrder starts at 0.
  EXPECT_EQ(store.At(v)->StructuredSequence, 1);
  EXPECT_EQ(store.At(a1)->StructuredSequence, 2);
  EXPECT_EQ(store.At(a2)->StructuredSequence, 3);
  EXPECT_EQ(store.Get(v, "StreamOrder"), std::optional<std::string>("0"));
  EXPECT_EQ(store.Get(a1, "StreamOrder"), std::optional<std::string>("1"));
  EXPECT_EQ(store.Get(a2, "StreamOrder"), std::optional<std::string>("2"));
}

TEST(Finalize, FileExtensionsFromTheRef) {
  struct Case {
    const char* ref;
    const char* ext;
  };
  // The scan goes from the end and stops at the first dot or separator, so a dot in a folder name
  // does not count. A leading dot does, which gives "hidden", and the letter case is kept.
  // "movie." has nothing after its dot and gets no row.
  for (const Case& c : {Case{"/a.b/movie", ""}, Case{"C:\\x.y\\movie", ""}, Case{"movie.", ""}, Case{"/m/.hidden", "hidden"},
                        Case{"/m/a.tar.gz", "gz"}, Case{"movie.MKV", "MKV"}}) {
    fieldStore store;
    store.ref = c.ref;
    streamRef g = store.Prepare("General");
    finalizeFieldStore(&store);
    EXPECT_EQ(store.Get(g, "FileExtension").value_or(""), c.ext) << c.ref;
  }
}

TEST(Finalize, FileSizeAndDatesOfAnExistingFile) {
  testing::TempDir dir;
  auto path = dir.WriteFile("clip.mkv", std::string(2048, 'x'));
  fieldStore store;
  store.ref = path.string();
  streamRef g = store.Prepare("General");
  finalizeFieldStore(&store);
  // The 2048 bytes written above come back as the size, and 2048 / 1024 gives the display "2.00
  // KiB".
  EXPECT_EQ(store.Get(g, "FileSize"), std::optional<std::string>("2048"));
  EXPECT_EQ(store.Get(g, "FileSize/String"), std::optional<std::string>("2.00 KiB"));
  const fieldEntry* size = storeRow(store, g, "FileSize");
  // The size goes in through Fill and not fillGeneratedStructured, so it is an ordinary schema row
  // and can get a display twin.
  EXPECT_FALSE(size->Generated);
  const std::string modified = store.Get(g, "File_Modified_Date").value_or("");
  // The time depends on when the test runs, so only the length and the suffix are compared.
  ASSERT_EQ(modified.size(), std::string("2024-03-05 14:07:09.123 UTC").size()) << modified;
  EXPECT_TRUE(modified.ends_with(" UTC"));
  EXPECT_TRUE(store.Get(g, "File_Modified_Date_Local").has_value());
}

TEST(Finalize, StreamFlags) {
  fieldStore store;
  store.Prepare("General");
  streamRef a1 = store.Prepare("Audio");
  streamRef a2 = store.Prepare("Audio");
  // Each flag is set on one stream and drops one thing: the first Audio loses its StreamOrder row,
  // and the second keeps its "@typeorder" row but hides it from XML.
  store.At(a1)->SkipStreamOrder = true;
  store.At(a2)->HideTypeOrderXML = true;
  finalizeFieldStore(&store);
  EXPECT_FALSE(store.Get(a1, "StreamOrder").has_value());
  const fieldEntry* order = storeRow(store, a2, "@typeorder");
  ASSERT_NE(order, nullptr);
  EXPECT_TRUE(order->Options.ShowStructured);
  EXPECT_FALSE(order->Options.ShowXML);
}

TEST(Finalize, ComputedVideoFacts) {
  struct Case {
    const char* duration;
    const char* rate;
    const char* width;
    const char* height;
    const char* dar;
    const char* frames;
    const char* par;
  };
  // In the first case 10 s * 23.976 is 239.76, rounded to 240 frames. In the second, 1.778 / (720
  // / 576) is 1.4224, so the pixel ratio is "1.422", and the zero duration gives no frame count.
  // In the third, the zero width stops the size facts but not the 25 frames. A null pointer means
  // the row must be absent.
  for (const Case& c : {
           Case{"10000", "23.976", "1920", "1080", "1.778", "240", "1.000"},
           Case{"0", "25", "720", "576", "1.778", nullptr, "1.422"},
           Case{"1000", "25", "0", "576", "1.778", "25", nullptr},
       }) {
    fieldStore store;
    store.Prepare("General");
    streamRef v = store.Prepare("Video");
    store.Fill(v, "Duration", c.duration, fillOverwrite);
    store.Fill(v, "FrameRate", c.rate, fillOverwrite);
    store.Fill(v, "Width", c.width, fillOverwrite);
    store.Fill(v, "Height", c.height, fillOverwrite);
    store.Fill(v, "DisplayAspectRatio", c.dar, fillOverwrite);
    finalizeFieldStore(&store);
    EXPECT_EQ(store.Get(v, "FrameCount"), c.frames ? std::optional<std::string>(c.frames) : std::nullopt) << c.duration;
    EXPECT_EQ(store.Get(v, "PixelAspectRatio"), c.par ? std::optional<std::string>(c.par) : std::nullopt) << c.width;
    if (c.par) {
      EXPECT_EQ(store.Get(v, "Sampled_Width"), std::optional<std::string>(c.width));
      EXPECT_EQ(store.Get(v, "Width/String").value_or(""), std::string(c.width) == "1920" ? "1 920 pixels" : "720 pixels");
    }
  }
  fieldStore store;
  store.Prepare("General");
  streamRef v = store.Prepare("Video");
  streamRef a = store.Prepare("Audio");
  // Two separate reasons to compute nothing: the Video stream opts out by its flag, and the Audio
  // stream is of the wrong kind although it has both sizes.
  store.At(v)->SkipComputed = true;
  for (streamRef s : {v, a}) {
    store.Fill(s, "Width", "100", fillOverwrite);
    store.Fill(s, "Height", "100", fillOverwrite);
  }
  finalizeFieldStore(&store);
  EXPECT_FALSE(store.Get(v, "Sampled_Width").has_value());
  EXPECT_FALSE(store.Get(a, "Sampled_Width").has_value());
}

TEST(Finalize, DisplayTwins) {
  struct Case {
    const char* name;
    const char* value;
    const char* display;
  };
  // A null display means no twin row may appear. That covers a bit depth of 0 or above 255 and a
  // value that is not a number. Durations are in milliseconds, so 5040 reads as 5 s 40 ms.
  for (const Case& c : {
           Case{"BitDepth", "24", "24 bits"},
           Case{"BitDepth", "0", nullptr},
           Case{"BitDepth", "300", nullptr},
           Case{"Channels", "1", "1 channel"},
           Case{"Channels", "6", "6 channels"},
           Case{"SamplingRate", "44100", "44.1 kHz"},
           Case{"BitRate", "1536000", "1 536 kb/s"},
           Case{"StreamSize", "1048576", "1.00 MiB"},
           Case{"Duration", "5040", "5 s 40 ms"},
           Case{"Duration", "n/a", nullptr},
       }) {
    fieldStore store;
    streamRef a = store.Prepare("Audio");
    store.Fill(a, c.name, c.value, fillOverwrite);
    finalizeFieldStore(&store);
    const std::string twin = std::string(c.name) + "/String";
    EXPECT_EQ(store.Get(a, twin), c.display ? std::optional<std::string>(c.display) : std::nullopt) << c.name << c.value;
  }
  // A twin that is already there wins, so "Stereo" is not replaced by a text made from the 2.
  fieldStore store;
  streamRef a = store.Prepare("Audio");
  store.Fill(a, "Channels", "2", fillOverwrite);
  store.Fill(a, "Channels/String", "Stereo", fillOverwrite);
  finalizeFieldStore(&store);
  EXPECT_EQ(store.Get(a, "Channels/String"), std::optional<std::string>("Stereo"));
  EXPECT_EQ(storeNames(store, a).size(), 4u);  // Channels, its twin, @type, StreamOrder
}

TEST(Finalize, FillGeneratedNeverReplaces) {
  fieldStore store;
  streamRef v = store.Prepare("Video");
  store.Fill(v, "Title/String", "", fillOverwrite);
  // A row that exists but is empty still counts as present, so its value stays empty.
  fillGeneratedStructured(store, v, "Title/String", "x");
  EXPECT_EQ(store.At(v)->Fields.size(), 1u);
  // An empty value is no reason to skip, so the row is still created.
  fillGeneratedStructured(store, v, "Custom", "");
  const fieldEntry* custom = storeRow(store, v, "Custom");
  ASSERT_NE(custom, nullptr);
  EXPECT_TRUE(custom->Generated);
  EXPECT_TRUE(custom->Dynamic);
  fillGeneratedStructured(store, 9, "Custom", "x");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
