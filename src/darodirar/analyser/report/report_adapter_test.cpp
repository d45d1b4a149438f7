/*
 * Checks that a report and its field store stay in step: attaching, reuse, rebuilding after an
 * edit, the published JSON tables and the Matroska deferred facts. Streams are mostly snapshotted
 * from a builder or written by hand, the store is attached to the report, and the public view is
 * then compared with the store held by General. Order matters: a change made before attaching
 * becomes part of the snapshot, while a change made after it counts as an edit and forces a
 * rebuild.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/container/matroska/deferred_facts.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {
namespace {

// Gives the structured key and the text label the same value, so the stream has a Format in both
// views and nothing else filled in.
Stream Built(const char* kind, const char* format) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(kind);
  b.Fill("Format", format, "Format", format);
  return b.Snapshot(false, false, false, false);
}

// The repeated Audio kind lets the tests check numbering within a kind; the single Video stream
// shifts the audio streams to indexes 1 and 2.
Report SeededReport() {
  Report report;
  report.Ref = "/m/x.mkv";
  report.General = Built("General", "Matroska");
  report.Streams = {Built("Video", "AVC"), Built("Audio", "AAC"), Built("Audio", "AC-3")};
  return report;
}

TEST(ReportAdapter, SeededReportIsDirectAndPublishesItsProjection) {
  Report report = SeededReport();
  attachCanonicalStore(&report);
  ASSERT_TRUE(report.General.reportStore);
  ASSERT_TRUE(report.General.reportSnapshot);
  const fieldStore& store = *report.General.reportStore;
  EXPECT_TRUE(store.finalized);
  // General and the streams all carry seeds here, so no legacy copies are kept.
  // LegacyStreamBesideSeededOnes shows that a single unseeded stream is enough to change that.
  EXPECT_FALSE(store.legacyGeneral);
  EXPECT_TRUE(store.legacyStreams.empty());
  for (const auto& s : store.streams) EXPECT_TRUE(s.DirectCanonical);
  // No builder filled in these counts; attaching derives them from the kinds in report.Streams.
  EXPECT_EQ(report.General.JSON.at("VideoCount"), "1");
  EXPECT_EQ(report.General.JSON.at("AudioCount"), "2");
  EXPECT_EQ(report.Streams[1].JSON.at("@typeorder"), "1");
  EXPECT_EQ(report.Streams[2].JSON.at("@typeorder"), "2");
  EXPECT_EQ(report.Streams[2].JSON.at("Format"), "AC-3");
  EXPECT_TRUE(report.Streams[2].JSONRaw.empty());
  // Unchanged reports render from the attached store; copies share it.
  EXPECT_EQ(canonicalStoreForReport(report), report.General.reportStore);
  // The copied report shares the store pointer and has an equal public view, so the same store
  // object must come back, not an equal one.
  Report copy = report;
  EXPECT_EQ(canonicalStoreForReport(copy), report.General.reportStore);
}

TEST(ReportAdapter, NonTextNodesArePublishedAsRawJSON) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  b.Fill("Format", "AC-3", "Format", "AC-3");
  structuredNode extra;
  extra.Kind = structuredNodeObject;
  // A number node keeps its digits as text but renders without quotes, which is why the expected
  // JSON has 8 and not "8".
  extra.Object.push_back({"bsid", structuredNode{structuredNodeNumber, "8", {}, {}}});
  b.StructuredNode("extra", extra);
  Report report = SeededReport();
  report.Streams.push_back(b.Snapshot(false, false, false, false));
  attachCanonicalStore(&report);
  const Stream& s = report.Streams.back();
  EXPECT_EQ(s.JSONRaw, (std::map<std::string, std::string>{{"extra", "{\"bsid\":8}"}}));
  EXPECT_EQ(s.JSON.count("extra"), 0u);
  EXPECT_EQ(s.JSON.at("@typeorder"), "3");
}

TEST(ReportAdapter, EditsRebuildTheStore) {
  Report report = SeededReport();
  attachCanonicalStore(&report);
  // Attaching is not repeated after this edit. The difference from the snapshot is what makes
  // canonicalStoreForReport build a new store, and the attached one stays where it is.
  report.Streams[0].JSON["Format"] = "HEVC";
  std::shared_ptr<fieldStore> rebuilt = canonicalStoreForReport(report);
  EXPECT_NE(rebuilt, report.General.reportStore);
  EXPECT_FALSE(rebuilt->finalized);
  structuredProjection p = projectStructuredStore(*rebuilt, structuredTargetJSON);
  // General takes index 0 of the projection, so three streams give four entries and public stream
  // 0 is found at index 1.
  ASSERT_EQ(p.Streams.size(), 4u);
  bool found = false;
  for (const auto& f : p.Streams[1].Fields) {
    // Each Format field overwrites the flag, so a stale "AVC" row following the edited one would
    // fail the test.
    if (f.Key == "Format") found = f.Value.Text == "HEVC";
  }
  EXPECT_TRUE(found);

  // The delta keeps only what differs from the snapshot: the edited Format for the video and
  // nothing for the untouched audio stream.
  Report delta = publicReportMutationDelta(report, *report.General.reportSnapshot);
  EXPECT_EQ(delta.Streams[0].JSON, (std::map<std::string, std::string>{{"Format", "HEVC"}}));
  EXPECT_TRUE(delta.Streams[1].JSON.empty());
  EXPECT_FALSE(delta.General.reportStore);
  // An added entry with an empty value under a new key is dropped; an appended stream keeps all.
  report.Streams[1].JSON["NewKey"] = "";
  Stream extra = Built("Text", "UTF-8");
  report.Streams.push_back(extra);
  delta = publicReportMutationDelta(report, *report.General.reportSnapshot);
  EXPECT_EQ(delta.Streams[1].JSON.count("NewKey"), 0u);
  EXPECT_EQ(delta.Streams[3].JSON, extra.JSON);
}

TEST(ReportAdapter, LegacyStreamBesideSeededOnes) {
  Report report = SeededReport();
  Stream legacy;
  legacy.Kind = "Text";
  legacy.Fields = {{"Format", "UTF-8"}, {"Language", "English"}};
  legacy.JSON["Language"] = "en";
  // Placed first in the public list, so it is stream 0 there and stream 1 in the store, after
  // General.
  report.Streams.insert(report.Streams.begin(), legacy);
  attachCanonicalStore(&report);
  const fieldStore& store = *report.General.reportStore;
  EXPECT_TRUE(store.finalized);
  ASSERT_TRUE(store.legacyGeneral);
  EXPECT_EQ(store.legacyStreams.size(), 4u);
  const storedStream& text = store.streams[1];
  EXPECT_FALSE(text.DirectCanonical);
  EXPECT_TRUE(text.TextAlreadyOrdered);
  EXPECT_EQ(text.StructuredSequence, 4);  // after Video and two Audio
  EXPECT_EQ(report.Streams[0].JSON.at("Language"), "en");
  // StreamOrder starts at zero and leaves General out, so it is one less than the structured
  // sequence of 4.
  EXPECT_EQ(report.Streams[0].JSON.at("StreamOrder"), "3");
}

TEST(ReportAdapter, ContainerFormatAndOrders) {
  Report report;
  report.General.Kind = "General";
  report.General.Fields = {{"Format", "MPEG-TS"}};
  EXPECT_EQ(reportContainerFormat(report), "MPEG-TS");
  // The text field still says MPEG-TS; the JSON entry outranks it.
  report.General.JSON["Format"] = "BDAV";
  EXPECT_EQ(reportContainerFormat(report), "BDAV");
  report.General = Built("General", "Matroska");
  EXPECT_EQ(reportContainerFormat(report), "Matroska");
  EXPECT_EQ(reportContainerFormat(Report{}), "");

  canonicalStreamBuilder dvd = newCanonicalStreamBuilder("Audio");
  dvd.Fill("Format", "AC-3", "Format", "AC-3");
  canonicalStreamBuilder video = newCanonicalStreamBuilder("Video");
  video.Fill("Format", "MPEG Video", "Format", "MPEG Video");
  // The third flag is set on both streams, unlike in Built. With it the audio stream gets the DVD
  // audio order while the video stream keeps the usual video order.
  report.Streams = {video.Snapshot(false, false, true, false), dvd.Snapshot(false, false, true, false)};
  std::shared_ptr<fieldStore> store = reportToFieldStore(true, report);
  EXPECT_EQ(store->streams[1].StructuredOrder->size(), videoStructuredOrder().size());
  EXPECT_EQ(store->streams[2].StructuredOrder->size(), dvdAudioStructuredOrder().size());
}

TEST(ReportAdapter, TypeOrderFromATrackThatIsNotANumber) {
  Report report;
  report.General.Kind = "General";
  Stream a;
  a.Kind = "Audio";
  // An order that cannot be read as a number must give 0 and leave the rest of the stream intact,
  // not abort the conversion.
  a.JSON["@typeorder"] = "first";
  Stream b = a;
  report.Streams = {a, b};
  std::shared_ptr<fieldStore> store = reportToFieldStore(false, report);
  EXPECT_EQ(store->streams[1].TypeOrder, 0);
  EXPECT_FALSE(store->streams[1].Fields.empty());
}

TEST(ReportAdapter, RefreshRebuildsThePublicViewFromTheSeed) {
  Stream s = Built("Audio", "AAC");
  // This changes the seed alone; JSON and Fields keep their old content until the refresh on the
  // next line.
  replaceCanonicalSeedFill(&s, "Channels", "2", "Channel(s)", "2 channels");
  refreshCanonicalCompatibilitySnapshot(&s);
  EXPECT_EQ(s.JSON.at("Channels"), "2");
  EXPECT_EQ(s.Fields, (std::vector<Field>{{"Format", "AAC"}, {"Channel(s)", "2 channels"}}));
}

TEST(MatroskaDeferredFacts, SetValueAndApply) {
  auto facts = std::make_shared<matroskaDeferredFacts>();
  facts->Set("BitRate", "1");
  facts->Set("Language", "en");
  // Setting a key again replaces its value in place, so BitRate stays first and now holds "2". The
  // two calls that follow, with an empty key and an empty value, add nothing.
  facts->Set("BitRate", "2");
  facts->Set("", "x");
  facts->Set("StreamOrder", "");
  ASSERT_EQ(facts->values.size(), 2u);
  EXPECT_EQ(facts->values[0].value, "2");
  EXPECT_EQ(facts->Value("Language"), "en");
  EXPECT_EQ(facts->Value("Missing"), "");
  facts->Set("StreamOrder", "7");

  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  b.Fill("BitRate", "128000", "Bit rate", "128 kb/s");
  std::vector<Stream> streams{b.Snapshot(false, false, false, false)};
  // Plants a StreamOrder for the fact to replace. The empty label and display mean that no text
  // row is added.
  replaceCanonicalSeedFill(&streams[0], "StreamOrder", "0", "", "");
  streams[0].matroskaDeferredFacts = facts;
  finalizeMatroskaDeferredFacts(&streams);
  // A fact does not displace a bit rate the stream already has: 128000 stays and "2" is dropped.
  // Language was absent and is added, while StreamOrder is replaced even though it was present.
  EXPECT_EQ(canonicalSeedValue(streams[0], "BitRate"), std::optional<std::string>("128000"));
  EXPECT_EQ(canonicalSeedValue(streams[0], "Language"), std::optional<std::string>("en"));
  EXPECT_EQ(canonicalSeedValue(streams[0], "StreamOrder"), std::optional<std::string>("7"));
  EXPECT_FALSE(streams[0].matroskaDeferredFacts);
  EXPECT_EQ(streams[0].JSON.at("Language"), "en");
  // A copy of the rows, taken so that applying the same facts a second time can be shown to add
  // none.
  const auto seed = streams[0].canonicalSeed;
  facts->ApplyToStream(&streams[0]);
  EXPECT_EQ(streams[0].canonicalSeed.size(), seed.size());
}

}  // namespace
}  // namespace pomex::darodirar::analyser
