/*
 * Checks the text report from whole rendered text down to single lines and row order. The
 * rendering tests build a Report, attach a store where needed and compare only the section titles,
 * while the ordering tests fill a field store directly and look at its projection. Expected labels
 * and widths are written out in full, so a change to the order tables or the label column shows up
 * here.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/text_report.h"

namespace pomex::darodirar::analyser {
namespace {

// Goes through the builder so that the stream carries seeded fields, with a single Format row as
// content.
Stream Section(const char* kind, const char* format) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(kind);
  b.Fill("Format", format, "Format", format);
  return b.Snapshot(false, false, false, false);
}

// Collects lines that open a block and hold no colon. Field lines and the closing line contain
// one, so they drop out. The text must end in a line break, as rendered reports do: otherwise find
// returns npos, and adding 1 would set start back to 0.
std::vector<std::string> Titles(const std::string& text) {
  std::vector<std::string> titles;
  size_t start = 0;
  bool at_block = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    if (at_block && !line.empty() && line.find(':') == std::string::npos) titles.push_back(line);
    // An empty line marks the next one as the start of a block.
    at_block = line.empty();
    start = end + 1;
  }
  return titles;
}

TEST(TextReport, SectionNumbering) {
  struct Case {
    std::vector<const char*> kinds;
    std::vector<std::string> titles;
  };
  // A kind is numbered only when it occurs more than once after the first section: the lone Audio
  // and the Menu stay bare, the pairs get #1 and #2.
  for (const Case& c : {
           Case{{"Video", "Audio", "Audio"}, {"General", "Video", "Audio #1", "Audio #2"}},
           Case{{"Video", "Audio"}, {"General", "Video", "Audio"}},
           Case{{"Text", "Text", "Menu"}, {"General", "Text #1", "Text #2", "Menu"}},
       }) {
    Report report;
    report.General = Section("General", "Matroska");
    for (const char* kind : c.kinds) report.Streams.push_back(Section(kind, "X"));
    // Attached last, once the general section and all streams are in place.
    attachCanonicalStore(&report);
    EXPECT_EQ(Titles(RenderTextWithOptions({report}, "")), c.titles);
  }
}

TEST(TextReport, NumberingCountsOnlySectionsAfterTheFirst) {
  // The first section is never numbered and not counted; General sections are never numbered.
  Report report;
  // Giving the first section the kind Audio shows that it is left out of the count: one Audio
  // follows, the total is 1 and neither gets a number. The two General sections total 2 and still
  // stay bare.
  report.General.Kind = "Audio";
  Stream audio;
  audio.Kind = "Audio";
  Stream general;
  general.Kind = "General";
  report.Streams = {audio, general, general};
  EXPECT_EQ(Titles(RenderTextWithOptions({report}, "")),
            (std::vector<std::string>{"Audio", "Audio", "General", "General"}));
}

TEST(TextReport, RawOptionSelectsTheRawReport) {
  Report report;
  report.General = Section("General", "Matroska");
  attachCanonicalStore(&report);
  const std::string text = RenderTextWithOptions({report}, "");
  // "raw2" shows that the option is compared whole, not by prefix; options that are not recognised
  // give the normal report.
  for (const char* option : {"raw2", "", "text"}) EXPECT_EQ(RenderTextWithOptions({report}, option), text);
  for (const char* option : {" RAW ", "Raw", "raw"}) {
    EXPECT_EQ(RenderTextWithOptions({report}, option), renderRawText({report})) << option;
  }
}

TEST(TextReport, FieldLines) {
  std::string buffer;
  // One label fills the column of 41 exactly and one exceeds it by 4; both must be followed
  // directly by the colon, without a blank or a cut.
  const std::string exact(41, 'L');
  const std::string longer(45, 'M');
  writeFields(buffer, "Video",
              {{"Bit rate", "6 836 kb/s"}, {exact, "x"}, {longer, "y"}, {"Title", "a\nb"}, {"Empty", ""}});
  EXPECT_EQ(buffer, "Video\n"
                    "Bit rate                                 : 6 836 kb/s\n" +
                        exact + ": x\n" + longer + ": y\n" +
                        "Title                                    : a\\nb\n"
                        "Empty                                    : \n");
  EXPECT_EQ(reportByLine(41), "ReportBy                                 : corvinel - dev");
  // A width of 4 is shorter than the 8-character label, so no padding is added.
  EXPECT_EQ(reportByLine(4), "ReportBy: corvinel - dev");
}

TEST(TextReport, RowOrderWithinAStream) {
  fieldStore store;
  streamRef v = store.Prepare("Video");
  store.Fill(v, "Text/Scan type", "Progressive", fillOverwrite);
  // The label differs from the entry's name, which proves that both sorting and output go by the
  // label.
  store.At(v)->Fields.back().TextLabel = "Scan type";
  store.Fill(v, "Width/String", "1 920 pixels", fillOverwrite);
  store.Fill(v, "Format", "AVC", fillOverwrite);
  store.Fill(v, "Unlisted one", "1", fillOverwrite);
  store.Fill(v, "Standard", "PAL", fillOverwrite);
  store.Fill(v, "Color space", "YUV", fillOverwrite);
  store.Fill(v, "Unlisted two", "2", fillOverwrite);
  // Projects anew on each call, so the same store can be checked before and after the flag
  // changes.
  auto labels = [&] {
    std::vector<std::string> out;
    textProjection projection = projectTextStore(&store, "");
    for (const auto& f : projection.Streams[0].Fields) out.push_back(f.Name);
    return out;
  };
  // Listed labels come in table order whatever the filling order; the two unlisted ones follow in
  // the order they were filled.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Format", "Width", "Standard", "Color space", "Scan type",
                                                "Unlisted one", "Unlisted two"}));
  // With the flag set, the rows come out exactly as they were filled.
  store.At(v)->TextAlreadyOrdered = true;
  EXPECT_EQ(labels(), (std::vector<std::string>{"Scan type", "Width", "Format", "Unlisted one", "Standard",
                                                "Color space", "Unlisted two"}));
}

TEST(TextReport, StreamsInTextSequence) {
  fieldStore store;
  store.ref = "/x/y.mkv";
  for (int i = 0; i < 3; ++i) store.Prepare("Video");
  // The second and third streams get swapped sequences, so Third must come before Second; the
  // first stream keeps the sequence it was given.
  store.At(1)->TextSequence = 2;
  store.At(2)->TextSequence = 1;
  store.At(0)->TextKind = "First";
  store.At(1)->TextKind = "Second";
  store.At(2)->TextKind = "Third";
  textProjection p = projectTextStore(&store, "fallback");
  EXPECT_EQ(p.Ref, "/x/y.mkv");
  ASSERT_EQ(p.Streams.size(), 3u);
  EXPECT_EQ(p.Streams[0].Kind, "First");
  EXPECT_EQ(p.Streams[1].Kind, "Third");
  EXPECT_EQ(p.Streams[2].Kind, "Second");
  // Without a store the fallback path becomes the reference.
  EXPECT_EQ(projectTextStore(nullptr, "fallback").Ref, "fallback");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
